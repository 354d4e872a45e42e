/*
 * Converts unsigned 8-bit and signed little-endian 16-bit frames to floats from -1 to just below
 * 1, dividing by half the range. ReadingOf chooses between the average of the channels in ToMono
 * and a single channel in ChannelOf. Bytes after the last whole frame are ignored, and the output
 * vector is resized to the frame count, so one vector can serve piece after piece.
 */
#include "voc2tzx/input/Pcm.h"

namespace voc2tzx {

void ToMono(const std::uint8_t* bytes, std::size_t count, const PcmFormat& format,
            std::vector<float>& out) {
    const std::size_t frame = format.FrameBytes();
    // A frame size of 0 yields no samples instead of a division by zero; 7 bytes of 4-byte frames
    // yield one.
    const std::size_t frames = frame == 0 ? 0 : count / frame;
    // Resizing to the size of the last piece fills nothing.
    out.resize(frames);
    const std::size_t first = 0;
    // Mono needs no mixing: a loop the compiler can vectorise.
    if (format.channels == 1 && format.bits == 8) {
        float* to = out.data() + first;
        for (std::size_t i = 0; i < frames; ++i) {
            // Silence is stored as 128: 0 becomes -1, 128 becomes 0 and 255 becomes 0.9921875.
            to[i] = (static_cast<float>(bytes[i]) - 128.0f) * (1.0f / 128.0f);
        }
        return;
    }
    if (format.channels == 1 && format.bits == 16) {
        float* to = out.data() + first;
        for (std::size_t i = 0; i < frames; ++i) {
            // The cast restores the sign: bytes 00 80 make 0x8000, which is -32768 and so -1.
            const auto v = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            to[i] = static_cast<float>(v) * (1.0f / 32768.0f);
        }
        return;
    }
    // Averaging keeps the mix in range: 0.5 and -0.25 give 0.125.
    const float scale = 1.0f / static_cast<float>(format.channels);
    for (std::size_t f = 0, at = 0; f < frames; ++f, at += frame) {
        float sum = 0;
        for (int c = 0; c < format.channels; ++c) {
            if (format.bits == 8) {
                sum += (static_cast<float>(bytes[at + c]) - 128.0f) / 128.0f;
            } else {
                const std::size_t i = at + static_cast<std::size_t>(c) * 2;
                const auto v = static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8));
                sum += static_cast<float>(v) / 32768.0f;
            }
        }
        out[f] = sum * scale;
    }
}

void ChannelOf(const std::uint8_t* bytes, std::size_t count, const PcmFormat& format, int channel,
               std::vector<float>& out) {
    const std::size_t frame = format.FrameBytes();
    const std::size_t frames = frame == 0 ? 0 : count / frame;
    out.resize(frames);
    // Byte offset within a frame: channel 1 of 16-bit frames starts at 2. `channel` must be below
    // the channel count, or the last frame would be read past its end.
    const std::size_t at = static_cast<std::size_t>(channel) * static_cast<std::size_t>(format.bits / 8);
    for (std::size_t f = 0; f < frames; ++f) {
        const std::uint8_t* b = bytes + f * frame + at;
        out[f] = format.bits == 8 ? (static_cast<float>(b[0]) - 128.0f) * (1.0f / 128.0f)
                                  : static_cast<float>(static_cast<std::int16_t>(b[0] | (b[1] << 8))) *
                                        (1.0f / 32768.0f);
    }
}

void ReadingOf(const std::uint8_t* bytes, std::size_t count, const PcmFormat& format, int reading,
               std::vector<float>& out) {
    if (reading == 0 || format.channels < 2) {
        ToMono(bytes, count, format, out);
    } else {
        // Readings count channels from 1 and ChannelOf from 0, so reading 2 takes channel 1.
        ChannelOf(bytes, count, format, reading - 1, out);
    }
}

}  // namespace voc2tzx
