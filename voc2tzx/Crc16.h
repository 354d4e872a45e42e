#pragma once
// The CRC of a CPC tape segment: CRC-16 with polynomial 0x1021, starting at
// 0xFFFF, bytes fed most significant bit first, the result inverted.

#include <cstddef>
#include <cstdint>

namespace voc2tzx {

inline std::uint16_t SegmentCrc(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return static_cast<std::uint16_t>(~crc);
}

}  // namespace voc2tzx
