// A firmware record's verdict from its bytes: whatever follows the last CRC
// is trailer, unless it holds another record's leader and sync.

#include <gtest/gtest.h>

#include "tools/tapesynth/TapeSynth.h"
#include "voc2tzx/decode/FirmwareRecord.h"

namespace {

using tapesynth::Bytes;

// `ones` one-bits, then a zero-bit and `sync`, then a few bytes, all from a
// byte boundary.
Bytes LeaderAndSync(int ones, std::uint8_t sync) {
    std::vector<int> bits(static_cast<std::size_t>(ones), 1);
    bits.push_back(0);
    for (int b = 7; b >= 0; --b) bits.push_back((sync >> b) & 1);
    // Filler in the repeating pattern 1, 0, 0, which gives the bytes 0x92, 0x49 and 0x24 and so
    // adds no long run of ones.
    for (int i = 0; i < 24; ++i) bits.push_back(i % 3 == 0);
    // Rounds up to whole bytes: 2048 ones make 2048 + 1 + 8 + 24 = 2081 bits, or 261 bytes. The
    // single zero-bit pushes the sync off the byte boundary, so it can't be found by comparing
    // whole bytes.
    Bytes bytes((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) bytes[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    }
    return bytes;
}

struct TrailerCase {
    std::string name;
    Bytes trailer;
    voc2tzx::Verdict verdict;
    bool holds_record;
};

class TrailerTest : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(TrailerTest, IsJudgedByWhatItHolds) {
    const TrailerCase& c = GetParam();
    Bytes record = tapesynth::Frame(0x2C, Bytes(64, 0x41), 0);
    record.insert(record.end(), c.trailer.begin(), c.trailer.end());
    const auto f = voc2tzx::ReadFirmwareRecord(record, 8, std::nullopt);
    EXPECT_EQ(f.Judge(), c.verdict);
    EXPECT_EQ(f.trailer_holds_record, c.holds_record);
    // Even a trailer that holds another record must not be counted as a segment of this one.
    EXPECT_EQ(f.segments.size(), 1u);
}

// The last two rows each spoil one condition: 300 ones are too few although the sync is right, and
// 0x55 is no sync although the leader is long. With 400 ones accepted, the shortest leader lies
// between 301 and 400.
INSTANTIATE_TEST_SUITE_P(
    Table, TrailerTest,
    ::testing::Values(
        TrailerCase{"FourBytesOfOnes", Bytes(4, 0xFF), voc2tzx::Verdict::whole, false},
        TrailerCase{"ThirtyTwoBytesOfOnes", Bytes(32, 0xFF), voc2tzx::Verdict::whole, false},
        TrailerCase{"ADataLeaderAndSync", LeaderAndSync(2048, 0x16), voc2tzx::Verdict::damaged,
                    true},
        TrailerCase{"AHeaderLeaderAndSync", LeaderAndSync(400, 0x2C), voc2tzx::Verdict::damaged,
                    true},
        TrailerCase{"AShortRunBeforeASyncByte", LeaderAndSync(300, 0x16), voc2tzx::Verdict::whole,
                    false},
        TrailerCase{"ALeaderAndNoSyncByte", LeaderAndSync(2048, 0x55), voc2tzx::Verdict::whole,
                    false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
