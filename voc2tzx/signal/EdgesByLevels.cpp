/*
 * Places edges in the samples fed, by thresholds taken one per block from a list filled
 * beforehand, and collects the pulses. The Feed overloads wrap their samples for FeedSamples,
 * whose carry sends joined and short blocks to ScanFloatBlock and a piece's whole blocks to
 * ScanBlocks. Both move on the same state_ and next_level_, so blocks must come in the recording's
 * order, with UseLevels called before the pieces it covers and Finish last.
 */
#include "voc2tzx/signal/EdgesByLevels.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "voc2tzx/memory/ReadyVector.h"
#include "voc2tzx/signal/StoredBlocks.h"

namespace voc2tzx {
namespace {

using stored::BytePiece;
using stored::FloatPiece;
using stored::IntPiece;

// The whole blocks of a piece of stored samples.
template <typename Samples>
class StoredRun final : public BlockRun {
  public:
    StoredRun(const Samples& samples, const ScanPlace& place, std::size_t start, BlockThresholds* blocks,
              std::size_t count)
        : BlockRun(blocks, count, place.piece_first + static_cast<std::int64_t>(start)),
          samples_(samples),
          place_(place),
          start_(start),
          marked_(blocks) {}
    void Scan(std::size_t first, std::size_t end, ScanState& state, std::vector<Pulse>& out,
              ScanScratch& scratch) const override {
        // Samples and thresholds must start at the same block: with start_ 22, block 3 is read
        // from sample 22 + 96 = 118 and judged by marked_[3].
        ScanEdges(samples_, place_, start_ + first * LevelTracker::kBlock, marked_ + first, end - first, state, out,
                  scratch);
    }

  private:
    Samples samples_;
    ScanPlace place_;
    std::size_t start_;
    BlockThresholds* marked_;
};

}  // namespace

void EdgesByLevels::TakeLevels(BlockThresholds* to, std::size_t count) {
    // Both stages are fed the same samples, so this never runs dry; if it
    // did, blocks without an edge are the safe reading.
    const std::size_t have = levels_in_ == nullptr ? 0 : std::min(count, levels_in_->size() - next_level_);
    if (have > 0) std::copy_n(levels_in_->data() + next_level_, have, to);
    next_level_ += have;
    constexpr float kNever = std::numeric_limits<float>::infinity();
    // No finite sample passes an infinite threshold, and bits set with empty masks marks the block
    // as already searched, with nothing found.
    const BlockThresholds none{{0, -kNever, kNever}, 0, 0, {0, 0}, true};
    std::fill(to + have, to + count, none);
}

template <typename Samples>
void EdgesByLevels::ScanFloatBlock(const float* x, std::size_t size, std::int64_t first, const Samples& piece) {
    BlockThresholds given;
    // A short block uses up a whole entry too, just as LevelFinder adds one for it; otherwise the
    // blocks after it would be judged by a neighbour's thresholds.
    TakeLevels(&given, 1);
    ScanFloats(piece, carry_.Place(), x, size, first, given.t, state_, pulses_);
}

void EdgesByLevels::Leftover() {
    carry_.Leftover([this](const float* x, std::size_t size, std::int64_t first) {
        // The carry has already moved the piece's start to the total, so this block lies wholly in
        // the history and the piece can be empty.
        ScanFloatBlock(x, size, first, FloatPiece{nullptr});
    });
}

template <typename Samples>
void EdgesByLevels::ScanBlocks(const Samples& samples, std::size_t start, std::size_t n) {
    constexpr std::size_t kBlock = LevelTracker::kBlock;
    const ScanPlace place = carry_.Place();
    if constexpr (std::is_same_v<Samples, FloatPiece>) {
        for (; start + kBlock <= n; start += kBlock) {
            ScanFloatBlock(samples.x + start, kBlock, place.piece_first + static_cast<std::int64_t>(start), samples);
        }
    } else {
        // Samples short of a block stay with the carry: of 100 samples with start 22, two blocks
        // are scanned and 14 wait.
        const std::size_t blocks = (n - start) / kBlock;
        // Commonly two edges to a block.
        ReserveReady(pulses_, pulses_.size() + 2 * blocks);
        if (levels_in_ != nullptr && levels_in_->size() - next_level_ >= blocks) [[likely]] {
            const StoredRun<Samples> run(samples, place, start, levels_in_->data() + next_level_, blocks);
            next_level_ += blocks;
            if (run_) {
                run_(run, state_, pulses_);
            } else {
                run.Scan(0, blocks, state_, pulses_, scratch_);
            }
            return;
        }
        // Too few thresholds are left for the piece: they are copied out in groups, 600 blocks as
        // 256, 256 and 88, and TakeLevels fills the gaps.
        BlockThresholds group[kGroup];
        for (; start + kBlock <= n;) {
            const std::size_t count = std::min(kGroup, (n - start) / kBlock);
            TakeLevels(group, count);
            ScanEdges(samples, place, start, group, count, state_, pulses_, scratch_);
            start += count * kBlock;
        }
    }
}

template <typename Samples>
void EdgesByLevels::FeedSamples(const Samples& samples, std::size_t n, double rate) {
    if (rate != carry_.rate()) {
        // The last short block needs the old rate's clock and history, both of which StartRate
        // replaces.
        Leftover();
        carry_.StartRate(rate);
        state_.floor = carry_.total();
    }
    carry_.Feed(
        samples, n,
        [this](const float* x, std::size_t size, std::int64_t first, const Samples& piece) {
            ScanFloatBlock(x, size, first, piece);
        },
        [&](std::size_t start) { ScanBlocks(samples, start, n); });
}

void EdgesByLevels::Feed(const float* samples, std::size_t n, double rate) {
    FeedSamples(FloatPiece{samples}, n, rate);
}

void EdgesByLevels::Feed(const std::uint8_t* samples, std::size_t n, double rate) {
    FeedSamples(BytePiece{samples}, n, rate);
}

void EdgesByLevels::Feed(const std::int16_t* samples, std::size_t n, double rate, int scale) {
    FeedSamples(IntPiece<std::int16_t>{samples, scale}, n, rate);
}

void EdgesByLevels::Feed(const std::int32_t* samples, std::size_t n, double rate, int scale) {
    FeedSamples(IntPiece<std::int32_t>{samples, scale}, n, rate);
}

void EdgesByLevels::Finish() {
    Leftover();
    const double end = carry_.TStatesAt(static_cast<double>(carry_.total()));
    // A negative last_edge means there is no pulse to end; a last edge at 1000 and an end at 3500
    // give one of 2500 T-states.
    if (state_.last_edge >= 0 && end > state_.last_edge) {
        pulses_.push_back(Pulse{end - state_.last_edge, state_.last_edge / kTStatesPerSecond});
    }
    state_.last_edge = -1;
}

}  // namespace voc2tzx
