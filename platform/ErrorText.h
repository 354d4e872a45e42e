#pragma once
// How the error display finishes a message: a full stop is added when the
// last character sorts after ".", so "... value" becomes "... value." while
// "... again." or "... (see above)" stay as they are.

#include <string>

namespace platform {

std::string WithFullStop(std::string message);

}  // namespace platform
