#pragma once
// Turning interleaved PCM frames into mono samples between -1 and 1.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace voc2tzx {

struct PcmFormat {
    int bits = 8;  // 8: unsigned, 16: signed little-endian
    int channels = 1;
    std::size_t FrameBytes() const { return static_cast<std::size_t>(bits / 8 * channels); }
};

// Replaces `out` with one sample per whole frame of `bytes`; the channels
// are averaged.
void ToMono(const std::uint8_t* bytes, std::size_t count, const PcmFormat& format,
            std::vector<float>& out);

// Replaces `out` with channel `channel` (from 0) of each whole frame.
void ChannelOf(const std::uint8_t* bytes, std::size_t count, const PcmFormat& format, int channel,
               std::vector<float>& out);

}  // namespace voc2tzx
