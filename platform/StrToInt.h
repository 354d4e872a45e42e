#pragma once
// The toolkit's text-to-integer conversion, as the option edits rely on it:
// leading spaces, then a signed decimal, or an unsigned "$" / "x" / "0x"
// hexadecimal of up to eight digits taken as a 32-bit pattern.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Throws ConversionError("'<text>' is not a valid integer value").
std::int32_t StrToInt(std::string_view text);

std::string NotAnIntegerMessage(std::string_view text);

}  // namespace platform
