#pragma once
// An error meant for the user's eyes: its message is a full sentence that the
// window's error display shows as it stands.

#include <stdexcept>
#include <string>

namespace platform {

class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised when a text is not a number StrToInt takes.
class ConversionError : public UserError {
public:
    using UserError::UserError;
};

}  // namespace platform
