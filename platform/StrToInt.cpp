/*
 * Turns typed text into a 32-bit integer or throws an error that quotes the text. Parse skips
 * leading spaces and picks hexadecimal or decimal by the prefix. Both parsers report bad input as
 * an empty optional, which StrToInt turns into the exception.
 */
#include "platform/StrToInt.h"

#include <optional>

#include "platform/UserError.h"

namespace platform {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::int32_t> ParseHex(std::string_view digits) {
    // Eight digits fill the 32 bits exactly, so the shift below loses none. The pattern is then
    // read as signed: $FFFFFFFF gives -1.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        const int v = HexValue(c);
        if (v < 0) return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(v);
    }
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> ParseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A sign alone is not a number.
    if (text.empty()) return std::nullopt;
    // Accumulate as a negative number so that -2147483648 fits.
    constexpr std::int64_t kLimit = 2147483648LL;
    // Sixty-four bits leave room for one digit beyond the limit, and the check after each digit
    // stops longer input before it could overflow.
    std::int64_t magnitude = 0;
    for (char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > kLimit) return std::nullopt;
    }
    // 2147483648 is accepted only with a minus sign.
    if (!negative && magnitude == kLimit) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::optional<std::int32_t> Parse(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    if (text.front() == '$') return ParseHex(text.substr(1));
    if (text.front() == 'x' || text.front() == 'X') return ParseHex(text.substr(1));
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return ParseHex(text.substr(2));
    }
    // A sign in front of a hexadecimal prefix leads here and fails at the prefix: -$10 is refused.
    return ParseDecimal(text);
}

}  // namespace

std::string NotAnIntegerMessage(std::string_view text) {
    std::string message = "'";
    message.append(text).append("' is not a valid integer value");
    return message;
}

std::int32_t StrToInt(std::string_view text) {
    if (auto value = Parse(text)) return *value;
    throw ConversionError(NotAnIntegerMessage(text));
}

}  // namespace platform
