#include "voc2tzx/EdgeDetector.h"

#include <algorithm>
#include <cmath>
#include <bit>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace voc2tzx {
namespace {

// The DC and peak levels move once per block of samples, over about 20 ms,
// far longer than any pulse; within a block the threshold stands still, so
// the search for the next edge is a plain comparison per sample. Blocks of
// a few hundred samples would be cheaper, but move the edges of a tone in
// noise by a pulse: its first and last pulses would be judged by levels
// from before it began or after it ended.
constexpr std::size_t kBlock = EdgeDetector::kBlock;
constexpr double kDcSeconds = 0.020;
constexpr double kPeakSeconds = 0.020;
// Below this the signal counts as silence, whatever the hysteresis: at most
// kFloor, less where the recording's own quiet stretches are quieter, down
// to a few steps of 16-bit samples.
constexpr float kFloor = 0.004f;
constexpr float kLeastFloor = 4.0f / 32768;
// The floor's share of the quietest recent block's swing.
constexpr float kFloorOfNoise = 0.75f;
// How fast the measured quiet may rise again, per second.
constexpr double kNoiseRiseSeconds = 10.0;
// A block's extremes count for the levels at most this far beyond the peak
// so far: one loud sample (a spike) must not lift the threshold over the signal.
constexpr float kMostRise = 1.5f;
constexpr int kSpikeBlocks = 2;
// A swing must reach this share of the peak at most: half-cycles of a real
// signal fall short of the very loudest sample by noise and ripple.
constexpr double kMostHysteresis = 0.8;
// How far back from where a swing is seen its zero crossing is looked for.
constexpr std::int64_t kHistory = 2048;

// The first sample from `i` on that lies below `low` or above `high`: the
// search for the next edge, four samples at a time where the processor can.
std::size_t FirstOutside(const float* x, std::size_t i, std::size_t end, float low, float high) {
#if defined(__SSE2__)
    const __m128 below = _mm_set1_ps(low);
    const __m128 above = _mm_set1_ps(high);
    for (; i + 4 <= end; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        const int mask = _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(v, below), _mm_cmpgt_ps(v, above)));
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < end; ++i) {
        if (x[i] < low || x[i] > high) return i;
    }
    return end;
}



// The bits of a block from `i` on.
std::uint32_t From(std::uint32_t bits, std::size_t i) { return i >= 32 ? 0 : bits & (~std::uint32_t{0} << i); }
// The bits of a block before `i`.
std::uint32_t Before(std::uint32_t bits, std::size_t i) {
    return i >= 32 ? bits : bits & ((std::uint32_t{1} << i) - 1);
}

// The integer bounds of a block's search, for values v that stand for
// v / scale: below when v < low, above when v > high. Exact: a float times
// a power of two is exact.
struct IntegerBounds {
    std::int64_t low, high;
    // Far beyond any sample either way; keeps the conversion defined. By
    // truncation and a step, not std::floor: without SSE4.1 that is slow.
    static double Clamp(double v) { return std::clamp(v, -1e12, 1e12); }
    static std::int64_t Floor(double v) {
        const auto t = static_cast<std::int64_t>(Clamp(v));
        return static_cast<double>(t) > v ? t - 1 : t;
    }
    static std::int64_t Ceil(double v) {
        const auto t = static_cast<std::int64_t>(Clamp(v));
        return static_cast<double>(t) < v ? t + 1 : t;
    }
    static IntegerBounds Thresholds(float low, float high, int scale) {
        return {Ceil(static_cast<double>(low) * scale), Floor(static_cast<double>(high) * scale)};
    }
    // Where the walk back from an edge stops: at a sample on the zero line
    // or beyond it, below (v <= dc) for a rise, above (v >= dc) for a fall.
    static IntegerBounds ZeroLine(float dc, int scale) {
        const double line = static_cast<double>(dc) * scale;
        return {Floor(line) + 1, Ceil(line) - 1};
    }
};

// Floats, as the reference and for filtered samples.
struct FloatPiece {
    const float* x;
    float At(std::size_t i) const { return x[i]; }
};

// 8-bit unsigned samples, read as ToMono reads them.
struct BytePiece {
    const std::uint8_t* x;
    static constexpr int kScale = 128;
    int scale() const { return kScale; }
    float At(std::size_t i) const { return (static_cast<float>(x[i]) - 128.0f) * (1.0f / 128.0f); }
    static float Value(unsigned b) { return (static_cast<float>(b) - 128.0f) * (1.0f / 128.0f); }

    EdgeDetector::BlockLevels Levels(std::size_t start) const {
        const std::uint8_t* b = x + start;
        unsigned sum = 0, lowest = 255, highest = 0;
#if defined(__SSE2__)
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16));
        const __m128i sums = _mm_add_epi64(_mm_sad_epu8(v0, _mm_setzero_si128()), _mm_sad_epu8(v1, _mm_setzero_si128()));
        sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums)) + static_cast<unsigned>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        __m128i lows = _mm_min_epu8(v0, v1);
        __m128i highs = _mm_max_epu8(v0, v1);
        lows = _mm_min_epu8(lows, _mm_srli_si128(lows, 8));
        highs = _mm_max_epu8(highs, _mm_srli_si128(highs, 8));
        lows = _mm_min_epu8(lows, _mm_srli_si128(lows, 4));
        highs = _mm_max_epu8(highs, _mm_srli_si128(highs, 4));
        lows = _mm_min_epu8(lows, _mm_srli_si128(lows, 2));
        highs = _mm_max_epu8(highs, _mm_srli_si128(highs, 2));
        lows = _mm_min_epu8(lows, _mm_srli_si128(lows, 1));
        highs = _mm_max_epu8(highs, _mm_srli_si128(highs, 1));
        lowest = static_cast<unsigned>(_mm_cvtsi128_si32(lows)) & 0xFF;
        highest = static_cast<unsigned>(_mm_cvtsi128_si32(highs)) & 0xFF;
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

    // The samples below `bound` (v < bound).
    std::uint32_t Below(std::size_t start, std::int64_t bound) const {
        // In stored values: b <= bound + 127.
        const std::int64_t most = bound + 127;
        if (most < 0) return 0;
        if (most >= 255) return ~std::uint32_t{0};
        const std::uint8_t* b = x + start;
#if defined(__SSE2__)
        const __m128i t = _mm_set1_epi8(static_cast<char>(most));
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16));
        const auto m0 = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v0, t), v0)));
        const auto m1 = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v1, t), v1)));
        return m0 | (m1 << 16);
#else
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < kBlock; ++i) bits |= static_cast<std::uint32_t>(b[i] <= most) << i;
        return bits;
#endif
    }

    // The samples above `bound` (v > bound).
    std::uint32_t Above(std::size_t start, std::int64_t bound) const {
        // In stored values: b >= bound + 129.
        const std::int64_t least = bound + 129;
        if (least > 255) return 0;
        if (least <= 0) return ~std::uint32_t{0};
        const std::uint8_t* b = x + start;
#if defined(__SSE2__)
        const __m128i t = _mm_set1_epi8(static_cast<char>(least));
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16));
        const auto m0 = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v0, t), v0)));
        const auto m1 = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v1, t), v1)));
        return m0 | (m1 << 16);
#else
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < kBlock; ++i) bits |= static_cast<std::uint32_t>(b[i] >= least) << i;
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

#if defined(__SSE2__)
    // SSE2 has no minimum or maximum of 32-bit lanes: by compare and mask.
    static __m128i Pick(__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
#endif

    EdgeDetector::BlockLevels Levels(std::size_t start) const {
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
            // Lanes of at most kBlock / 4 * 65536: no overflow.
            __m128i sums = _mm_setzero_si128();
            __m128i lows = _mm_set1_epi32(std::numeric_limits<std::int32_t>::max());
            __m128i highs = _mm_set1_epi32(std::numeric_limits<std::int32_t>::min());
            for (std::size_t i = 0; i < kBlock; i += 4) {
                const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
                sums = _mm_add_epi32(sums, w);
                lows = Pick(_mm_cmplt_epi32(w, lows), w, lows);
                highs = Pick(_mm_cmpgt_epi32(w, highs), w, highs);
            }
            alignas(16) std::int32_t s4[4], l4[4], h4[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(s4), sums);
            _mm_store_si128(reinterpret_cast<__m128i*>(l4), lows);
            _mm_store_si128(reinterpret_cast<__m128i*>(h4), highs);
            sum = static_cast<std::int64_t>(s4[0]) + s4[1] + s4[2] + s4[3];
            lowest = std::min(std::min(l4[0], l4[1]), std::min(l4[2], l4[3]));
            highest = std::max(std::max(h4[0], h4[1]), std::max(h4[2], h4[3]));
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

    std::uint32_t Below(std::size_t start, std::int64_t bound) const {
        if (bound <= std::numeric_limits<T>::min()) return 0;
        if (bound > std::numeric_limits<T>::max()) return ~std::uint32_t{0};
        const T* v = x + start;
#if defined(__SSE2__)
        if constexpr (kVector) {
            const __m128i t = _mm_set1_epi16(static_cast<std::int16_t>(bound));
            std::uint32_t bits = 0;
            for (std::size_t i = 0; i < kBlock; i += 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i + 8));
                bits |= static_cast<std::uint32_t>(
                            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmplt_epi16(a, t), _mm_cmplt_epi16(b, t))))
                        << i;
            }
            return bits;
        } else if constexpr (kWideVector) {
            const __m128i t = _mm_set1_epi32(static_cast<std::int32_t>(bound));
            std::uint32_t bits = 0;
            for (std::size_t i = 0; i < kBlock; i += 4) {
                const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
                bits |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(w, t)))) << i;
            }
            return bits;
        }
#endif
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < kBlock; ++i) bits |= static_cast<std::uint32_t>(v[i] < bound) << i;
        return bits;
    }

    std::uint32_t Above(std::size_t start, std::int64_t bound) const {
        if (bound >= std::numeric_limits<T>::max()) return 0;
        if (bound < std::numeric_limits<T>::min()) return ~std::uint32_t{0};
        const T* v = x + start;
#if defined(__SSE2__)
        if constexpr (kVector) {
            const __m128i t = _mm_set1_epi16(static_cast<std::int16_t>(bound));
            std::uint32_t bits = 0;
            for (std::size_t i = 0; i < kBlock; i += 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i + 8));
                bits |= static_cast<std::uint32_t>(
                            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(a, t), _mm_cmpgt_epi16(b, t))))
                        << i;
            }
            return bits;
        } else if constexpr (kWideVector) {
            const __m128i t = _mm_set1_epi32(static_cast<std::int32_t>(bound));
            std::uint32_t bits = 0;
            for (std::size_t i = 0; i < kBlock; i += 4) {
                const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
                bits |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(w, t)))) << i;
            }
            return bits;
        }
#endif
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < kBlock; ++i) bits |= static_cast<std::uint32_t>(v[i] > bound) << i;
        return bits;
    }
};

}  // namespace

EdgeDetector::EdgeDetector(int diff_percent)
    : hysteresis_(std::min(diff_percent / 100.0, kMostHysteresis)) {}

void EdgeDetector::ScanLeftover() {
    if (unscanned_ == 0) return;
    piece_first_ = total_;
    ScanFloats(history_.data() + history_.size() - unscanned_, unscanned_,
               total_ - static_cast<std::int64_t>(unscanned_), FloatPiece{nullptr});
    unscanned_ = 0;
}

void EdgeDetector::SetRate(double rate) {
    // Blocks and the walk back to a zero crossing stay within one rate.
    ScanLeftover();
    rate_clock_ = TStatesAt(static_cast<double>(total_));
    rate_first_ = total_;
    floor_ = total_;
    history_.clear();
    history_first_ = total_;
    rate_ = rate;
    step_ = kTStatesPerSecond / rate;
    dc_gain_ = 1.0 - std::exp(-static_cast<double>(kBlock) / (kDcSeconds * rate));
    peak_keep_ = std::exp(-static_cast<double>(kBlock) / (kPeakSeconds * rate));
    noise_rise_ = static_cast<float>(std::exp(static_cast<double>(kBlock) / (kNoiseRiseSeconds * rate)));
}

template <typename Piece>
float EdgeDetector::At(std::int64_t k, const Piece& piece) const {
    return k >= piece_first_ ? piece.At(static_cast<std::size_t>(k - piece_first_)) : HistorySample(k);
}

template <typename Piece>
std::int64_t EdgeDetector::WalkBack(std::int64_t i, std::int64_t lowest, float dc, int level,
                                    const Piece& piece) const {
    const auto side = static_cast<float>(level);
    if (lowest > piece_first_) {
        // Nearly always: the walk stays within the piece.
        const auto in = static_cast<std::size_t>(i - piece_first_);
        std::size_t back = 0;
        const auto most = static_cast<std::size_t>(i - lowest);
        while (back < most && (piece.At(in - back - 1) - dc) * side > 0) ++back;
        return i - static_cast<std::int64_t>(back);
    }
    std::int64_t j = i;
    while (j > lowest && (At(j - 1, piece) - dc) * side > 0) --j;
    return j;
}

template <typename Piece>
void EdgeDetector::Edge(std::int64_t i, float dc, int level, const Piece& piece) {
    // Walk back to where the signal left the other side of the zero line.
    const std::int64_t lowest = std::max(std::max(floor_, i - kHistory), rate_first_);
    Place(i, WalkBack(i, lowest, dc, level, piece), dc, level, piece);
}

// Once per edge: inline where the compiler allows it.
#if defined(__GNUC__)
#define REELMATE_HOT_INLINE inline
#else
#define REELMATE_HOT_INLINE inline
#endif

template <typename Piece>
REELMATE_HOT_INLINE void EdgeDetector::Place(std::int64_t i, std::int64_t j, float dc, int level,
                                             const Piece& piece) {
    const auto side = static_cast<float>(level);
    double at = static_cast<double>(j);
    // The sample before j is known within this rate.
    if (j > rate_first_) {
        const float after = At(j, piece) - dc;
        const float before = At(j - 1, piece) - dc;
        if (before * side <= 0 && before != after) {
            at = static_cast<double>(j) - 1 + static_cast<double>(before / (before - after));
        }
    }
    double edge = TStatesAt(at);
    if (edge <= last_edge_) edge = TStatesAt(static_cast<double>(i));
    if (level_ != 0) {
        if (last_edge_ >= 0) pulses_.push_back(Pulse{edge - last_edge_, last_edge_ / kTStatesPerSecond});
        last_edge_ = edge;
    }
    level_ = level;
}

// Inline, so that a scan keeps the levels in registers from block to block.
inline EdgeDetector::Thresholds EdgeDetector::NextLevels(Levels& l, const BlockLevels& block,
                                                        std::size_t size) const {
    l.dc += (size == kBlock ? dc_gain_ : dc_gain_ * static_cast<double>(size) / kBlock) * (block.mean - l.dc);
    // After a long steady level (a deck's pause as tape2wav plays it) the
    // mean sits on one side of the signal that follows; the middle of the
    // recent highs and lows keeps the zero line within the swings at once.
    const auto mean_dc = static_cast<float>(l.dc);
    const auto keep = static_cast<float>(peak_keep_);
    l.noise = std::min(block.highest - block.lowest, l.noise * noise_rise_);
    const float floor = std::clamp(kFloorOfNoise * l.noise, kLeastFloor, kFloor);
    const float reach_so_far = kMostRise * std::max(static_cast<float>(l.peak), floor);
    // A real rise of the level lasts; a spike is over within a block or two.
    float top = block.highest, bottom = block.lowest;
    const bool over = block.highest > l.last_dc + reach_so_far || block.lowest < l.last_dc - reach_so_far;
    // A branch, not a selection: nearly every block is within the levels so
    // far, and the next block's levels need not wait for this test.
    if (over || l.blocks_over != 0) [[unlikely]] {
        l.blocks_over = over ? l.blocks_over + 1 : 0;
        if (l.blocks_over <= kSpikeBlocks) {
            top = std::min(block.highest, l.last_dc + reach_so_far);
            bottom = std::max(block.lowest, l.last_dc - reach_so_far);
        }
    }
    l.high = std::max(top, mean_dc + (l.high - mean_dc) * keep);
    l.low = std::min(bottom, mean_dc + (l.low - mean_dc) * keep);
    const float middle = (l.high + l.low) * 0.5f;
    const float reach = (l.high - l.low) * 0.125f;
    const float dc = std::min(std::max(mean_dc, middle - reach), middle + reach);
    l.last_dc = dc;
    const float loudest = std::max(top - dc, dc - bottom);
    l.peak = std::max(static_cast<double>(loudest), l.peak * peak_keep_);
    const float threshold = std::max(floor, static_cast<float>(hysteresis_ * l.peak));
    return {dc, dc - threshold, dc + threshold};
}

template <typename Piece>
void EdgeDetector::ScanFloats(const float* x, std::size_t size, std::int64_t first, const Piece& piece) {
    // The sum in double: exact for every sample that came as an integer, so
    // that stored samples give the very same levels.
    double sum = 0;
    float highest = -std::numeric_limits<float>::infinity();
    float lowest = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < size; ++i) {
        sum += static_cast<double>(x[i]);
        highest = std::max(highest, x[i]);
        lowest = std::min(lowest, x[i]);
    }
    const Thresholds t = NextLevels(levels_, {sum / static_cast<double>(size), highest, lowest}, size);

    // While high, only a swing below the low threshold is an edge, and
    // the other way round; before the first edge, either.
    const float least = -std::numeric_limits<float>::infinity();
    const float most = std::numeric_limits<float>::infinity();
    std::size_t i = 0;
    while (true) {
        i = FirstOutside(x, i, size, level_ < 0 ? least : t.low, level_ > 0 ? most : t.high);
        if (i == size) break;
        const std::int64_t at = first + static_cast<std::int64_t>(i);
        Edge(at, t.dc, x[i] > t.high ? +1 : -1, piece);
        floor_ = at;
        ++i;
    }
}

template <typename Samples>
void EdgeDetector::ScanBlocks(const Samples& samples, std::size_t start, std::size_t n) {
    if constexpr (std::is_same_v<Samples, FloatPiece>) {
        for (; start + kBlock <= n; start += kBlock) {
            ScanFloats(samples.x + start, kBlock, piece_first_ + static_cast<std::int64_t>(start), samples);
        }
    } else {
        const int scale = samples.scale();
        // First the levels and the bits of a group of blocks, then the edges
        // in them: the levels never wait for an edge, and no branch waits
        // for the levels.
        struct BlockBits {
            std::uint32_t below, above;  // past the thresholds
            float dc;
        };
        constexpr std::size_t kGroup = 256;
        BlockBits group[kGroup];
        while (start + kBlock <= n) {
            const std::size_t blocks = std::min(kGroup, (n - start) / kBlock);
            for (std::size_t b = 0; b < blocks; ++b) {
                const std::size_t at = start + b * kBlock;
                const Thresholds t = NextLevels(levels_, samples.Levels(at), kBlock);
                const IntegerBounds bounds = IntegerBounds::Thresholds(t.low, t.high, scale);
                group[b] = {samples.Below(at, bounds.low), samples.Above(at, bounds.high), t.dc};
            }
            for (std::size_t b = 0; b < blocks; ++b) {
                const BlockBits& bits = group[b];
                // By the level: below -1, before the first edge, above +1.
                const std::uint32_t candidates[3] = {bits.above, bits.above | bits.below, bits.below};
                if (candidates[level_ + 1] == 0) continue;
                const std::size_t offset = start + b * kBlock;
                const std::int64_t first = piece_first_ + static_cast<std::int64_t>(offset);
                // Where a walk back stops: for a fall, for a rise.
                const IntegerBounds line = IntegerBounds::ZeroLine(bits.dc, scale);
                const std::uint32_t stops_for[2] = {samples.Above(offset, line.high), samples.Below(offset, line.low)};
                // Scalar work only where a bit is set: the same search as for
                // floats, chosen by index rather than by branches, as the
                // level changes at every edge.
                for (std::uint32_t next = candidates[level_ + 1]; next != 0;) {
                    const auto i = static_cast<std::size_t>(std::countr_zero(next));
                    const std::int64_t at = first + static_cast<std::int64_t>(i);
                    const auto rise = static_cast<int>((bits.above >> i) & 1);
                    const int level = 2 * rise - 1;
                    const std::int64_t lowest = std::max(std::max(floor_, at - kHistory), rate_first_);
                    const std::uint32_t stops = Before(stops_for[rise], i);
                    std::int64_t j = 0;
                    if (stops != 0) [[likely]] {
                        j = std::max(lowest, first + 32 - std::countl_zero(stops));
                    } else if (lowest >= first) {
                        j = lowest;
                    } else {
                        j = WalkBack(first, lowest, bits.dc, level, samples);
                    }
                    Place(at, j, bits.dc, level, samples);
                    floor_ = at;
                    next = From(candidates[level + 1], i + 1);
                }
            }
            start += blocks * kBlock;
        }
    }
}

template <typename Samples>
void EdgeDetector::KeepHistory(const Samples& samples, std::size_t n) {
    constexpr std::size_t keep = static_cast<std::size_t>(kHistory) + 2 * kBlock;
    if (n >= keep) {
        history_.resize(keep);
        for (std::size_t k = 0; k < keep; ++k) history_[k] = samples.At(n - keep + k);
    } else {
        const std::size_t old = history_.size();
        history_.resize(old + n);
        for (std::size_t k = 0; k < n; ++k) history_[old + k] = samples.At(k);
        if (history_.size() > keep) {
            history_.erase(history_.begin(),
                           history_.begin() + static_cast<std::ptrdiff_t>(history_.size() - keep));
        }
    }
    history_first_ = total_ - static_cast<std::int64_t>(history_.size());
}

template <typename Samples>
void EdgeDetector::FeedSamples(const Samples& samples, std::size_t n, double rate) {
    if (rate != rate_) SetRate(rate);
    piece_first_ = total_;
    std::size_t start = 0;

    // The samples left over from the last piece begin this piece's first block.
    if (unscanned_ > 0) {
        const std::size_t wanted = kBlock - unscanned_;
        if (n < wanted) {
            total_ += static_cast<std::int64_t>(n);
            KeepHistory(samples, n);
            unscanned_ += n;
            piece_first_ = total_;
            return;
        }
        float joined[kBlock];
        std::copy(history_.end() - static_cast<std::ptrdiff_t>(unscanned_), history_.end(), joined);
        for (std::size_t k = 0; k < wanted; ++k) joined[unscanned_ + k] = samples.At(k);
        ScanFloats(joined, kBlock, piece_first_ - static_cast<std::int64_t>(unscanned_), samples);
        start = wanted;
    }
    ScanBlocks(samples, start, n);
    unscanned_ = (n - start) % kBlock;
    total_ += static_cast<std::int64_t>(n);
    KeepHistory(samples, n);
    piece_first_ = total_;
}

void EdgeDetector::Feed(const float* samples, std::size_t n, double rate) {
    FeedSamples(FloatPiece{samples}, n, rate);
}

void EdgeDetector::Feed(const std::uint8_t* samples, std::size_t n, double rate) {
    FeedSamples(BytePiece{samples}, n, rate);
}

void EdgeDetector::Feed(const std::int16_t* samples, std::size_t n, double rate, int scale) {
    FeedSamples(IntPiece<std::int16_t>{samples, scale}, n, rate);
}

void EdgeDetector::Feed(const std::int32_t* samples, std::size_t n, double rate, int scale) {
    FeedSamples(IntPiece<std::int32_t>{samples, scale}, n, rate);
}

void EdgeDetector::Finish() {
    ScanLeftover();
    const double end = TStatesAt(static_cast<double>(total_));
    if (last_edge_ >= 0 && end > last_edge_) {
        pulses_.push_back(Pulse{end - last_edge_, last_edge_ / kTStatesPerSecond});
    }
    last_edge_ = -1;
}

}  // namespace voc2tzx
