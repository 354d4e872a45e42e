#pragma once
// The edges alone, as the second of two stages: placed by the thresholds a
// LevelFinder fed the same samples gave (cut alike or not). Each piece's
// whole blocks are handed, as a BlockRun, to whoever runs their scan: in
// one go, or in shares from states of their own, the same pulses either way.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "voc2tzx/signal/EdgeScan.h"
#include "voc2tzx/signal/PieceCarry.h"
#include "voc2tzx/signal/Pulse.h"
#include "voc2tzx/signal/SampleFeed.h"

namespace voc2tzx {

// The whole blocks of a piece, their thresholds given, as their scan goes
// through them: from any block, from any state.
class BlockRun {
  public:
    BlockRun(const BlockThresholds* blocks, std::size_t count, std::int64_t first_sample)
        : blocks_(blocks), count_(count), first_sample_(first_sample) {}
    virtual ~BlockRun() = default;
    BlockRun(const BlockRun&) = delete;
    BlockRun& operator=(const BlockRun&) = delete;

    std::size_t count() const { return count_; }
    const BlockThresholds* blocks() const { return blocks_; }
    // The state of a scan that knows no edge yet, begun at block `block`.
    ScanState Fresh(std::size_t block) const {
        return {0, -1, first_sample_ + static_cast<std::int64_t>(block * LevelTracker::kBlock)};
    }
    // The edges of blocks [first, end) from `state`, their pulses through
    // `scratch` onto `out`; `state` left as the blocks end. Writes nothing
    // but the bits of a block of these that has none yet.
    virtual void Scan(std::size_t first, std::size_t end, ScanState& state, std::vector<Pulse>& out,
                      ScanScratch& scratch) const = 0;

  private:
    const BlockThresholds* blocks_;
    std::size_t count_;
    std::int64_t first_sample_;
};

// Runs the scan of a piece's blocks from `state` (left as they end), the
// pulses onto `out`.
using RunBlocks = std::function<void(const BlockRun& run, ScanState& state, std::vector<Pulse>& out)>;

class EdgesByLevels final : public SampleFeed {
  public:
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

    // The thresholds of the blocks the next pieces (or Finish) hold, as the
    // LevelFinder gave them; kept until all are used, and used in place
    // (what this adds to a block is written into it).
    void UseLevels(LevelsList& levels) {
        levels_in_ = &levels;
        next_level_ = 0;
    }
    // Every threshold given has been used.
    bool UsedAllLevels() const { return levels_in_ == nullptr || next_level_ == levels_in_->size(); }
    // How each piece's whole blocks are scanned; none: in one go here.
    void RunWith(RunBlocks run) { run_ = std::move(run); }

  private:
    template <typename Samples>
    void FeedSamples(const Samples& samples, std::size_t n, double rate);
    template <typename Samples>
    void ScanBlocks(const Samples& samples, std::size_t start, std::size_t n);
    template <typename Samples>
    void ScanFloatBlock(const float* x, std::size_t size, std::int64_t first, const Samples& piece);
    void Leftover();
    // The next `count` blocks' thresholds.
    void TakeLevels(BlockThresholds* to, std::size_t count);

    static constexpr std::size_t kGroup = 256;
    PieceCarry carry_;
    ScanState state_;
    ScanScratch scratch_;
    std::vector<Pulse> pulses_;
    LevelsList* levels_in_ = nullptr;
    std::size_t next_level_ = 0;
    RunBlocks run_;
};

}  // namespace voc2tzx
