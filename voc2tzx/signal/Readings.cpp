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

std::int16_t Short(const std::uint8_t* b) { return static_cast<std::int16_t>(b[0] | (b[1] << 8)); }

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
    const auto take = [&](__m128i v) {
        return channel == 0 ? _mm_and_si128(v, low) : _mm_srli_epi16(v, 8);
    };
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

void Readings::FeedFloats(SampleFeed& edges, const PcmPiece& piece, int reading) {
    ReadingOf(piece.bytes, piece.Bytes(), piece.format, reading, floats_);
    edges.Feed(floats_, piece.rate);
}

bool Readings::Stored(const PcmPiece& piece) const {
    const PcmFormat& f = piece.format;
    return !reference_ && (f.bits == 8 || f.bits == 16) && f.channels >= 1 && f.channels <= 2;
}

void Readings::Feed(SampleFeed& edges, const PcmPiece& piece, int reading, Values* keep) {
    if (keep != nullptr) keep->held = false;
    if (!Stored(piece)) {
        FeedFloats(edges, piece, reading);
        return;
    }
    const PcmFormat& f = piece.format;
    const bool mono = f.channels == 1;
    if (mono && f.bits == 8) {
        edges.Feed(piece.bytes, piece.frames, piece.rate);
        return;
    }
#if defined(__GNUC__)
    if (mono && std::endian::native == std::endian::little &&
        reinterpret_cast<std::uintptr_t>(piece.bytes) % alignof(std::int16_t) == 0) {
        edges.Feed(reinterpret_cast<const StoredShort*>(piece.bytes), piece.frames, piece.rate,
                   32768);
        return;
    }
#endif
    if (keep != nullptr) {
        WorkOut(piece.bytes, piece.frames, piece.format, reading, *keep);
        keep->held = true;
        FeedValues(edges, piece.frames, piece, reading, *keep);
        return;
    }
    const std::size_t frame = f.FrameBytes();
    for (std::size_t at = 0; at < piece.frames; at += kChunkFrames) {
        const std::size_t n = std::min(kChunkFrames, piece.frames - at);
        WorkOut(piece.bytes + at * frame, n, f, reading, values_);
        FeedValues(edges, n, piece, reading, values_);
    }
}

void Readings::FeedKept(SampleFeed& edges, const PcmPiece& piece, int reading,
                        const Values& kept) {
    if (kept.held) {
        FeedValues(edges, piece.frames, piece, reading, kept);
    } else {
        Feed(edges, piece, reading, nullptr);
    }
}

// Two 16-bit channels sum beyond 16 bits, so the mix of 16-bit stereo is
// worked out as sums; one channel of 8-bit stereo as the bytes it is
// stored in, which takes half the vectors of 16-bit values; every other
// reading as 16-bit values.
void Readings::WorkOut(const std::uint8_t* b, std::size_t n, const PcmFormat& f, int reading,
                       Values& into) {
    const bool mono = f.channels == 1;
    if (f.bits == 16 && !mono && reading == 0) {
        into.sums.resize(n);
        ChannelSums(b, n, into.sums.data());
    } else if (f.bits == 8 && reading != 0) {
        into.bytes.resize(n);
        ChannelBytes(b, n, reading - 1, into.bytes.data());
    } else if (f.bits == 16 && !mono) {
        into.shorts.resize(n);
        ChannelShorts(b, n, reading - 1, into.shorts.data());
    } else if (f.bits == 16) {
        into.shorts.resize(n);
        for (std::size_t i = 0; i < n; ++i) into.shorts[i] = Short(b + 2 * i);
    } else {
        into.shorts.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            into.shorts[i] = static_cast<std::int16_t>(b[2 * i] + b[2 * i + 1] - 256);
    }
}

void Readings::FeedValues(SampleFeed& edges, std::size_t n, const PcmPiece& piece, int reading,
                          const Values& values) {
    const PcmFormat& f = piece.format;
    const bool mono = f.channels == 1;
    if (f.bits == 16 && !mono && reading == 0) {
        edges.Feed(values.sums.data(), n, piece.rate, 65536);
    } else if (f.bits == 8 && reading != 0) {
        edges.Feed(values.bytes.data(), n, piece.rate);
    } else {
        edges.Feed(values.shorts.data(), n, piece.rate, f.bits == 16 ? 32768 : 256);
    }
}

}  // namespace voc2tzx
