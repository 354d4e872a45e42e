#pragma once
// What a record's bytes mean when the CPC firmware wrote them: a sync byte,
// segments of 256 bytes each followed by its CRC, and a trailer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace voc2tzx {

inline constexpr std::uint8_t kHeaderSync = 0x2C;
inline constexpr std::uint8_t kDataSync = 0x16;
inline constexpr std::size_t kSegmentBytes = 256;

struct Segment {
    std::uint16_t stored_crc = 0;
    std::uint16_t computed_crc = 0;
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
};

struct FirmwareRecord {
    std::uint8_t sync = 0;
    std::vector<Segment> segments;
    std::size_t partial_bytes = 0;  // bytes of a segment that broke off
    bool trailer_whole = false;
    std::optional<FileHeader> header;  // for a header record with a good CRC

    bool IsHeader() const { return sync == kHeaderSync; }
    bool IsData() const { return sync == kDataSync; }
    bool AllCrcsGood() const;
    bool Complete() const { return partial_bytes == 0 && !segments.empty(); }
};

// `used_bits` of the last byte were read; the rest of it is not judged.
FirmwareRecord ReadFirmwareRecord(const std::vector<std::uint8_t>& bytes, int used_bits = 8);

}  // namespace voc2tzx
