#pragma once
// What a record's bytes mean when the CPC firmware wrote them: a sync byte,
// segments of 256 bytes each followed by its CRC, and a trailer. A record is
// whole when every segment its header promised arrived with a good CRC;
// whatever follows the last of them is trailer, of any length.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "voc2tzx/decode/Record.h"

namespace voc2tzx {

inline constexpr std::uint8_t kHeaderSync = 0x2C;
inline constexpr std::uint8_t kDataSync = 0x16;
inline constexpr std::size_t kSegmentBytes = 256;
// A segment and its CRC as they lie on the tape.
inline constexpr std::size_t kSegmentOnTape = kSegmentBytes + 2;
// A run of one-bits this long in a trailer, then a zero-bit, is a leader and
// its sync: a trailer of 32 bytes of ones is not.
inline constexpr int kLeastLeaderBitsInTrailer = 320;

// A header's or data's sync byte: a record that begins with neither is no
// firmware record but a loader's own.
constexpr bool IsFirmwareSync(std::uint8_t byte) { return byte == kHeaderSync || byte == kDataSync; }

// Whether a segment's bytes have a firmware header's shape: a name of
// printable characters ended by zeros, a block number, a known file type
// and a block length of at most 2,048 bytes (writers differ in the flags).
bool ShapedAsHeader(const std::uint8_t* content);

// How many segments a record whose bytes begin so holds, where `promise` is
// what the header before it promised: a header one, any other the promise.
std::optional<std::size_t> SegmentsExpected(const std::vector<std::uint8_t>& bytes,
                                            std::optional<std::size_t> promise);

struct Segment {
    std::uint16_t stored_crc = 0;
    std::uint16_t computed_crc = 0;
    std::size_t offset = 0;  // of its first byte in the record
    bool good() const { return stored_crc == computed_crc; }
};

struct FileHeader {
    std::string name;
    int block = 0;
    bool last = false;
    int type = 0;
    int length = 0;
    int load = 0;
    bool first = false;
    int logical_length = 0;
    int entry = 0;

    std::string TypeName() const;
    // How many segments this block's data record holds.
    std::size_t DataSegments() const;
};

enum class Verdict {
    whole,     // every promised segment, each with a good CRC
    damaged,   // a segment missing, cut short or with a bad CRC, no known sync byte,
               // or another record in the trailer
    unchecked  // data with good CRCs, but no header told how many segments to expect
};

struct FirmwareRecord {
    std::uint8_t sync = 0;
    std::size_t promised = 0;        // segments expected; 0: not known
    std::vector<Segment> segments;   // those that arrived whole
    bool broke_off = false;          // the bits ended inside a segment
    std::size_t partial_bytes = 0;   // bytes of that segment that arrived
    int trailer_bits = 0;            // after the last segment
    bool trailer_ones = true;        // the trailer holds only one-bits
    // A leader, a sync and a sync byte in the trailer: another record read into this one.
    bool trailer_holds_record = false;
    std::optional<FileHeader> header;  // for a header record with a good CRC
    // A record of another sync byte whose one segment, its CRC good, is
    // shaped as a firmware header: a header whose sync byte was misread.
    std::optional<FileHeader> misread_header;

    bool IsHeader() const { return sync == kHeaderSync; }
    // The file header this record holds, read whole or with its sync byte
    // misread; none when it holds none.
    const FileHeader* HeaderRead() const {
        if (header) return &*header;
        return misread_header ? &*misread_header : nullptr;
    }
    bool IsData() const { return sync == kDataSync; }
    // The segments the data record after it holds: its header's block,
    // where it is a header read whole.
    std::optional<std::size_t> DataPromised() const {
        return header ? std::optional<std::size_t>(header->DataSegments()) : std::nullopt;
    }
    bool AllCrcsGood() const;
    Verdict Judge() const;
};

// `used_bits` of the last byte were read. `data_segments` is what the header
// read just before promised for a data record, if one was.
FirmwareRecord ReadFirmwareRecord(const std::vector<std::uint8_t>& bytes, int used_bits,
                                  std::optional<std::size_t> data_segments);

// What a record's bytes mean, `promise` being what the header before it promised.
FirmwareRecord FirmwareOf(const Record& record, std::optional<std::size_t> promise);
// The segments the data record after the firmware record `record` holds,
// where it is a header read whole.
std::optional<std::size_t> DataPromisedBy(const Record& record);

}  // namespace voc2tzx
