#pragma once
// Finds the edges of the tape signal in one pass: each group of blocks is
// marked (its levels moved on by a LevelTracker, its samples past the
// thresholds found) and then scanned for its edges, so that the samples are
// still in the cache. The recording may come in pieces of any size: what
// lies across them is carried (PieceCarry), so that how the input is cut
// changes nothing. Where the levels and the edges are two stages, see
// LevelFinder and EdgesByLevels: the same pulses.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "voc2tzx/signal/EdgeScan.h"
#include "voc2tzx/signal/LevelTracker.h"
#include "voc2tzx/signal/PieceCarry.h"
#include "voc2tzx/signal/Pulse.h"
#include "voc2tzx/signal/SampleFeed.h"

namespace voc2tzx {

class EdgeDetector final : public SampleFeed {
  public:
    // A swing must pass `diff_percent` of the recent peak to be an edge.
    explicit EdgeDetector(int diff_percent) : tracker_(diff_percent) {}

    using SampleFeed::Feed;
    void Feed(const float* samples, std::size_t n, double rate) override;
    void Feed(const std::uint8_t* samples, std::size_t n, double rate) override;
    void Feed(const std::int16_t* samples, std::size_t n, double rate, int scale) override;
    void Feed(const std::int32_t* samples, std::size_t n, double rate, int scale) override;
    // Ends the last pulse at the end of the recording.
    void Finish() override;
    double Now() const override { return carry_.Now(); }

    // The pulses found since they were last taken, in order; the caller
    // empties it.
    std::vector<Pulse>& Pulses() { return pulses_; }

  private:
    template <typename Samples>
    void FeedSamples(const Samples& samples, std::size_t n, double rate);
    template <typename Samples>
    void ScanBlocks(const Samples& samples, std::size_t start, std::size_t n);
    // One block of floats: a block that straddles pieces, or the reference.
    template <typename Samples>
    void ScanFloatBlock(const float* x, std::size_t size, std::int64_t first, const Samples& piece);
    void SetRate(double rate);

    // Blocks marked before their edges are looked for.
    static constexpr std::size_t kGroup = 256;
    LevelTracker tracker_;
    PieceCarry carry_;
    ScanState state_;
    ScanScratch scratch_;
    std::vector<Pulse> pulses_;
};

}  // namespace voc2tzx
