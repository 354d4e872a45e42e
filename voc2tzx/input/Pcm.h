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
    bool operator==(const PcmFormat&) const = default;
};

// A piece of a recording as it is stored: whole frames, the bytes owned by
// whoever handed the piece on and valid until it hands on the next.
struct PcmPiece {
    const std::uint8_t* bytes = nullptr;
    std::size_t frames = 0;
    PcmFormat format;
    double rate = 0;
    std::size_t Bytes() const { return frames * format.FrameBytes(); }
};

// Replaces `out` with one sample per whole frame of `bytes`; the channels
// are averaged.
void ToMono(const std::uint8_t* bytes, std::size_t count, const PcmFormat& format,
            std::vector<float>& out);

// Replaces `out` with channel `channel` (from 0) of each whole frame.
void ChannelOf(const std::uint8_t* bytes, std::size_t count, const PcmFormat& format, int channel,
               std::vector<float>& out);

// Replaces `out` with what a reading of the recording takes from each whole
// frame: the mix (reading 0), the left or the right channel (1 or 2); a
// mono recording has only its mix.
void ReadingOf(const std::uint8_t* bytes, std::size_t count, const PcmFormat& format, int reading,
               std::vector<float>& out);

}  // namespace voc2tzx
