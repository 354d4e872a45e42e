// The report's lines: whole where they fit the pane, by characters, not
// bytes; wrapped onto indented lines where they do not; cut at a line feed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "voc2tzx/report/Report.h"

namespace {

// Here n counts repeats, not bytes: Times(80, e_acute) gives 160 bytes that fill 80 columns.
std::string Times(std::size_t n, const std::string& text) {
    std::string all;
    for (std::size_t k = 0; k < n; ++k) all += text;
    return all;
}

TEST(ReportTest, ALineIsWholeWhereItFitsAndWrappedWhereItDoesNot) {
    const std::string e_acute = "\xC3\xA9";
    const struct {
        const char* what;
        std::string line;
        // Text that goes on is indented two deeper than its own line, and the space at the break
        // is dropped. In the indented case 25 words end at column 4 + 25 * 3 - 1 = 78; a 26th
        // would reach 81, so the other 15 follow six spaces.
        std::string expected;
    } cases[] = {
        {"empty", "", "\n"},
        {"as wide as the pane", Times(80, "x"), Times(80, "x") + "\n"},
        {"80 characters of two bytes each", Times(80, e_acute), Times(80, e_acute) + "\n"},
        {"one character too wide", Times(70, "x") + " " + Times(10, "y"),
         Times(70, "x") + "\n  " + Times(10, "y") + "\n"},
        {"81 characters of two bytes, the last a word of its own", Times(79, e_acute) + " " + e_acute,
         Times(79, e_acute) + "\n  " + e_acute + "\n"},
        {"cut at a line feed", "first\nsecond", "first\n"},
        {"indented, too wide", "    " + Times(40, "ab "), "    " + Times(24, "ab ") + "ab\n      " +
                                                           Times(14, "ab ") + "ab\n"},
    };
    for (const auto& c : cases) {
        std::string text;
        // The report writes into text, so a fresh pair for each case keeps earlier lines out of
        // the comparison.
        voc2tzx::Report report(text);
        report.Line(c.line);
        EXPECT_EQ(text, c.expected) << c.what;
    }
}

}  // namespace
