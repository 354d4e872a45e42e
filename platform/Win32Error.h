#pragma once
// The text Windows gives for its last error, as part of a sentence.

#include <string>

namespace platform {

std::string LastErrorText();

}  // namespace platform
