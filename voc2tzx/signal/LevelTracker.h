#pragma once
// The levels an edge search moves on by each block of samples: the DC level
// that makes the zero line, the recent peak, highs and lows, and the quiet
// of the recording's own silences; and from them each block's thresholds,
// the swing past which the signal makes an edge. Plain state, no samples:
// whoever scans the blocks keeps a copy of the levels in registers.

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace voc2tzx {

class LevelTracker {
  public:
    // The samples a block of levels holds.
    static constexpr std::size_t kBlock = 32;

    // The mean, the highest and the lowest sample of a block.
    struct BlockLevels {
        double mean;
        float highest, lowest;
    };
    // A block's zero line, and the thresholds a swing must pass to be an edge.
    struct Thresholds {
        float dc, low, high;
    };
    // The levels, moved on by each block.
    struct Levels {
        double dc = 0;
        double peak = 0;
        float high = 0, low = 0;  // the recent highest and lowest sample
        float last_dc = 0;        // the zero line of the last block
        // The swing of the quietest recent block, rising slowly.
        float noise = 0.004f / 0.75f;
        int blocks_over = 0;  // blocks in a row that swung beyond the levels so far
    };

    // A swing must pass `diff_percent` of the recent peak.
    explicit LevelTracker(int diff_percent) : hysteresis_(std::min(diff_percent / 100.0, kMostHysteresis)) {}

    // The levels move as fast, in seconds, at every rate.
    void SetRate(double rate) {
        dc_gain_ = 1.0 - std::exp(-static_cast<double>(kBlock) / (kDcSeconds * rate));
        peak_keep_ = std::exp(-static_cast<double>(kBlock) / (kPeakSeconds * rate));
        noise_rise_ = static_cast<float>(std::exp(static_cast<double>(kBlock) / (kNoiseRiseSeconds * rate)));
    }

    // The levels after the blocks so far.
    Levels& levels() { return levels_; }

    // Moves `l` on by one block of `size` samples and gives the block's
    // thresholds. Inline, so that a scan keeps the levels in registers from
    // block to block.
    Thresholds Next(Levels& l, const BlockLevels& block, std::size_t size) const {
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

  private:
    // The DC and peak levels move once per block of samples, over about 20
    // ms, far longer than any pulse; within a block the threshold stands
    // still, so the search for the next edge is a plain comparison per
    // sample. Blocks of a few hundred samples would be cheaper, but move the
    // edges of a tone in noise by a pulse: its first and last pulses would
    // be judged by levels from before it began or after it ended.
    static constexpr double kDcSeconds = 0.020;
    static constexpr double kPeakSeconds = 0.020;
    // Below this the signal counts as silence, whatever the hysteresis: at
    // most kFloor, less where the recording's own quiet stretches are
    // quieter, down to a few steps of 16-bit samples.
    static constexpr float kFloor = 0.004f;
    static constexpr float kLeastFloor = 4.0f / 32768;
    // The floor's share of the quietest recent block's swing.
    static constexpr float kFloorOfNoise = 0.75f;
    // How fast the measured quiet may rise again, per second.
    static constexpr double kNoiseRiseSeconds = 10.0;
    // A block's extremes count for the levels at most this far beyond the
    // peak so far: one loud sample (a spike) must not lift the threshold
    // over the signal.
    static constexpr float kMostRise = 1.5f;
    static constexpr int kSpikeBlocks = 2;
    // A swing must reach this share of the peak at most: half-cycles of a
    // real signal fall short of the very loudest sample by noise and ripple.
    static constexpr double kMostHysteresis = 0.8;

    double hysteresis_;
    double dc_gain_ = 0;    // how far a block moves the DC level
    double peak_keep_ = 0;  // how much of the peak level a block keeps
    float noise_rise_ = 1;
    Levels levels_;
};

}  // namespace voc2tzx
