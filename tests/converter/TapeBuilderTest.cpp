// What the tape builder makes of a firmware record's item: read against the
// header the tape holds just before it, whatever header its item was read
// against where it was made (a record found by reading again, one of a
// stereo recording's channels, one read from a short leader).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "voc2tzx/decode/Crc16.h"
#include "voc2tzx/decode/DecodeSettings.h"
#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/tape/TapeBuilder.h"

namespace {

using voc2tzx::FirmwareItem;
using voc2tzx::Record;

// `sync`, then `segments` segments (the first `first`, the rest filled),
// each with its good CRC.
std::vector<std::uint8_t> FirmwareBytes(std::uint8_t sync, const std::vector<std::uint8_t>& first,
                                        std::size_t segments) {
    std::vector<std::uint8_t> bytes{sync};
    for (std::size_t k = 0; k < segments; ++k) {
        std::vector<std::uint8_t> segment(voc2tzx::kSegmentBytes, static_cast<std::uint8_t>(k + 1));
        if (k == 0) std::copy(first.begin(), first.end(), segment.begin());
        const std::uint16_t crc = voc2tzx::SegmentCrc(segment.data(), segment.size());
        bytes.insert(bytes.end(), segment.begin(), segment.end());
        bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
        bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    }
    return bytes;
}

// A header's content: "FILE", block 1, binary, `length` bytes.
std::vector<std::uint8_t> HeaderOf(int length) {
    std::vector<std::uint8_t> content(28, 0);
    content[0] = 'F', content[1] = 'I', content[2] = 'L', content[3] = 'E';
    content[16] = 1;
    content[18] = 2;
    content[19] = static_cast<std::uint8_t>(length & 0xFF);
    content[20] = static_cast<std::uint8_t>(length >> 8);
    return content;
}

// `stray` bits added after the first segment, the bits read on after a
// break there.
FirmwareItem ItemOf(double start, const std::vector<std::uint8_t>& bytes, std::optional<std::size_t> read_against,
                    int stray = 0) {
    Record r;
    r.start = start;
    r.end = start + 1;
    r.leader_pulse = 2333;
    r.zero_pulse = 1167;
    r.one_pulse = 2333;
    std::vector<bool> bits;
    for (const std::uint8_t byte : bytes) {
        for (int k = 7; k >= 0; --k) bits.push_back(((byte >> k) & 1) != 0);
    }
    const auto after_first = static_cast<std::ptrdiff_t>(8 + voc2tzx::kSegmentOnTape * 8);
    if (stray > 0) {
        bits.insert(bits.begin() + after_first, static_cast<std::size_t>(stray), true);
        r.breaks.push_back({static_cast<int>(after_first), start + 0.5, start + 0.5});
    }
    r.bits = static_cast<int>(bits.size());
    r.bytes.assign((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < r.bytes.size(); ++i) r.byte_times.push_back(static_cast<float>(i) / 125);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) r.bytes[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    }
    return FirmwareItem(std::move(r), read_against);
}

struct Case {
    const char* name;
    int header_length;                        // 0: no header before the data
    std::size_t data_segments;                // that came whole
    std::optional<std::size_t> read_against;  // where the data's item was made
    voc2tzx::Verdict verdict;
    int stray = 0;  // bits added after its first segment
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TapeBuilderTest : public ::testing::TestWithParam<Case> {};

TEST_P(TapeBuilderTest, ReadsEachRecordAgainstTheHeaderBeforeItOnTheTape) {
    const Case& c = GetParam();
    const voc2tzx::DecodeSettings settings;
    std::vector<std::uint8_t> image;
    voc2tzx::TapeBuilder tape(settings, [&](std::optional<voc2tzx::TzxWriter>& w) { w.emplace(image); });
    if (c.header_length > 0) tape.Add(ItemOf(1, FirmwareBytes(voc2tzx::kHeaderSync, HeaderOf(c.header_length), 1), {}));
    tape.Add(ItemOf(3, FirmwareBytes(voc2tzx::kDataSync, {}, c.data_segments), c.read_against, c.stray));
    tape.Finish();
    const std::vector<voc2tzx::PlacedItem> placed = tape.TakePlaced();
    ASSERT_FALSE(placed.empty());
    const auto* data = std::get_if<voc2tzx::PlacedFirmware>(&placed.back());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->firmware.Judge(), c.verdict);
    EXPECT_EQ(data->data_promised, c.header_length > 0);
    EXPECT_EQ(data->record.number, c.header_length > 0 ? 2 : 1);
}

using voc2tzx::Verdict;
INSTANTIATE_TEST_SUITE_P(
    Items, TapeBuilderTest,
    ::testing::Values(
        // Made where no header was read before it: the tape's header promises two.
        Case{"WholeAfterTheTapesHeader", 300, 2, std::nullopt, Verdict::whole},
        Case{"CutShortAfterTheTapesHeader", 700, 2, std::nullopt, Verdict::damaged},
        // Made against another promise than the tape's header gives.
        Case{"MadeAgainstAnotherPromise", 300, 2, 1, Verdict::whole},
        Case{"NoHeaderOnTheTape", 0, 2, 2, Verdict::unchecked},
        Case{"ReadAsMade", 300, 2, 2, Verdict::whole},
        // Made against the tape's promise, its second segment put back in its place there.
        Case{"SegmentsPutInPlaceOnTheTape", 300, 2, 2, Verdict::whole, 3},
        Case{"SegmentsPutInPlaceWithNoHeader", 0, 2, std::nullopt, Verdict::unchecked, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
