#pragma once
// The samples the edge detector scans, and what it asks of a block of
// them: floats as the reference; 8-bit samples, and signed values standing
// for v / scale, as stored. For stored values a block's levels and the
// samples beyond a threshold come in integers, with SSE2 where there is
// one; every value stands for exactly the float the reference would see.
// Only signal/ includes this.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "voc2tzx/signal/Avx2Clone.h"
#include "voc2tzx/signal/EdgeScan.h"

namespace voc2tzx::stored {

constexpr std::size_t kBlock = LevelTracker::kBlock;

// The integer bounds of a block's search, for values v that stand for
// v / scale: below when v < low, above when v > high. Exact in floats: a
// float times a power of two is exact, and the whole part of a float is a
// float again (a float that large is a whole number already).
struct IntegerBounds {
    std::int64_t low, high;
    // Far beyond any sample either way; keeps the conversion defined. By
    // truncation and a step, not std::floor: without SSE4.1 that is slow.
    static float Clamp(float v) { return std::clamp(v, -1e12f, 1e12f); }
    // The step by the comparison's value, not a branch: which way the
    // zero line rounds is as good as random from block to block.
    static std::int64_t Floor(float v) {
        const auto t = static_cast<std::int64_t>(Clamp(v));
        return t - static_cast<std::int64_t>(static_cast<float>(t) > v);
    }
    static std::int64_t Ceil(float v) {
        const auto t = static_cast<std::int64_t>(Clamp(v));
        return t + static_cast<std::int64_t>(static_cast<float>(t) < v);
    }
    static IntegerBounds Thresholds(float low, float high, int scale) {
        const auto s = static_cast<float>(scale);
        return {Ceil(low * s), Floor(high * s)};
    }
    // Where the walk back from an edge stops: at a sample on the zero line
    // or beyond it, below (v <= dc) for a rise, above (v >= dc) for a fall.
    static IntegerBounds ZeroLine(float dc, int scale) {
        const float line = dc * static_cast<float>(scale);
        return {Floor(line) + 1, Ceil(line) - 1};
    }
};

// Which stored values a comparison with a bound picks: where the bound
// lies beyond every value, all of them or none (`fixed`), else those that
// the comparison with `edge` picks.
struct Pick {
    bool compare;
    std::uint32_t fixed;
    std::int32_t edge;
    static constexpr Pick None() { return {false, 0, 0}; }
    static constexpr Pick All() { return {false, ~std::uint32_t{0}, 0}; }
    static constexpr Pick By(std::int64_t edge) { return {true, 0, static_cast<std::int32_t>(edge)}; }
};

// A block's Thresholds and ZeroLine at once.
struct BlockBounds {
    IntegerBounds thresholds, line;
    static BlockBounds Of(const LevelTracker::Thresholds& t, int scale) {
#if defined(__SSE2__)
        // Four ceilings in the lanes of one register, a floor as minus the
        // ceiling of minus. Clamped within 2^30, where a float's whole part
        // is a 32-bit integer: still far beyond any sample.
        constexpr float kFar = 1073741824.0f;
        __m128 v = _mm_mul_ps(_mm_setr_ps(t.low, -t.high, t.dc, -t.dc), _mm_set1_ps(static_cast<float>(scale)));
        v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-kFar)), _mm_set1_ps(kFar));
        const __m128i whole = _mm_cvttps_epi32(v);
        const __m128i ceiling = _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(whole), v)));
        const std::int64_t low = _mm_cvtsi128_si32(ceiling);
        const std::int64_t minus_high = _mm_cvtsi128_si32(_mm_shuffle_epi32(ceiling, 1));
        const std::int64_t line = _mm_cvtsi128_si32(_mm_shuffle_epi32(ceiling, 2));
        const std::int64_t minus_line = _mm_cvtsi128_si32(_mm_shuffle_epi32(ceiling, 3));
        return {{low, -minus_high}, {1 - minus_line, line - 1}};
#else
        return {IntegerBounds::Thresholds(t.low, t.high, scale), IntegerBounds::ZeroLine(t.dc, scale)};
#endif
    }
};

// Floats, as the reference and for filtered samples.
struct FloatPiece {
    const float* x;
    float At(std::size_t i) const { return x[i]; }
};

// 8-bit unsigned samples, read as ToMono reads them.
struct BytePiece {
#if defined(__SSE2__)
    // A byte in every lane: by a multiply and a shuffle, where SSE2's own
    // way takes several unpacks.
    static __m128i Broadcast(std::uint32_t byte) {
        return _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(byte * 0x01010101u)), 0);
    }
#endif
    const std::uint8_t* x;
    static constexpr int kScale = 128;
    int scale() const { return kScale; }
    // Every byte's value, looked up: one load where the sum takes three.
    static constexpr std::array<float, 256> kValues = [] {
        std::array<float, 256> values{};
        for (unsigned b = 0; b < 256; ++b) values[b] = (static_cast<float>(b) - 128.0f) * (1.0f / 128.0f);
        return values;
    }();
    float At(std::size_t i) const { return kValues[x[i]]; }
    static float Value(unsigned b) { return kValues[b & 0xFF]; }

    LevelTracker::BlockLevels Levels(std::size_t start) const {
        const std::uint8_t* b = x + start;
        unsigned sum = 0, lowest = 255, highest = 0;
#if defined(__SSE2__)
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16));
        const __m128i sums = _mm_add_epi64(_mm_sad_epu8(v0, _mm_setzero_si128()), _mm_sad_epu8(v1, _mm_setzero_si128()));
        sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums)) + static_cast<unsigned>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        // The lowest and the highest in one register, the highest as its
        // complement (255 - b), so that one run of minimums finds both:
        // the lows in the first 8 bytes, the complements in the last 8.
        const __m128i lows = _mm_min_epu8(v0, v1);
        const __m128i flipped = _mm_xor_si128(_mm_max_epu8(v0, v1), _mm_set1_epi8(-1));
        __m128i m = _mm_min_epu8(_mm_unpacklo_epi64(lows, flipped), _mm_unpackhi_epi64(lows, flipped));
        m = _mm_min_epu8(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
        // Within each 32-bit lane; the bytes shifted in are not looked at.
        m = _mm_min_epu8(m, _mm_srli_epi32(m, 16));
        m = _mm_min_epu8(m, _mm_srli_epi16(m, 8));
        lowest = static_cast<unsigned>(_mm_cvtsi128_si32(m)) & 0xFF;
        highest = 255 - (static_cast<unsigned>(_mm_extract_epi16(m, 4)) & 0xFF);
#else
        for (std::size_t i = 0; i < kBlock; ++i) {
            sum += b[i];
            lowest = std::min<unsigned>(lowest, b[i]);
            highest = std::max<unsigned>(highest, b[i]);
        }
#endif
        const int centred = static_cast<int>(sum) - 128 * static_cast<int>(kBlock);
        return {static_cast<double>(centred) * (1.0 / kScale) / static_cast<double>(kBlock), Value(highest),
                Value(lowest)};
    }

    // The samples below `bound` (v < bound): in stored values b <= bound + 127.
    static Pick PickBelow(std::int64_t bound) {
        const std::int64_t most = bound + 127;
        if (most < 0) return Pick::None();
        if (most >= 255) return Pick::All();
        return Pick::By(most);
    }
    std::uint32_t Below(std::size_t start, std::int64_t bound) const {
        const Pick pick = PickBelow(bound);
        return pick.compare ? Beyond<false>(start, static_cast<std::uint32_t>(pick.edge)) : pick.fixed;
    }

    // The samples above `bound` (v > bound): in stored values b >= bound + 129.
    static Pick PickAbove(std::int64_t bound) {
        const std::int64_t least = bound + 129;
        if (least > 255) return Pick::None();
        if (least <= 0) return Pick::All();
        return Pick::By(least);
    }
    std::uint32_t Above(std::size_t start, std::int64_t bound) const {
        const Pick pick = PickAbove(bound);
        return pick.compare ? Beyond<true>(start, static_cast<std::uint32_t>(pick.edge)) : pick.fixed;
    }

private:
    // A bit for each stored byte at or above `edge`, or at or below it: a
    // byte equals its own maximum (minimum) with the edge where it is.
    template <bool kAbove>
    std::uint32_t Beyond(std::size_t start, std::uint32_t edge) const {
        const std::uint8_t* b = x + start;
#if defined(__SSE2__)
        const __m128i t = Broadcast(edge);
        const auto beyond = [&t](__m128i v) {
            const __m128i bound = kAbove ? _mm_max_epu8(v, t) : _mm_min_epu8(v, t);
            return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bound, v)));
        };
        return beyond(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b))) |
               (beyond(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16))) << 16);
#else
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < kBlock; ++i) {
            bits |= static_cast<std::uint32_t>(kAbove ? b[i] >= edge : b[i] <= edge) << i;
        }
        return bits;
#endif
    }
};

// Signed values standing for v / scale: 16-bit samples, 8-bit samples or
// the sum of two channels (int16), the sum of two 16-bit channels (int32).
template <typename T>
struct IntPiece {
    const T* x;
    int scale_;
    int scale() const { return scale_; }
    float Value(T v) const { return static_cast<float>(v) * (1.0f / static_cast<float>(scale_)); }
    float At(std::size_t i) const { return Value(x[i]); }

    static constexpr bool kVector =
#if defined(__SSE2__)
        sizeof(T) == 2;
#else
        false;
#endif
    static constexpr bool kWideVector =
#if defined(__SSE2__)
        sizeof(T) == 4;
#else
        false;
#endif

    LevelTracker::BlockLevels Levels(std::size_t start) const {
        const T* v = x + start;
        std::int64_t sum = 0;
        T lowest = std::numeric_limits<T>::max(), highest = std::numeric_limits<T>::min();
#if defined(__SSE2__)
        if constexpr (kVector) {
            __m128i sums = _mm_setzero_si128();
            __m128i lows = _mm_set1_epi16(std::numeric_limits<std::int16_t>::max());
            __m128i highs = _mm_set1_epi16(std::numeric_limits<std::int16_t>::min());
            for (std::size_t i = 0; i < kBlock; i += 8) {
                const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
                sums = _mm_add_epi32(sums, _mm_madd_epi16(w, _mm_set1_epi16(1)));
                lows = _mm_min_epi16(lows, w);
                highs = _mm_max_epi16(highs, w);
            }
            sums = _mm_add_epi32(sums, _mm_srli_si128(sums, 8));
            sums = _mm_add_epi32(sums, _mm_srli_si128(sums, 4));
            sum = _mm_cvtsi128_si32(sums);
            lows = _mm_min_epi16(lows, _mm_srli_si128(lows, 8));
            highs = _mm_max_epi16(highs, _mm_srli_si128(highs, 8));
            lows = _mm_min_epi16(lows, _mm_srli_si128(lows, 4));
            highs = _mm_max_epi16(highs, _mm_srli_si128(highs, 4));
            lows = _mm_min_epi16(lows, _mm_srli_si128(lows, 2));
            highs = _mm_max_epi16(highs, _mm_srli_si128(highs, 2));
            lowest = static_cast<T>(static_cast<std::int16_t>(_mm_cvtsi128_si32(lows)));
            highest = static_cast<T>(static_cast<std::int16_t>(_mm_cvtsi128_si32(highs)));
        } else if constexpr (kWideVector) {
            // Lanes of at most kBlock / 4 * 65536: no overflow. SSE2 has no
            // minimum of 32-bit lanes, but these values, sums of two 16-bit
            // samples, are floats exactly, and floats have one.
            __m128i sums = _mm_setzero_si128();
            __m128 lows = _mm_set1_ps(std::numeric_limits<float>::infinity());
            __m128 highs = _mm_set1_ps(-std::numeric_limits<float>::infinity());
            for (std::size_t i = 0; i < kBlock; i += 4) {
                const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
                sums = _mm_add_epi32(sums, w);
                const __m128 f = _mm_cvtepi32_ps(w);
                lows = _mm_min_ps(lows, f);
                highs = _mm_max_ps(highs, f);
            }
            sums = _mm_add_epi32(sums, _mm_srli_si128(sums, 8));
            sums = _mm_add_epi32(sums, _mm_srli_si128(sums, 4));
            sum = _mm_cvtsi128_si32(sums);
            lows = _mm_min_ps(lows, _mm_movehl_ps(lows, lows));
            highs = _mm_max_ps(highs, _mm_movehl_ps(highs, highs));
            lows = _mm_min_ss(lows, _mm_shuffle_ps(lows, lows, 1));
            highs = _mm_max_ss(highs, _mm_shuffle_ps(highs, highs, 1));
            lowest = static_cast<T>(_mm_cvtss_f32(lows));
            highest = static_cast<T>(_mm_cvtss_f32(highs));
        } else
#endif
        {
            for (std::size_t i = 0; i < kBlock; ++i) {
                sum += v[i];
                lowest = std::min(lowest, v[i]);
                highest = std::max(highest, v[i]);
            }
        }
        return {static_cast<double>(sum) * (1.0 / scale_) / static_cast<double>(kBlock), Value(highest),
                Value(lowest)};
    }

    // The samples below `bound` (v < bound).
    static Pick PickBelow(std::int64_t bound) {
        if (bound <= std::numeric_limits<T>::min()) return Pick::None();
        if (bound > std::numeric_limits<T>::max()) return Pick::All();
        return Pick::By(bound);
    }
    std::uint32_t Below(std::size_t start, std::int64_t bound) const {
        const Pick pick = PickBelow(bound);
        return pick.compare ? Beyond<false>(start, static_cast<T>(pick.edge)) : pick.fixed;
    }

    // The samples above `bound` (v > bound).
    static Pick PickAbove(std::int64_t bound) {
        if (bound >= std::numeric_limits<T>::max()) return Pick::None();
        if (bound < std::numeric_limits<T>::min()) return Pick::All();
        return Pick::By(bound);
    }
    std::uint32_t Above(std::size_t start, std::int64_t bound) const {
        const Pick pick = PickAbove(bound);
        return pick.compare ? Beyond<true>(start, static_cast<T>(pick.edge)) : pick.fixed;
    }

private:
    // A bit for each sample above `bound`, or below it.
    template <bool kAbove>
    std::uint32_t Beyond(std::size_t start, T bound) const {
        const T* v = x + start;
#if defined(__SSE2__)
        if constexpr (kVector) {
            const __m128i t = _mm_set1_epi16(bound);
            const auto beyond = [&t](__m128i w) { return kAbove ? _mm_cmpgt_epi16(w, t) : _mm_cmplt_epi16(w, t); };
            std::uint32_t bits = 0;
            for (std::size_t i = 0; i < kBlock; i += 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i + 8));
                bits |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(beyond(a), beyond(b)))) << i;
            }
            return bits;
        } else if constexpr (kWideVector) {
            // The comparisons' all-ones and zeros packed to bytes (packing
            // saturates, so they stay as they are), 16 samples a mask.
            const __m128i t = _mm_set1_epi32(bound);
            const auto beyond = [&](std::size_t i) {
                const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
                return kAbove ? _mm_cmpgt_epi32(w, t) : _mm_cmplt_epi32(w, t);
            };
            std::uint32_t bits = 0;
            for (std::size_t i = 0; i < kBlock; i += 16) {
                const __m128i low = _mm_packs_epi32(beyond(i), beyond(i + 4));
                const __m128i high = _mm_packs_epi32(beyond(i + 8), beyond(i + 12));
                bits |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high))) << i;
            }
            return bits;
        }
#endif
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < kBlock; ++i) {
            bits |= static_cast<std::uint32_t>(kAbove ? v[i] > bound : v[i] < bound) << i;
        }
        return bits;
    }
};

// The levels of a group of blocks, field by field.
struct GroupLevels {
    static constexpr std::size_t kMostBlocks = 256;
    double mean[kMostBlocks];
    float highest[kMostBlocks];
    float lowest[kMostBlocks];
};

#if VOC2TZX_AVX2_BITS
// SetBits in AVX2 (StoredBlocksAvx2.cpp), the same bits by wider compares.
bool HaveAvx2();
void SetBitsAvx2(const BytePiece& piece, std::size_t start, BlockThresholds* blocks,
                 std::size_t count);
void SetBitsAvx2(const IntPiece<std::int16_t>& piece, std::size_t start, BlockThresholds* blocks,
                 std::size_t count);
void SetBitsAvx2(const IntPiece<std::int32_t>& piece, std::size_t start, BlockThresholds* blocks,
                 std::size_t count);
// LevelsOf in AVX2, eight blocks at a time: how many blocks it did (the
// rest are left to Levels).
std::size_t LevelsAvx2(const BytePiece& piece, std::size_t start, std::size_t count, GroupLevels& out);
std::size_t LevelsAvx2(const IntPiece<std::int16_t>& piece, std::size_t start, std::size_t count, GroupLevels& out);
inline std::size_t LevelsAvx2(const IntPiece<std::int32_t>&, std::size_t, std::size_t, GroupLevels&) { return 0; }
#endif

// The levels of `count` blocks in a row from sample `start`, each as Levels
// gives it: with AVX2 where the processor has it, the horizontal sums and
// extremes of eight blocks worked out together.
template <typename Piece>
void LevelsOf(const Piece& piece, std::size_t start, std::size_t count, GroupLevels& out) {
    std::size_t b = 0;
#if VOC2TZX_AVX2_BITS
    if (HaveAvx2()) b = LevelsAvx2(piece, start, count, out);
#endif
    for (; b < count; ++b) {
        const LevelTracker::BlockLevels levels = piece.Levels(start + b * kBlock);
        out.mean[b] = levels.mean;
        out.highest[b] = levels.highest;
        out.lowest[b] = levels.lowest;
    }
}

// A block's samples beyond its thresholds, and where they have any, those
// where a walk back from an edge stops (see BlockThresholds); field by
// field into place.
template <typename Piece>
void SetBlockBits(const Piece& piece, std::size_t at, BlockThresholds& bits) {
    const BlockBounds bounds = BlockBounds::Of(bits.t, piece.scale());
    bits.below = piece.Below(at, bounds.thresholds.low);
    bits.above = piece.Above(at, bounds.thresholds.high);
    bits.bits = true;
    if (bits.below | bits.above) {
        bits.stops[0] = piece.Above(at, bounds.line.high);
        // Off the whole numbers, the samples at or below the line are
        // those not at or above it.
        bits.stops[1] = bounds.line.low - bounds.line.high == 1 ? ~bits.stops[0] : piece.Below(at, bounds.line.low);
    }
}

// SetBlockBits for `count` blocks in a row from sample `start`: with AVX2
// where the processor has it (a block of 8-bit samples is one register).
template <typename Piece>
void SetBits(const Piece& piece, std::size_t start, BlockThresholds* blocks, std::size_t count) {
#if VOC2TZX_AVX2_BITS
    if (HaveAvx2()) {
        SetBitsAvx2(piece, start, blocks, count);
        return;
    }
#endif
    for (std::size_t b = 0; b < count; ++b) SetBlockBits(piece, start + b * kBlock, blocks[b]);
}

}  // namespace voc2tzx::stored
