// What the summary says of each file, and what it advises, from the records
// a tape gave: every damaged and missing block by number, with its place in
// the recording, and no count that contradicts another.

#include <cstdint>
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

// What the summary makes of leaders that led to no record and of the parts
// that keep their pulses: a firmware record begun and not read is damage, a
// loader's own block behind a leader like the firmware's is not.
using voc2tzx::KeptBlock;
using voc2tzx::PartRole;

constexpr double kLeaderPulse = 2333;  // T-states: 1000 baud

voc2tzx::Record Leader(double start, double sync) {
    voc2tzx::Record r;
    r.start = start;
    r.end = start + 2.8;
    r.leader_pulses = 4096;
    r.leader_pulse = kLeaderPulse;
    r.sync1 = r.sync2 = sync;
    return r;
}

// A part from `start` to `start + 5` s: a tone, `irregular` pulses that
// make no runs, then `bytes` of data with these timings.
voc2tzx::KeptPart Part(double start, int zero, int one, bool single_pulse, std::size_t bytes,
                       std::size_t irregular = 0) {
    voc2tzx::KeptPart part;
    part.start = start;
    part.end = start + 5;
    KeptBlock tone;
    tone.kind = KeptBlock::Kind::tone;
    tone.pulse = 2333;
    tone.count = 4096;
    part.blocks.push_back(tone);
    if (irregular > 0) {
        KeptBlock pulses;
        pulses.kind = KeptBlock::Kind::pulses;
        for (std::size_t k = 0; k < irregular; ++k) pulses.pulses.push_back(static_cast<std::uint16_t>(700 + k % 5 * 311));
        part.blocks.push_back(pulses);
    }
    if (bytes > 0) {
        KeptBlock data;
        data.kind = KeptBlock::Kind::data;
        data.zero = zero;
        data.one = one;
        data.single_pulse = single_pulse;
        data.bytes.resize(bytes);
        part.blocks.push_back(data);
    }
    return part;
}

struct LeaderCase {
    const char* name;
    double sync;  // 0: no sync was read
    voc2tzx::KeptPart part;
    PartRole::Kind role;
    bool all_whole;
};

void PrintTo(const LeaderCase& c, std::ostream* os) { *os << c.name; }

class LeaderSummaryTest : public ::testing::TestWithParam<LeaderCase> {};

TEST_P(LeaderSummaryTest, AFirmwareRecordBegunAndNotReadIsDamage) {
    const LeaderCase& c = GetParam();
    voc2tzx::TapeSummary summary;
    summary.AddNoRecord(Leader(10, c.sync));
    EXPECT_EQ(summary.AddPart(c.part).kind, c.role);
    EXPECT_EQ(summary.AllWhole(), c.all_whole);
    const auto advice = summary.Advice(voc2tzx::DecodeSettings{});
    if (c.all_whole) {
        EXPECT_TRUE(advice.empty());
    } else {
        ASSERT_EQ(advice.size(), 2u);
        const std::string said = c.sync > 0 ? "  The firmware record begun at 10.00 s (its leader and sync were read)"
                                            : "  The firmware leader from 10.00 s (to 14.95 s) led to no record";
        EXPECT_EQ(advice[1].rfind(said, 0), 0u) << advice[1];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LeaderSummaryTest,
    ::testing::Values(
        LeaderCase{"NothingReadAfterTheSync", 1167, Part(9.95, 0, 0, false, 0), PartRole::Kind::unread_firmware,
                   false},
        LeaderCase{"DataAtTheLeadersOwnSpeed", 1167, Part(9.95, 1167, 2333, false, 258),
                   PartRole::Kind::unread_firmware, false},
        LeaderCase{"ALoadersDataBySinglePulses", 1167, Part(9.95, 600, 1200, true, 2400), PartRole::Kind::loader,
                   true},
        LeaderCase{"ALoadersDataAtAnotherSpeed", 1167, Part(9.95, 389, 778, false, 2400), PartRole::Kind::loader,
                   true},
        // A few bytes of other timings in a stretch do not make it a loader's.
        LeaderCase{"AFewBytesOfAnotherSpeed", 1167, Part(9.95, 389, 778, false, 8), PartRole::Kind::unread_firmware,
                   false},
        // No sync: a loader's tone, or the end of a recording.
        LeaderCase{"NoSyncAfterTheLeader", 0, Part(9.95, 0, 0, false, 0), PartRole::Kind::loader, true},
        LeaderCase{"NoSyncAndAFewPulses", 0, Part(9.95, 0, 0, false, 0, 40), PartRole::Kind::loader, true},
        LeaderCase{"NoSyncAndALoadersDataBySinglePulses", 0, Part(9.95, 600, 1200, true, 2400, 2),
                   PartRole::Kind::loader, true},
        // No sync, and the pieces of a record a deck smeared: thousands of
        // irregular pulses and a few bytes that read by chance.
        LeaderCase{"NoSyncAndTheRecordsPieces", 0, Part(9.95, 389, 778, false, 16, 14000),
                   PartRole::Kind::unread_firmware, false},
        LeaderCase{"NoSyncAndIrregularPulsesOnly", 0, Part(9.95, 0, 0, false, 0, 3000),
                   PartRole::Kind::unread_firmware, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PartSummaryTest, ThePartAfterARecordThatBrokeOffIsItsRest) {
    voc2tzx::TapeSummary summary;
    voc2tzx::Record record;
    record.number = 2;
    record.start = 5;
    record.end = 14;
    record.leader_pulse = kLeaderPulse;
    record.zero_pulse = 1167;
    record.one_pulse = 2333;
    record.bytes.resize(600);
    FirmwareRecord f;
    f.sync = voc2tzx::kDataSync;
    f.promised = 4;
    f.segments.resize(2);
    f.broke_off = true;
    summary.AddFirmware(record, f);
    const PartRole rest = summary.AddPart(Part(14.3, 1167, 2333, false, 400));
    EXPECT_EQ(rest.kind, PartRole::Kind::remains);
    EXPECT_EQ(rest.record, 2);
    EXPECT_DOUBLE_EQ(rest.lost_at, 14);
    // Past where its rest could lie, a part is a part of its own.
    EXPECT_EQ(summary.AddPart(Part(40, 1167, 2333, false, 400)).kind, PartRole::Kind::loader);
    EXPECT_FALSE(summary.AllWhole());
}

TEST(PartSummaryTest, APartThatMayBeIncompleteIsCountedAndPlaced) {
    voc2tzx::TapeSummary summary;
    summary.AddPart(Part(3, 600, 1200, true, 100), true);
    EXPECT_EQ(summary.IncompleteParts(), 1);
    const auto advice = summary.Advice(voc2tzx::DecodeSettings{});
    ASSERT_EQ(advice.size(), 2u);
    EXPECT_EQ(advice[1], "  The kept part from 3.00 s to 8.00 s may be incomplete: record that part of the side again.");
}

}  // namespace
