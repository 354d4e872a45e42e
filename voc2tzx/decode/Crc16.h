#pragma once
// The CRC of a CPC tape segment: CRC-16 with polynomial 0x1021, starting at
// 0xFFFF, bytes fed most significant bit first, the result inverted.

#include <array>
#include <cstddef>
#include <cstdint>

namespace voc2tzx {

// What eight steps of the bit-by-bit CRC do to each byte in the top of the
// register: one look-up per byte.
inline constexpr std::array<std::uint16_t, 256> kCrcSteps = [] {
    std::array<std::uint16_t, 256> steps{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        auto crc = static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
        }
        steps[byte] = crc;
    }
    return steps;
}();

inline std::uint16_t SegmentCrc(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcSteps[((crc >> 8) ^ data[i]) & 0xFF]);
    }
    return static_cast<std::uint16_t>(~crc);
}

}  // namespace voc2tzx
