/*
 * Splits a record's bytes into sync byte, segments and trailer, and judges whether it arrived
 * whole. ReadFirmwareRecord walks the segments from byte 1, as many as were promised or else as
 * many as fit, and takes the rest for a trailer or a broken segment; Judge goes by the fields
 * filled there. A header segment with a good CRC gives a FileHeader, from whose length
 * DataPromisedBy works out the promise for the data record that follows.
 */
#include "voc2tzx/decode/FirmwareRecord.h"

#include <algorithm>

#include "voc2tzx/decode/Crc16.h"

namespace voc2tzx {
namespace {

// Low byte first, while the CRC behind a segment is stored high byte first.
int Word(const std::uint8_t* at) { return at[0] | (at[1] << 8); }

// Whether the bits from `from` to `to` hold a leader, its sync bit and a
// header's or data's sync byte.
bool HoldsRecord(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
    const auto bit = [&](std::size_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; };
    int ones = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (bit(i)) {
            ++ones;
            continue;
        }
        // The sync byte need not start on a byte boundary, so it is gathered bit by bit. The
        // zero-bit at `i` and the eight bits after it must all lie before `to`.
        if (ones >= kLeastLeaderBitsInTrailer && i + 9 <= to) {
            unsigned sync = 0;
            for (std::size_t k = i + 1; k < i + 9; ++k)
                sync = (sync << 1) | static_cast<unsigned>(bit(k));
            if (sync == kHeaderSync || sync == kDataSync) return true;
        }
        ones = 0;
    }
    return false;
}

// Reads as far as content[27]; both calls pass a segment that arrived whole.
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

// Once a zero has ended the name only zeros may follow, and a name of sixteen zeros passes too.
bool ShapedAsHeader(const std::uint8_t* content) {
    bool ended = false;
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t c = content[i];
        if (c == 0) {
            ended = true;
        } else if (ended || c < 32 || c > 126) {
            return false;
        }
    }
    const int length = Word(content + 19);
    return content[16] >= 1 && ((content[18] >> 1) & 7) < 4 && length >= 1 && length <= 2048;
}

std::string FileHeader::TypeName() const {
    static const char* const kKinds[] = {"BASIC", "binary", "screen", "ASCII"};
    const int kind = (type >> 1) & 7;
    std::string name = kind < 4 ? kKinds[kind] : "type " + std::to_string(kind);
    if (type & 1) name += ", protected";
    return name;
}

std::size_t FileHeader::DataSegments() const {
    const auto bytes = static_cast<std::size_t>(length);
    // Rounds up: 257 bytes take 2 segments and 2048 take 8, while a length of 0 still counts as
    // one.
    return std::max<std::size_t>(1, (bytes + kSegmentBytes - 1) / kSegmentBytes);
}

std::optional<std::size_t> SegmentsExpected(const std::vector<std::uint8_t>& bytes,
                                            std::optional<std::size_t> promise) {
    if (!bytes.empty() && bytes[0] == kHeaderSync) return 1;
    return promise;
}

bool FirmwareRecord::AllCrcsGood() const {
    return std::all_of(segments.begin(), segments.end(), [](const Segment& s) { return s.good(); });
}

Verdict FirmwareRecord::Judge() const {
    if (!IsHeader() && !IsData()) return Verdict::damaged;
    if (broke_off || segments.empty() || !AllCrcsGood() || trailer_holds_record) {
        return Verdict::damaged;
    }
    // Tested after the CRCs, so a bad segment means damage even where no count was promised.
    if (promised == 0) return Verdict::unchecked;
    return Verdict::whole;
}

FirmwareRecord ReadFirmwareRecord(const std::vector<std::uint8_t>& bytes, int used_bits,
                                  std::optional<std::size_t> data_segments) {
    FirmwareRecord record;
    if (bytes.empty()) return record;
    record.sync = bytes[0];
    if (record.IsHeader()) {
        record.promised = 1;
    } else if (record.IsData() && data_segments) {
        record.promised = *data_segments;
    }
    // Only whole bytes can complete a segment.
    const int used = std::clamp(used_bits, 1, 8);
    // A last byte read in part is left out, so a first segment needs 259 whole bytes, sync byte
    // included.
    const std::size_t whole = bytes.size() - (used < 8 ? 1 : 0);
    std::size_t at = 1;
    while ((record.promised == 0 || record.segments.size() < record.promised) &&
           at + kSegmentOnTape <= whole) {
        const std::uint8_t* segment = bytes.data() + at;
        Segment checked;
        checked.offset = at;
        checked.computed_crc = SegmentCrc(segment, kSegmentBytes);
        checked.stored_crc =
            static_cast<std::uint16_t>((segment[kSegmentBytes] << 8) | segment[kSegmentBytes + 1]);
        record.segments.push_back(checked);
        // The fields are read only under a good CRC, so a damaged header promises nothing for the
        // data after it.
        if (record.segments.size() == 1 && record.IsHeader() && checked.good()) {
            record.header = ReadHeader(segment);
        }
        at += kSegmentOnTape;
    }

    // With 5 bytes left and 3 bits used in the last, this is 40 - 5 = 35 bits.
    const int bits = static_cast<int>(bytes.size() - at) * 8 - (8 - used);
    if (record.promised > 0 && record.segments.size() < record.promised) {
        record.broke_off = true;
        // `whole` is below `at` when only part of the sync byte arrived, and the unsigned
        // difference would wrap.
        record.partial_bytes = whole > at ? whole - at : 0;
        return record;
    }
    // What follows is trailer. With no promise to go by, a rest that is not
    // all one-bits is a segment that broke off.
    const auto unread = static_cast<std::uint8_t>(0xFF >> used);
    for (std::size_t i = at; i < bytes.size(); ++i) {
        // Unread low bits count as ones: with 3 bits used the mask is 0x1F, so a last byte of 0xE0
        // passes as 0xFF.
        const std::uint8_t seen = i + 1 == bytes.size() ? (bytes[i] | unread) : bytes[i];
        record.trailer_ones = record.trailer_ones && seen == 0xFF;
    }
    if (record.promised == 0 && (!record.trailer_ones || record.segments.empty())) {
        record.broke_off = true;
        record.partial_bytes = whole > at ? whole - at : 0;
        return record;
    }
    record.trailer_bits = std::max(bits, 0);
    record.trailer_holds_record =
        !record.trailer_ones &&
        HoldsRecord(bytes, at * 8, at * 8 + static_cast<std::size_t>(record.trailer_bits));
    // The CRC does not cover the sync byte, so it can be good though that byte was misread. The
    // record is still judged damaged, and DataPromised does not look at this header.
    if (!record.IsHeader() && !record.IsData() && record.segments.size() == 1 && record.segments[0].good() &&
        !record.trailer_holds_record && ShapedAsHeader(bytes.data() + 1)) {
        record.misread_header = ReadHeader(bytes.data() + 1);
    }
    return record;
}

FirmwareRecord FirmwareOf(const Record& record, std::optional<std::size_t> promise) {
    return ReadFirmwareRecord(record.bytes, record.UsedBitsInLastByte(), promise);
}

std::optional<std::size_t> DataPromisedBy(const Record& record) {
    if (record.bytes.empty() || record.bytes[0] != kHeaderSync) return std::nullopt;
    return FirmwareOf(record, 1).DataPromised();
}

}  // namespace voc2tzx
