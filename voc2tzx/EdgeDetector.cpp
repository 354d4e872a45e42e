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
// Below this the signal counts as silence, whatever the hysteresis.
constexpr float kFloor = 0.004f;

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
    : hysteresis_(diff_percent / 100.0), sink_(std::move(sink)) {}

void EdgeDetector::SetRate(double rate) {
    rate_ = rate;
    step_ = kTStatesPerSecond / rate;
    dc_gain_ = 1.0 - std::exp(-static_cast<double>(kBlock) / (kDcSeconds * rate));
    peak_keep_ = std::exp(-static_cast<double>(kBlock) / (kPeakSeconds * rate));
}

void EdgeDetector::Edge(const float* x, std::size_t i, std::size_t floor, float dc, int level) {
    // Walk back to where the signal left the other side of the zero line.
    std::size_t j = i;
    while (j > floor && (x[j - 1] - dc) * static_cast<float>(level) > 0) --j;
    double at = static_cast<double>(j);
    const float after = x[j] - dc;
    float before = 0;
    bool known = false;
    if (j > 0) {
        before = x[j - 1] - dc;
        known = true;
    } else if (have_previous_) {
        before = previous_;
        known = true;
    }
    if (known && before * static_cast<float>(level) <= 0 && before != after) {
        at = static_cast<double>(j) - 1 + static_cast<double>(before / (before - after));
    }
    double edge = clock_ + at * step_;
    if (edge <= last_edge_) edge = clock_ + static_cast<double>(i) * step_;
    if (level_ != 0) {
        if (last_edge_ >= 0) sink_(Pulse{edge - last_edge_, last_edge_ / kTStatesPerSecond});
        last_edge_ = edge;
    }
    level_ = level;
}

void EdgeDetector::Feed(const std::vector<float>& samples, double rate) {
    if (rate != rate_) SetRate(rate);
    const float* x = samples.data();
    const std::size_t n = samples.size();
    std::size_t floor = 0;  // no zero crossing before the last edge counts
    float dc = static_cast<float>(dc_);

    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t end = std::min(n, start + kBlock);
        const std::size_t size = end - start;
        const BlockLevels levels = Levels(x + start, size);
        const double mean = levels.mean;
        dc_ += (size == kBlock ? dc_gain_ : dc_gain_ * static_cast<double>(size) / kBlock) * (mean - dc_);
        dc = static_cast<float>(dc_);
        const float loudest = std::max(levels.highest - dc, dc - levels.lowest);
        peak_ = std::max(static_cast<double>(loudest), peak_ * peak_keep_);
        const float threshold = std::max(kFloor, static_cast<float>(hysteresis_ * peak_));
        const float high = dc + threshold;
        const float low = dc - threshold;

        // While high, only a swing below the low threshold is an edge, and
        // the other way round; before the first edge, either.
        const float lowest = -std::numeric_limits<float>::infinity();
        const float highest = std::numeric_limits<float>::infinity();
        std::size_t i = start;
        while (true) {
            i = FirstOutside(x, i, end, level_ < 0 ? lowest : low, level_ > 0 ? highest : high);
            if (i == end) break;
            Edge(x, i, floor, dc, x[i] > high ? +1 : -1);
            floor = i;
            ++i;
        }
    }
    if (n > 0) {
        previous_ = x[n - 1] - dc;
        have_previous_ = true;
    }
    clock_ += static_cast<double>(n) * step_;
}

void EdgeDetector::Finish() {
    if (last_edge_ >= 0 && clock_ > last_edge_) {
        sink_(Pulse{clock_ - last_edge_, last_edge_ / kTStatesPerSecond});
    }
    last_edge_ = -1;
}

}  // namespace voc2tzx
