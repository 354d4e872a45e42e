#include "voc2tzx/EdgeDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace voc2tzx {
namespace {

// The DC and peak levels move once per block of samples, over about 20 ms,
// far longer than any pulse; within a block the threshold stands still, so
// the search for the next edge is a plain comparison per sample.
constexpr std::size_t kBlock = 32;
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

// The mean, the highest and the lowest sample of a block, in one pass.
struct BlockLevels {
    float mean, highest, lowest;
};

BlockLevels Levels(const float* x, std::size_t n) {
    std::size_t i = 0;
    float sum = 0;
    float highest = -std::numeric_limits<float>::infinity();
    float lowest = std::numeric_limits<float>::infinity();
#if defined(__SSE2__)
    __m128 sums = _mm_setzero_ps();
    __m128 highs = _mm_set1_ps(highest);
    __m128 lows = _mm_set1_ps(lowest);
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        sums = _mm_add_ps(sums, v);
        highs = _mm_max_ps(highs, v);
        lows = _mm_min_ps(lows, v);
    }
    float lanes[4];
    _mm_storeu_ps(lanes, sums);
    sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    _mm_storeu_ps(lanes, highs);
    highest = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    _mm_storeu_ps(lanes, lows);
    lowest = std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
#endif
    for (; i < n; ++i) {
        sum += x[i];
        highest = std::max(highest, x[i]);
        lowest = std::min(lowest, x[i]);
    }
    return {sum / static_cast<float>(n), highest, lowest};
}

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

}  // namespace

EdgeDetector::EdgeDetector(int diff_percent, PulseSink sink)
    : hysteresis_(std::min(diff_percent / 100.0, kMostHysteresis)), sink_(std::move(sink)) {}

void EdgeDetector::SetRate(double rate) {
    // Blocks and the walk back to a zero crossing stay within one rate.
    if (unscanned_ > 0) {
        piece_ = nullptr;
        piece_first_ = total_;
        Scan(history_.data() + history_.size() - unscanned_, unscanned_,
             total_ - static_cast<std::int64_t>(unscanned_));
        unscanned_ = 0;
    }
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

float EdgeDetector::Sample(std::int64_t i) const {
    if (piece_ && i >= piece_first_) return piece_[i - piece_first_];
    return history_[static_cast<std::size_t>(i - history_first_)];
}

void EdgeDetector::Edge(std::int64_t i, float dc, int level) {
    // Walk back to where the signal left the other side of the zero line.
    const std::int64_t lowest = std::max(std::max(floor_, i - kHistory), rate_first_);
    const auto side = static_cast<float>(level);
    std::int64_t j = i;
    bool known = false;  // the sample before j
    float before = 0, after = 0;
    if (piece_ && lowest > piece_first_) {
        // Nearly always: the walk stays within the piece.
        const float* x = piece_ + (i - piece_first_);
        std::int64_t back = 0;
        const std::int64_t most = i - lowest;
        while (back < most && (x[-back - 1] - dc) * side > 0) ++back;
        j = i - back;
        after = x[-back] - dc;
        before = x[-back - 1] - dc;
        known = true;
    } else {
        while (j > lowest && (Sample(j - 1) - dc) * side > 0) --j;
        if (j > rate_first_) {
            after = Sample(j) - dc;
            before = Sample(j - 1) - dc;
            known = true;
        }
    }
    double at = static_cast<double>(j);
    if (known && before * side <= 0 && before != after) {
        at = static_cast<double>(j) - 1 + static_cast<double>(before / (before - after));
    }
    double edge = TStatesAt(at);
    if (edge <= last_edge_) edge = TStatesAt(static_cast<double>(i));
    if (level_ != 0) {
        if (last_edge_ >= 0) sink_(Pulse{edge - last_edge_, last_edge_ / kTStatesPerSecond});
        last_edge_ = edge;
    }
    level_ = level;
}

void EdgeDetector::Scan(const float* x, std::size_t size, std::int64_t first) {
    const BlockLevels levels = Levels(x, size);
    const double mean = levels.mean;
    dc_ += (size == kBlock ? dc_gain_ : dc_gain_ * static_cast<double>(size) / kBlock) * (mean - dc_);
    // After a long steady level (a deck's pause as tape2wav plays it) the
    // mean sits on one side of the signal that follows; the middle of the
    // recent highs and lows keeps the zero line within the swings at once.
    const auto mean_dc = static_cast<float>(dc_);
    const auto keep = static_cast<float>(peak_keep_);
    noise_ = std::min(levels.highest - levels.lowest, noise_ * noise_rise_);
    const float floor = std::clamp(kFloorOfNoise * noise_, kLeastFloor, kFloor);
    const float reach_so_far = kMostRise * std::max(static_cast<float>(peak_), floor);
    // A real rise of the level lasts; a spike is over within a block or two.
    const bool over = levels.highest > last_dc_ + reach_so_far || levels.lowest < last_dc_ - reach_so_far;
    blocks_over_ = over ? blocks_over_ + 1 : 0;
    const bool lasting = blocks_over_ > kSpikeBlocks;
    const float top = lasting ? levels.highest : std::min(levels.highest, last_dc_ + reach_so_far);
    const float bottom = lasting ? levels.lowest : std::max(levels.lowest, last_dc_ - reach_so_far);
    high_ = std::max(top, mean_dc + (high_ - mean_dc) * keep);
    low_ = std::min(bottom, mean_dc + (low_ - mean_dc) * keep);
    const float middle = (high_ + low_) * 0.5f;
    const float reach = (high_ - low_) * 0.125f;
    const float dc = std::min(std::max(mean_dc, middle - reach), middle + reach);
    last_dc_ = dc;
    const float loudest = std::max(top - dc, dc - bottom);
    peak_ = std::max(static_cast<double>(loudest), peak_ * peak_keep_);
    const float threshold = std::max(floor, static_cast<float>(hysteresis_ * peak_));
    const float high = dc + threshold;
    const float low = dc - threshold;

    // While high, only a swing below the low threshold is an edge, and
    // the other way round; before the first edge, either.
    const float lowest = -std::numeric_limits<float>::infinity();
    const float highest = std::numeric_limits<float>::infinity();
    std::size_t i = 0;
    while (true) {
        i = FirstOutside(x, i, size, level_ < 0 ? lowest : low, level_ > 0 ? highest : high);
        if (i == size) break;
        const std::int64_t at = first + static_cast<std::int64_t>(i);
        Edge(at, dc, x[i] > high ? +1 : -1);
        floor_ = at;
        ++i;
    }
}

void EdgeDetector::KeepHistory(const float* x, std::size_t n) {
    constexpr std::size_t keep = static_cast<std::size_t>(kHistory) + 2 * kBlock;
    if (n >= keep) {
        history_.assign(x + n - keep, x + n);
    } else {
        history_.insert(history_.end(), x, x + n);
        if (history_.size() > keep) {
            history_.erase(history_.begin(),
                           history_.begin() + static_cast<std::ptrdiff_t>(history_.size() - keep));
        }
    }
    history_first_ = total_ - static_cast<std::int64_t>(history_.size());
}

void EdgeDetector::Feed(const std::vector<float>& samples, double rate) {
    if (rate != rate_) SetRate(rate);
    const float* x = samples.data();
    const std::size_t n = samples.size();
    piece_ = x;
    piece_first_ = total_;
    std::size_t start = 0;

    // The samples left over from the last piece begin this piece's first block.
    if (unscanned_ > 0) {
        const std::size_t wanted = kBlock - unscanned_;
        if (n < wanted) {
            total_ += static_cast<std::int64_t>(n);
            KeepHistory(x, n);
            unscanned_ += n;
            piece_ = nullptr;
            return;
        }
        float joined[kBlock];
        std::copy(history_.end() - static_cast<std::ptrdiff_t>(unscanned_), history_.end(), joined);
        std::copy(x, x + wanted, joined + unscanned_);
        Scan(joined, kBlock, piece_first_ - static_cast<std::int64_t>(unscanned_));
        start = wanted;
    }
    for (; start + kBlock <= n; start += kBlock) {
        Scan(x + start, kBlock, piece_first_ + static_cast<std::int64_t>(start));
    }
    unscanned_ = n - start;
    total_ += static_cast<std::int64_t>(n);
    KeepHistory(x, n);
    piece_ = nullptr;
}

void EdgeDetector::Finish() {
    if (unscanned_ > 0) {
        piece_ = nullptr;
        Scan(history_.data() + history_.size() - unscanned_, unscanned_,
             total_ - static_cast<std::int64_t>(unscanned_));
        unscanned_ = 0;
    }
    const double end = TStatesAt(static_cast<double>(total_));
    if (last_edge_ >= 0 && end > last_edge_) {
        sink_(Pulse{end - last_edge_, last_edge_ / kTStatesPerSecond});
    }
    last_edge_ = -1;
}

}  // namespace voc2tzx
