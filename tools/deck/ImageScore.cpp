#include "tools/deck/ImageScore.h"

#include <algorithm>

#include "tools/tapesynth/TapeSynth.h"

namespace deck {

namespace {

constexpr std::size_t kSegment = 256;
constexpr std::size_t kFramedSegment = kSegment + 2;
constexpr std::uint8_t kHeaderSync = 0x2C, kDataSync = 0x16;

using Bytes = std::vector<std::uint8_t>;

std::size_t Segments(const Bytes& data) {
    return data.empty() ? 0 : (data.size() - 1) / kFramedSegment;
}

// The sync byte and the segments with their CRCs, without the trailer.
Bytes Framed(const Bytes& data) {
    return {data.begin(),
            data.begin() + static_cast<std::ptrdiff_t>(1 + Segments(data) * kFramedSegment)};
}

bool SegmentGood(const Bytes& data, std::size_t segment) {
    const std::uint8_t* at = data.data() + 1 + segment * kFramedSegment;
    const std::uint16_t crc = tapesynth::FirmwareCrc(at, kSegment);
    return at[kSegment] == (crc >> 8) && at[kSegment + 1] == (crc & 0xFF);
}

bool FirmwareLike(const Bytes& data) {
    if (data.empty() || (data[0] != kHeaderSync && data[0] != kDataSync)) return false;
    const std::size_t segments = Segments(data);
    if (segments == 0) return false;
    for (std::size_t k = 0; k < segments; ++k) {
        if (!SegmentGood(data, k)) return false;
    }
    return true;
}

// The bytes each turbo block plays whole: a last byte of fewer used bits
// is not played to its end, so a CPC cannot read it.
std::vector<Bytes> TurboData(const testsupport::TzxFile& file) {
    std::vector<Bytes> records;
    for (const auto& block : file.blocks) {
        if (block.id != 0x11) continue;
        records.push_back(block.data);
        if (block.used_bits < 8 && !records.back().empty()) records.back().pop_back();
    }
    return records;
}

bool Holds(const Bytes& data, const Bytes& record) {
    return data.size() >= record.size() && std::equal(record.begin(), record.end(), data.begin());
}

std::string Name(std::size_t number, const Bytes& record) {
    const std::size_t segments = Segments(record);
    return "record " + std::to_string(number + 1) + " (" +
           (record[0] == kHeaderSync ? "header" : "data") + ", " + std::to_string(segments) +
           (segments == 1 ? " segment)" : " segments)");
}

// A segment's content without its CRC.
Bytes Content(const Bytes& data) {
    Bytes content;
    for (std::size_t k = 0; k < Segments(data); ++k) {
        const auto from = data.begin() + static_cast<std::ptrdiff_t>(1 + k * kFramedSegment);
        content.insert(content.end(), from, from + kSegment);
    }
    return content;
}

}  // namespace

ImageScore ScoreImage(const testsupport::TzxFile& expected, const testsupport::TzxFile& image) {
    ImageScore score;
    const auto wanted = TurboData(expected);
    const auto found = TurboData(image);
    std::vector<bool> matched(found.size(), false);
    std::size_t next = 0;  // records are looked for in the order the tape plays them
    for (std::size_t n = 0; n < wanted.size(); ++n) {
        ++score.expected;
        const Bytes record = Framed(wanted[n]);
        std::size_t at = next;
        while (at < found.size() && !Holds(found[at], record)) ++at;
        if (at < found.size()) {
            ++score.whole;
            matched[at] = true;
            next = at + 1;
        } else {
            score.missing.push_back(Name(n, record));
        }
    }
    // Out of order or cut short, a record's good segments are still the tape's.
    const auto recorded = [&](const Bytes& data) {
        const Bytes framed = Framed(data);
        return std::any_of(wanted.begin(), wanted.end(),
                           [&](const Bytes& record) { return Holds(record, framed); });
    };
    for (std::size_t k = 0; k < found.size(); ++k) {
        if (!matched[k] && FirmwareLike(found[k]) && !recorded(found[k])) ++score.false_records;
    }
    return score;
}

std::vector<std::uint8_t> FileInImage(const testsupport::TzxFile& image) {
    constexpr std::size_t kBlockLength = 19;  // in the header's content
    Bytes file;
    std::size_t promised = 0;  // by the last header read whole, for the data after it
    for (const Bytes& data : TurboData(image)) {
        if (data.empty() || Segments(data) == 0 || !SegmentGood(data, 0)) {
            promised = 0;
            continue;
        }
        const Bytes content = Content(data);
        if (data[0] == kHeaderSync) {
            promised = content[kBlockLength] | (content[kBlockLength + 1] << 8);
        } else if (data[0] == kDataSync && promised > 0) {
            const std::size_t size = std::min(promised, content.size());
            file.insert(file.end(), content.begin(),
                        content.begin() + static_cast<std::ptrdiff_t>(size));
            promised = 0;
        }
    }
    return file;
}

}  // namespace deck
