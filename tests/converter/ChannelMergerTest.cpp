// The records of a stereo recording's three readings made one tape: the
// best of those that overlap, the mix's leaders where no record was found,
// in order; the same tape whether records are given out as they settle or
// all at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

#include "voc2tzx/decode/Crc16.h"
#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/tape/ChannelMerger.h"

namespace {

using voc2tzx::ChannelMerger;
using voc2tzx::Record;

voc2tzx::StreamItem Raw(double start, double end, int bits, int channel) {
    Record r;
    r.start = start;
    r.end = end;
    r.bits = bits;
    r.bytes.assign(static_cast<std::size_t>((bits + 7) / 8), 0x55);
    r.pause_ms = 1234;
    r.channel = channel;
    return voc2tzx::RawItem{r};
}

voc2tzx::StreamItem Leader(double start, double end) {
    Record r;
    r.start = start;
    r.end = end;
    r.end_reason = "no sync";
    return voc2tzx::LeaderItem{r};
}

// What the tape shows of a record given out.
using Given = std::tuple<bool, double, double, int, int, int, double>;
Given Of(const voc2tzx::StreamItem& item) {
    const Record& r = *voc2tzx::RecordOf(item);
    const bool leader = std::holds_alternative<voc2tzx::LeaderItem>(item);
    return {leader, r.start, r.end, r.bits, r.channel, r.number, r.pause_ms};
}

TEST(ChannelMergerTest, KeepsTheBestOfOverlappingRecordsAndTheMixsLeadersWhereNoneWasFound) {
    std::vector<Given> tape;
    ChannelMerger merger([&](voc2tzx::StreamItem&& r) { tape.push_back(Of(r)); });
    merger.Add(Raw(10.0, 20.0, 100, 0), 0);
    merger.Add(Leader(11.0, 12.0), 0);  // inside the record the left channel read best
    merger.Add(Leader(25.0, 27.0), 0);  // where no reading found a record
    merger.Add(Raw(30.0, 40.0, 300, 0), 0);
    merger.Add(Raw(10.1, 20.0, 120, 1), 1);
    merger.Add(Raw(29.9, 40.0, 300, 2), 2);  // as much as the mix: the mix wins
    merger.Add(Raw(50.0, 55.0, 40, 2), 2);   // only the right channel found it
    merger.Finish();
    const std::vector<Given> expected = {
        {false, 10.1, 20.0, 120, 1, 1, 10000.0},
        {true, 25.0, 27.0, 0, 0, 0, 0.0},
        {false, 30.0, 40.0, 300, 0, 2, 10000.0},
        {false, 50.0, 55.0, 40, 2, 3, 1234.0},
    };
    ASSERT_EQ(tape.size(), expected.size());
    for (std::size_t i = 0; i < tape.size(); ++i) {
        EXPECT_EQ(std::get<0>(tape[i]), std::get<0>(expected[i])) << "record " << i;
        EXPECT_DOUBLE_EQ(std::get<1>(tape[i]), std::get<1>(expected[i])) << "record " << i;
        EXPECT_EQ(std::get<3>(tape[i]), std::get<3>(expected[i])) << "record " << i;
        EXPECT_EQ(std::get<4>(tape[i]), std::get<4>(expected[i])) << "record " << i;
        EXPECT_EQ(std::get<5>(tape[i]), std::get<5>(expected[i])) << "record " << i;
        EXPECT_NEAR(std::get<6>(tape[i]), std::get<6>(expected[i]), 1e-6) << "record " << i;
    }
}

// A firmware record's bytes: `sync`, then segments of `fill` bytes (the
// first of a header's its content), each followed by its CRC, spoilt where
// `good` says not.
std::vector<std::uint8_t> FirmwareBytes(std::uint8_t sync, const std::vector<std::uint8_t>& first,
                                        const std::vector<bool>& good) {
    std::vector<std::uint8_t> bytes{sync};
    for (std::size_t k = 0; k < good.size(); ++k) {
        std::vector<std::uint8_t> segment(voc2tzx::kSegmentBytes, static_cast<std::uint8_t>(k + 1));
        if (k == 0 && !first.empty()) std::copy(first.begin(), first.end(), segment.begin());
        const std::uint16_t crc = voc2tzx::SegmentCrc(segment.data(), segment.size()) ^ (good[k] ? 0 : 0x5A5A);
        bytes.insert(bytes.end(), segment.begin(), segment.end());
        bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
        bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    }
    return bytes;
}

Record WithBytes(double start, double end, int channel, std::vector<std::uint8_t> bytes) {
    Record r;
    r.start = start;
    r.end = end;
    r.channel = channel;
    r.bits = static_cast<int>(bytes.size()) * 8;
    r.bytes = std::move(bytes);
    return r;
}

// Bits kept raw that happen to read as a firmware header promise nothing
// for the record after them: of a data record's two readings, each with one
// good segment of two, the mix is kept (a tie), not the one that would be
// whole had a header promised it one segment.
TEST(ChannelMergerTest, ARawRecordShapedAsAHeaderPromisesNoLength) {
    // "RAW", block 1, binary, 100 bytes: a header's content.
    std::vector<std::uint8_t> header(28, 0);
    header[0] = 'R', header[1] = 'A', header[2] = 'W';
    header[16] = 1, header[18] = 2, header[19] = 100;
    std::vector<Given> tape;
    ChannelMerger merger([&](voc2tzx::StreamItem&& r) { tape.push_back(Of(r)); });
    merger.Add(voc2tzx::RawItem{WithBytes(1, 5, 0, FirmwareBytes(voc2tzx::kHeaderSync, header, {true}))}, 0);
    merger.Add(voc2tzx::FirmwareItem(WithBytes(10, 20, 0, FirmwareBytes(voc2tzx::kDataSync, {}, {false, true})),
                                     std::nullopt),
               0);
    merger.Add(voc2tzx::FirmwareItem(WithBytes(10, 20, 1, FirmwareBytes(voc2tzx::kDataSync, {}, {true, false})),
                                     std::nullopt),
               1);
    merger.Finish();
    ASSERT_EQ(tape.size(), 2u);
    EXPECT_EQ(std::get<4>(tape[1]), 0) << "the data record kept from the left channel";
}

// Readings of a made-up tape: each finds each record or not, a little
// earlier or later (on a tenth of a second, so that starts tie); the mix
// also sees a leader where a record begins now and then, kept only where
// no reading found the record.
std::vector<std::vector<voc2tzx::StreamItem>> Readings(std::uint32_t seed) {
    std::mt19937 random(seed);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const auto tenths = [&](int most) { return static_cast<double>(static_cast<int>(random() % (2 * most + 1)) - most) / 10; };
    std::vector<std::vector<voc2tzx::StreamItem>> readings(3);
    double at = 5;
    for (int k = 0; k < 200; ++k) {
        const double length = 2 + static_cast<double>(random() % 120) / 10;
        for (int c = 0; c < 3; ++c) {
            // A leader that begins before the record and ends in it, or one of its own.
            if (c == 0 && (k == 0 || chance(15))) readings[0].push_back(Leader(at - 0.5 + tenths(2), at + 0.5 + tenths(2)));
            if (chance(70)) {
                readings[static_cast<std::size_t>(c)].push_back(
                    Raw(at + tenths(3), at + length + tenths(3), 100 + static_cast<int>(random() % 5), c));
            }
        }
        // Now and then the next record begins within this one.
        at += chance(10) ? length / 2 : length + 1 + static_cast<double>(random() % 100) / 10;
    }
    return readings;
}

class ChannelMergerSettleTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ChannelMergerSettleTest, GivesTheSameTapeAsMergingEverythingAtTheEnd) {
    const std::vector<std::vector<voc2tzx::StreamItem>> readings = Readings(GetParam());

    std::vector<Given> at_end;
    ChannelMerger all([&](voc2tzx::StreamItem&& r) { at_end.push_back(Of(r)); });
    for (int c = 0; c < 3; ++c) {
        for (const auto& item : readings[static_cast<std::size_t>(c)]) all.Add(voc2tzx::StreamItem(item), c);
    }
    all.Finish();

    // The readings hand their records over by pieces of 12 s, each record
    // once its end has been read; after each piece, no record still to come
    // starts before the earliest of the next ones.
    std::vector<Given> settled;
    std::size_t given_before_end = 0;
    ChannelMerger merger([&](voc2tzx::StreamItem&& r) { settled.push_back(Of(r)); });
    std::vector<std::size_t> next(3, 0);
    for (double piece_end = 12; ; piece_end += 12) {
        bool left = false;
        double before = std::numeric_limits<double>::infinity();
        for (std::size_t c = 0; c < 3; ++c) {
            while (next[c] < readings[c].size() && voc2tzx::EndOf(readings[c][next[c]]) <= piece_end) {
                merger.Add(voc2tzx::StreamItem(readings[c][next[c]++]), static_cast<int>(c));
            }
            if (next[c] < readings[c].size()) {
                left = true;
                before = std::min(before, voc2tzx::StartOf(readings[c][next[c]]));
            }
        }
        if (!left) break;
        merger.Settle(before);
        given_before_end = settled.size();
    }
    merger.Finish();

    ASSERT_EQ(settled.size(), at_end.size());
    for (std::size_t i = 0; i < settled.size(); ++i) EXPECT_EQ(settled[i], at_end[i]) << "record " << i;
    // Most of the tape was given out before the end, not held.
    EXPECT_GT(given_before_end, at_end.size() * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Tapes, ChannelMergerSettleTest, ::testing::Values(1u, 2u, 3u, 4u, 5u));

}  // namespace
