/*
 * Checks the conversion of decimal and hexadecimal text to a 32-bit int through one table, where a
 * case holds either the number expected or nullopt for text that must be refused with a
 * ConversionError.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/StrToInt.h"
#include "platform/UserError.h"

namespace {

struct Case {
    std::string text;
    std::optional<int> value;  // nullopt: rejected
};

void PrintTo(const Case& c, std::ostream* os) { *os << "'" << c.text << "'"; }

class StrToIntTest : public ::testing::TestWithParam<Case> {};

TEST_P(StrToIntTest, ConvertsOrRejects) {
    const Case& c = GetParam();
    if (c.value) {
        EXPECT_EQ(platform::StrToInt(c.text), *c.value);
    } else {
        try {
            platform::StrToInt(c.text);
            // Reached only if nothing was thrown. An exception of another type passes the handler
            // below and fails the test too.
            FAIL() << "accepted";
        } catch (const platform::ConversionError& error) {
            EXPECT_EQ(error.what(), "'" + c.text + "' is not a valid integer value");
        }
    }
}

// Hexadecimal digits give the 32-bit pattern, so $FFFFFFFF is -1, while decimal 2147483648 is out
// of range. Leading blanks are skipped, but not a tab or a trailing blank, and a sign may stand
// only before decimal digits.
INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntTest,
    ::testing::Values(
        Case{"20", 20}, Case{" 20", 20}, Case{"   7", 7}, Case{"+5", 5}, Case{"-3", -3},
        Case{"007", 7}, Case{"0", 0}, Case{"$14", 20}, Case{"0x14", 20}, Case{"0X14", 20},
        Case{"x14", 20}, Case{"X1f", 31}, Case{"$FFFFFFFF", -1}, Case{"$80000000", INT32_MIN},
        Case{"$7fffffff", INT32_MAX}, Case{"2147483647", INT32_MAX},
        Case{"-2147483648", INT32_MIN}, Case{" $A", 10},
        // rejected
        Case{"", std::nullopt}, Case{" ", std::nullopt}, Case{"20 ", std::nullopt},
        Case{"\t20", std::nullopt}, Case{"-$14", std::nullopt}, Case{"+0x1", std::nullopt},
        Case{"abc", std::nullopt}, Case{"2147483648", std::nullopt},
        Case{"-2147483649", std::nullopt}, Case{"99999999999999999999", std::nullopt},
        Case{"$", std::nullopt}, Case{"0x", std::nullopt}, Case{"$123456789", std::nullopt},
        Case{"$G", std::nullopt}, Case{"+", std::nullopt}, Case{"-", std::nullopt},
        Case{"1e3", std::nullopt}, Case{"00x1", std::nullopt}, Case{"- 1", std::nullopt}));

}  // namespace
