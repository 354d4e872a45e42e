/*
 * Splits the bytes of one record into sync byte, segments and trailer in a single pass from front
 * to back. A segment that fails its CRC is still kept, with both CRC values. The file header is
 * decoded only from a first segment that passes its CRC under a header sync.
 */
#include "voc2tzx/FirmwareRecord.h"

#include <algorithm>

#include "voc2tzx/Crc16.h"

namespace voc2tzx {
namespace {

constexpr std::size_t kTrailerBytes = 4;

// Low byte first, so 0x70 then 0x01 gives 0x0170; the segment CRCs are stored high byte first.
int Word(const std::uint8_t* at) { return at[0] | (at[1] << 8); }

FileHeader ReadHeader(const std::uint8_t* content) {
    FileHeader header;
    for (int i = 0; i < 16 && content[i] != 0; ++i) {
        const char c = static_cast<char>(content[i]);
        header.name += (c >= 32 && c < 127) ? c : '?';
    }
    header.block = content[16];
    header.last = content[17] != 0;
    header.type = content[18];
    header.length = Word(content + 19);
    header.load = Word(content + 21);
    header.first = content[23] != 0;
    header.logical_length = Word(content + 24);
    header.entry = Word(content + 26);
    return header;
}

}  // namespace

// Bit 0 marks protection and bits 1 to 3 the kind: 0x16 shifts to 11, masks to 3 and reads as
// ASCII.
std::string FileHeader::TypeName() const {
    static const char* const kKinds[] = {"BASIC", "binary", "screen", "ASCII"};
    const int kind = (type >> 1) & 7;
    std::string name = kind < 4 ? kKinds[kind] : "type " + std::to_string(kind);
    if (type & 1) name += ", protected";
    return name;
}

bool FirmwareRecord::AllCrcsGood() const {
    return std::all_of(segments.begin(), segments.end(), [](const Segment& s) { return s.good(); });
}

FirmwareRecord ReadFirmwareRecord(const std::vector<std::uint8_t>& bytes, int used_bits) {
    FirmwareRecord record;
    if (bytes.empty()) return record;
    record.sync = bytes[0];
    std::size_t at = 1;
    // The unsigned subtraction cannot wrap: at starts within the bytes and moves on only past a
    // segment that fits whole.
    while (bytes.size() - at >= kSegmentBytes + 2) {
        const std::uint8_t* segment = bytes.data() + at;
        Segment checked;
        checked.computed_crc = SegmentCrc(segment, kSegmentBytes);
        checked.stored_crc =
            static_cast<std::uint16_t>((segment[kSegmentBytes] << 8) | segment[kSegmentBytes + 1]);
        record.segments.push_back(checked);
        if (record.segments.size() == 1 && record.IsHeader() && checked.good()) {
            record.header = ReadHeader(segment);
        }
        at += kSegmentBytes + 2;
    }
    const std::size_t rest = bytes.size() - at;
    // What follows the last segment is the trailer of 0xFF bytes, unless
    // the record broke off inside a segment.
    const auto unread = static_cast<std::uint8_t>(0xFF >> std::clamp(used_bits, 0, 8));
    bool trailer = true;
    for (std::size_t i = at; i < bytes.size(); ++i) {
        // Bits that were not read are set to 1 first: with 3 used bits unread is 0x1F, so a last
        // byte of 0xE0 passes as 0xFF.
        const std::uint8_t seen = i + 1 == bytes.size() ? (bytes[i] | unread) : bytes[i];
        trailer = trailer && seen == 0xFF;
    }
    // One to four 0xFF bytes pass as a trailer, though only four make it whole; five bytes, or a
    // single other value, count as a broken segment.
    if (rest > kTrailerBytes || (!trailer && rest > 0) || record.segments.empty()) {
        record.partial_bytes = rest;
    } else {
        record.trailer_whole = rest == kTrailerBytes;
    }
    return record;
}

}  // namespace voc2tzx
