#pragma once
// The levels alone, as the first of two stages: every block's thresholds
// (and, for stored samples, its samples past them), worked out in order and
// handed on to EdgesByLevels, which is fed the same samples, cut alike or
// not, and places the edges by them.

#include <cstddef>
#include <cstdint>

#include "voc2tzx/signal/EdgeScan.h"
#include "voc2tzx/signal/LevelTracker.h"
#include "voc2tzx/signal/PieceCarry.h"
#include "voc2tzx/signal/SampleFeed.h"

namespace voc2tzx {

class LevelFinder final : public SampleFeed {
  public:
    explicit LevelFinder(int diff_percent) : tracker_(diff_percent) {}

    using SampleFeed::Feed;
    void Feed(const float* samples, std::size_t n, double rate) override;
    void Feed(const std::uint8_t* samples, std::size_t n, double rate) override;
    void Feed(const std::int16_t* samples, std::size_t n, double rate, int scale) override;
    void Feed(const std::int32_t* samples, std::size_t n, double rate, int scale) override;
    // The levels of the short block the recording ends with.
    void Finish() override { Leftover(); }
    double Now() const override { return carry_.Now(); }

    // The blocks' thresholds since they were last taken, in order; the
    // caller empties it.
    LevelsList& LevelsOut() { return levels_out_; }

  private:
    template <typename Samples>
    void FeedSamples(const Samples& samples, std::size_t n, double rate);
    template <typename Samples>
    void MarkWhole(const Samples& samples, std::size_t start, std::size_t n);
    void FloatBlock(const float* x, std::size_t size);
    void Leftover();

    // Blocks marked at a time (the most MarkBlocks takes).
    static constexpr std::size_t kGroup = 256;
    LevelTracker tracker_;
    PieceCarry carry_;
    LevelsList levels_out_;
};

}  // namespace voc2tzx
