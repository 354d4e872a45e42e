/*
 * Checks the wrapping of text to a width, first by a table of exact results, then by properties
 * that must hold over a range of widths, and last with a measuring function passed in to replace
 * the count of characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/TextWrap.h"

namespace {

using converter::WrapText;
using Lines = std::vector<std::string>;

struct Case {
    std::string name;
    std::string text;
    std::size_t width;
    // Added to the blanks the text itself starts with: in OwnIndentKept 2 and 2 put "three" behind
    // four.
    std::size_t indent;
    Lines lines;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TextWrapTest : public ::testing::TestWithParam<Case> {};

TEST_P(TextWrapTest, Wraps) {
    const Case& c = GetParam();
    EXPECT_EQ(WrapText(c.text, c.width, c.indent), c.lines);
}

const std::string kLongName = "recording_of_side_a_at_high_level";  // 33 characters

// Breaks are sought at blanks first, then after a separator such as "_" or "/", and only then
// inside a word. At width 10 "ab_cdefghijklmn" is cut after ten characters, since a break after
// "ab_" would leave the line mostly empty. An indent that leaves no room is dropped, as with 5 at
// width 3.
INSTANTIATE_TEST_SUITE_P(
    Table, TextWrapTest,
    ::testing::Values(
        Case{"FitsUnchanged", "a  b   c ", 9, 2, {"a  b   c "}}, Case{"Empty", "", 10, 2, {""}},
        Case{"AtBlanks", "one two three four", 9, 2, {"one two", "  three", "  four"}},
        Case{"ExactlyTheWidth", "one two three", 7, 0, {"one two", "three"}},
        Case{"BlanksAtABreakGo", "one    two", 5, 1, {"one", " two"}},
        Case{"OwnIndentKept", "  one two three", 9, 2, {"  one two", "    three"}},
        Case{"InnerBlanksKept", "a  b  c  d", 7, 0, {"a  b  c", "d"}},
        Case{"LongNameBrokenWhereItMust",
             "The file '" + kLongName + "' is in the way",
             20,
             2,
             {"The file 'recording_", "  of_side_a_at_high_", "  level' is in the", "  way"}},
        Case{"LongNameAlone",
             kLongName,
             12,
             2,
             {"recording_", "  of_side_a_", "  at_high_", "  level"}},
        Case{"PathBrokenAfterItsSeparators",
             "/home/user/tapes/side_a.voc",
             12,
             2,
             {"/home/user/", "  tapes/", "  side_a.voc"}},
        Case{"NoSeparatorNearTheEdge", "ab_cdefghijklmn", 10, 0, {"ab_cdefghi", "jklmn"}},
        Case{"LineFeedStartsALine",
             "one two\nthree four five",
             9,
             2,
             {"one two", "three", "  four", "  five"}},
        Case{"IndentWiderThanTheWidth", "abcdef", 3, 5, {"abc", "def"}},
        Case{"Utf8CountsCharacters", "caf\xc3\xa9 caf\xc3\xa9", 9, 0, {"caf\xc3\xa9 caf\xc3\xa9"}},
        Case{"Utf8NeverSplit",
             "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
             3,
             1,
             {"\xc3\xa9\xc3\xa9\xc3\xa9", " \xc3\xa9"}}));

// Whatever the text and the width: no line is wider, continuation lines
// stand in, and nothing is lost.
TEST(TextWrap, EveryLineFitsAndNothingIsLost) {
    const std::string text =
        "  The converter VOC2TZX.exe could not be started: the file '" + kLongName + kLongName +
        "' was not found in Reelmate's folder, the working folder or the search path.";
    for (std::size_t width = 8; width < 100; ++width) {
        const Lines lines = WrapText(text, width, 3);
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // size() counts bytes, which equals the characters here because the text is plain
            // ASCII.
            EXPECT_LE(lines[i].size(), width) << "width " << width << ": " << lines[i];
            if (i > 0) {
                // Five blanks: the text's own two and the indent of 3. The text has no line feed,
                // so each line after the first is a continuation.
                EXPECT_EQ(lines[i].rfind("     ", 0), 0u) << "width " << width << ": " << lines[i];
            }
            for (const char c : lines[i]) {
                if (c != ' ') joined += c;
            }
        }
        // Blanks are left out on both sides, as wrapping adds them for the indent and drops them
        // at breaks.
        std::string expected;
        for (const char c : text) {
            if (c != ' ') expected += c;
        }
        EXPECT_EQ(joined, expected) << "width " << width;
    }
}

TEST(TextWrap, MeasuresWithTheWidthItIsGiven) {
    // As in a proportional font: a "W" is three times as wide as the rest.
    const auto pixels = [](std::string_view text) {
        std::size_t width = 0;
        for (const char c : text) width += c == 'W' ? 3 : 1;
        return width;
    };
    EXPECT_EQ(WrapText("WWW ab cd", 9, 0, pixels), (Lines{"WWW", "ab cd"}));
    // No blank to break at, so the word is cut by measure: "aWW" is 1 + 3 + 3 = 7, just the width.
    EXPECT_EQ(WrapText("aWWWWb", 7, 0, pixels), (Lines{"aWW", "WWb"}));
}

}  // namespace
