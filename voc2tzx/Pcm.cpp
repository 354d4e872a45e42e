/*
 * Averages the channels of interleaved 8- or 16-bit PCM frames into one float per frame, appended
 * to what the caller's vector already holds.
 */
#include "voc2tzx/Pcm.h"

namespace voc2tzx {

void AppendMono(const std::uint8_t* bytes, std::size_t count, const PcmFormat& format,
                std::vector<float>& out) {
    const std::size_t frame = format.FrameBytes();
    // A frame of zero bytes would keep the loop from ever advancing.
    if (frame == 0) return;
    const float scale = 1.0f / static_cast<float>(format.channels);
    for (std::size_t at = 0; at + frame <= count; at += frame) {
        float sum = 0;
        for (int c = 0; c < format.channels; ++c) {
            if (format.bits == 8) {
                sum += (static_cast<float>(bytes[at + c]) - 128.0f) / 128.0f;
            } else {
                const std::size_t i = at + static_cast<std::size_t>(c) * 2;
                // Low byte first: 0x00, 0x80 gives -32768, so -1.
                const auto v = static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8));
                sum += static_cast<float>(v) / 32768.0f;
            }
        }
        out.push_back(sum * scale);
    }
}

}  // namespace voc2tzx
