#include "voc2tzx/signal/Readings.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace voc2tzx {
namespace {

// Frames converted at a time: small enough to stay in the cache while they
// are scanned, large enough that the history kept between them costs little.
constexpr std::size_t kChunkFrames = 1 << 16;

std::int16_t Short(const std::uint8_t* b) {
    return static_cast<std::int16_t>(b[0] | (b[1] << 8));
}

#if defined(__GNUC__)
// 16-bit samples read in place, as the bytes they are stored in.
using StoredShort [[gnu::may_alias]] = std::int16_t;
#endif

// One channel's bytes of `n` frames of 8-bit stereo.
void ChannelBytes(const std::uint8_t* frames, std::size_t n, int channel, std::uint8_t* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Each frame a 16-bit lane: the channel's byte kept, and 16 lanes packed into 16 bytes.
    const __m128i low = _mm_set1_epi16(0x00FF);
    const auto take = [&](__m128i v) { return channel == 0 ? _mm_and_si128(v, low) : _mm_srli_epi16(v, 8); };
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(take(a), take(b)));
    }
#endif
    const auto offset = static_cast<std::size_t>(channel);
    for (; i < n; ++i) out[i] = frames[2 * i + offset];
}

// The sum of both channels of `n` frames of 16-bit stereo.
void ChannelSums(const std::uint8_t* frames, std::size_t n, std::int32_t* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // A frame is a 32-bit lane of two 16-bit values; multiplied by one each
    // and added in pairs, it gives their sum exactly.
    const __m128i ones = _mm_set1_epi16(1);
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_madd_epi16(v, ones));
    }
#endif
    for (; i < n; ++i) out[i] = Short(frames + 4 * i) + Short(frames + 4 * i + 2);
}

// One channel's values of `n` frames of 16-bit stereo.
void ChannelShorts(const std::uint8_t* frames, std::size_t n, int channel, std::int16_t* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // The channel's value moved to the top of its frame's 32-bit lane, down
    // again with its sign, and the lanes packed (no value saturates).
    const auto take = [channel](__m128i v) {
        return _mm_srai_epi32(channel == 0 ? _mm_slli_epi32(v, 16) : v, 16);
    };
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 4 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 4 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(take(a), take(b)));
    }
#endif
    const auto offset = static_cast<std::size_t>(channel) * 2;
    for (; i < n; ++i) out[i] = Short(frames + 4 * i + offset);
}

}  // namespace

void Readings::FeedFloats(EdgeDetector& edges, const PcmPiece& piece, int reading) {
    ReadingOf(piece.bytes, piece.Bytes(), piece.format, reading, floats_);
    edges.Feed(floats_, piece.rate);
}

void Readings::Feed(EdgeDetector& edges, const PcmPiece& piece, int reading) {
    const PcmFormat& f = piece.format;
    if (reference_ || (f.bits != 8 && f.bits != 16) || f.channels < 1 || f.channels > 2) {
        FeedFloats(edges, piece, reading);
        return;
    }
    const bool mono = f.channels == 1;
    if (mono && f.bits == 8) {
        edges.Feed(piece.bytes, piece.frames, piece.rate);
        return;
    }
#if defined(__GNUC__)
    if (mono && std::endian::native == std::endian::little &&
        reinterpret_cast<std::uintptr_t>(piece.bytes) % alignof(std::int16_t) == 0) {
        edges.Feed(reinterpret_cast<const StoredShort*>(piece.bytes), piece.frames, piece.rate, 32768);
        return;
    }
#endif
    const std::size_t frame = f.FrameBytes();
    for (std::size_t at = 0; at < piece.frames; at += kChunkFrames) {
        const std::size_t n = std::min(kChunkFrames, piece.frames - at);
        const std::uint8_t* b = piece.bytes + at * frame;
        if (f.bits == 16 && !mono && reading == 0) {
            // Two 16-bit channels sum beyond 16 bits.
            sums_.resize(n);
            ChannelSums(b, n, sums_.data());
            edges.Feed(sums_.data(), n, piece.rate, 65536);
            continue;
        }
        if (f.bits == 8 && reading != 0) {
            // One channel of 8-bit stereo: scanned as the bytes it is stored
            // in, which takes half the vectors of 16-bit values.
            channel_bytes_.resize(n);
            ChannelBytes(b, n, reading - 1, channel_bytes_.data());
            edges.Feed(channel_bytes_.data(), n, piece.rate);
            continue;
        }
        shorts_.resize(n);
        int scale = 32768;
        if (f.bits == 16 && !mono) {
            ChannelShorts(b, n, reading - 1, shorts_.data());
        } else if (f.bits == 16) {
            for (std::size_t i = 0; i < n; ++i) shorts_[i] = Short(b + 2 * i);
        } else {
            scale = 256;
            for (std::size_t i = 0; i < n; ++i) shorts_[i] = static_cast<std::int16_t>(b[2 * i] + b[2 * i + 1] - 256);
        }
        edges.Feed(shorts_.data(), n, piece.rate, scale);
    }
}

}  // namespace voc2tzx
