// What the summary says of each file, and what it advises, from the records
// a tape gave: every damaged and missing block by number, with its place in
// the recording, and no count that contradicts another.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/decode/Record.h"
#include "voc2tzx/tape/TapeSummary.h"

namespace {

using voc2tzx::FirmwareRecord;

// One record of the tape: a header of block `block` (0: data), whole or not.
struct Piece {
    int block;
    bool whole = true;
    bool last = false;
};

struct SummaryCase {
    const char* name;
    std::vector<Piece> tape;
    std::string file_line;
    std::vector<std::string> advice;  // each a line's beginning; empty: none
    bool all_whole;
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class TapeSummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(TapeSummaryTest, NamesEveryDamagedAndMissingBlockWithItsPlace) {
    const SummaryCase& c = GetParam();
    voc2tzx::TapeSummary summary;
    double at = 1;
    for (const Piece& p : c.tape) {
        voc2tzx::Record record;
        record.start = at;
        record.end = at + 4;
        at += 10;
        FirmwareRecord f;
        f.sync = p.block > 0 ? voc2tzx::kHeaderSync : voc2tzx::kDataSync;
        f.promised = 1;
        f.segments.resize(1);
        f.segments[0].computed_crc = p.whole ? 0 : 1;
        if (p.block > 0 && p.whole) {
            f.header = voc2tzx::FileHeader{.name = "GAME", .block = p.block, .last = p.last, .first = p.block == 1};
        }
        summary.AddFirmware(record, f);
    }
    const std::vector<std::string> lines = summary.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], c.file_line);
    const std::vector<std::string> advice = summary.Advice(voc2tzx::DecodeSettings{});
    ASSERT_EQ(advice.size(), c.advice.empty() ? 0 : c.advice.size() + 1);
    for (std::size_t i = 0; i < c.advice.size(); ++i) {
        EXPECT_EQ(advice[i + 1].substr(0, c.advice[i].size()), c.advice[i]) << advice[i + 1];
    }
    EXPECT_EQ(summary.AllWhole(), c.all_whole);
}

// Each block a header at 1 s + 20 s per block and its data 10 s later.
INSTANTIATE_TEST_SUITE_P(
    Table, TapeSummaryTest,
    ::testing::Values(
        SummaryCase{"AllWhole", {{1}, {0}, {2, true, true}, {0}},
                    "  \"GAME\" (BASIC): 2 of 2 blocks found, all good", {}, true},
        SummaryCase{"SecondOfThreeDamaged", {{1}, {0}, {2}, {0, false}, {3, true, true}, {0}},
                    "  \"GAME\" (BASIC): 3 of 3 blocks found; damaged: block 2",
                    {"  \"GAME\" block 2 is damaged (21.00 s to 41.00 s): convert again with /diff 20"}, false},
        SummaryCase{"SecondOfThreeMissing", {{1}, {0}, {3, true, true}, {0}},
                    "  \"GAME\" (BASIC): 2 of 3 blocks found; missing: block 2",
                    {"  \"GAME\" block 2 is missing (between 15.00 s and 21.00 s): record that part"}, false},
        // Cut short after a damaged first block: no "of 1", which the
        // missing last block would contradict.
        SummaryCase{"CutShortAfterADamagedBlock", {{1}, {0, false}},
                    "  \"GAME\" (BASIC): 1 block found; damaged: block 1; the file's last block was not found",
                    {"  \"GAME\" block 1 is damaged (1.00 s to 15.00 s)", "  \"GAME\" goes on after block 1 (15.00 s)"},
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
