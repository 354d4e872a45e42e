/*
 * Writes short texts to a report file, reads them back through ReadReportLines and compares the
 * strings its callback collects, in order, with those expected. The table settles what ends a line
 * and how a long one is cut; a separate test covers a report that is not there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/ReportReader.h"
#include "support/TempWorkDir.h"

namespace {

using Lines = std::vector<std::string>;

struct Case {
    std::string name;
    std::string content;
    Lines lines;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Case's namespace for
// failures to show the name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReportReaderTest : public testsupport::TempWorkDir,
                         public ::testing::WithParamInterface<Case> {};

TEST_P(ReportReaderTest, GivesEachPieceAsALine) {
    WriteFile("report.txt", GetParam().content);
    Lines lines;
    ASSERT_TRUE(convert::ReadReportLines("report.txt",
                                          [&](const std::string& l) { lines.push_back(l); }));
    EXPECT_EQ(lines, GetParam().lines);
}

// Pieces hold at most 99 characters: 150 letters come as 99 and 51, and 98 letters plus a two-byte
// character fill one with 100 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportReaderTest,
    ::testing::Values(
        Case{"TwoLines", "one\ntwo\n", {"one", "two"}},
        Case{"NoFinalLineFeed", "one\ntwo", {"one", "two"}},
        Case{"Empty", "", {}},
        Case{"EmptyLines", "\n\nx\n", {"", "", "x"}},
        Case{"LongLineInPieces", std::string(150, 'a') + "\n", {std::string(99, 'a'), std::string(51, 'a')}},
        Case{"TwoFullPieces", std::string(198, 'a') + "\n", {std::string(99, 'a'), std::string(99, 'a')}},
        // The line feed ends the full piece and makes no empty line.
        Case{"Exactly99", std::string(99, 'b') + "\nc\n", {std::string(99, 'b'), "c"}},
        Case{"CrLfAfterAFullPiece", std::string(99, 'b') + "\r\nc\r\n", {std::string(99, 'b'), "c"}},
        // A character of several bytes counts once and is never split.
        Case{"Utf8CountsByCharacter", std::string(98, 'u') + "\xC3\xA9\xC3\xA9\n",
             {std::string(98, 'u') + "\xC3\xA9", "\xC3\xA9"}},
        Case{"CrLfIsOneLineEnd", "one\r\ntwo\r\n", {"one", "two"}},
        Case{"LoneCarriageReturnStays", "a\rb\n", {"a\rb"}}));

class ReportFileTest : public testsupport::TempWorkDir {};

// Unlike an empty report, which gives true and no lines, this must give false.
TEST_F(ReportFileTest, MissingReportIsReportedAsNotOpened) {
    bool called = false;
    EXPECT_FALSE(convert::ReadReportLines("output.txt", [&](const std::string&) { called = true; }));
    EXPECT_FALSE(called);
}

}  // namespace
