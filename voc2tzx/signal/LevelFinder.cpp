/*
 * Moves one LevelTracker over the samples block by block and appends each block's thresholds to
 * levels_out_. A PieceCarry cuts the blocks: those joined across pieces or cut short go through
 * FloatBlock, the whole ones through MarkWhole. A block's result depends on the levels left by
 * those before it, so pieces must be fed in order, and Finish adds the last short block.
 */
#include "voc2tzx/signal/LevelFinder.h"

#include <algorithm>
#include <type_traits>

#include "voc2tzx/memory/ReadyVector.h"
#include "voc2tzx/signal/StoredBlocks.h"

namespace voc2tzx {

using stored::BytePiece;
using stored::FloatPiece;
using stored::IntPiece;

void LevelFinder::FloatBlock(const float* x, std::size_t size) {
    // With bits false the zero masks are only fillers, not a finding that no sample passes the
    // thresholds.
    levels_out_.push_back({FloatThresholds(tracker_, tracker_.levels(), x, size), 0, 0, {0, 0}, false});
}

void LevelFinder::Leftover() {
    carry_.Leftover([this](const float* x, std::size_t size, std::int64_t) { FloatBlock(x, size); });
}

template <typename Samples>
void LevelFinder::MarkWhole(const Samples& samples, std::size_t start, std::size_t n) {
    constexpr std::size_t kBlock = LevelTracker::kBlock;
    if constexpr (std::is_same_v<Samples, FloatPiece>) {
        for (; start + kBlock <= n; start += kBlock) FloatBlock(samples.x + start, kBlock);
    } else {
        // Room for the piece at once; the levels are written where they
        // are handed on, not copied there.
        ReserveReady(levels_out_, levels_out_.size() + (n - start) / kBlock);
        while (start + kBlock <= n) {
            const std::size_t blocks = std::min(kGroup, (n - start) / kBlock);
            const std::size_t first = levels_out_.size();
            levels_out_.resize(first + blocks);
            MarkBlocks(samples, start, blocks, tracker_, tracker_.levels(), levels_out_.data() + first);
            start += blocks * kBlock;
        }
    }
}

template <typename Samples>
void LevelFinder::FeedSamples(const Samples& samples, std::size_t n, double rate) {
    if (rate != carry_.rate()) {
        // Comes before SetRate so that the short block still moves the levels by the old rate's
        // gains.
        Leftover();
        carry_.StartRate(rate);
        // Only the gains change, the levels stay: at 32000 samples a second a block moves the DC
        // level by 1 - exp(-32 / 640), about 4.9% of its distance to the block's mean.
        tracker_.SetRate(rate);
    }
    carry_.Feed(
        samples, n, [this](const float* x, std::size_t size, std::int64_t, const Samples&) { FloatBlock(x, size); },
        [&](std::size_t start) { MarkWhole(samples, start, n); });
}

void LevelFinder::Feed(const float* samples, std::size_t n, double rate) {
    FeedSamples(FloatPiece{samples}, n, rate);
}

void LevelFinder::Feed(const std::uint8_t* samples, std::size_t n, double rate) {
    FeedSamples(BytePiece{samples}, n, rate);
}

void LevelFinder::Feed(const std::int16_t* samples, std::size_t n, double rate, int scale) {
    FeedSamples(IntPiece<std::int16_t>{samples, scale}, n, rate);
}

void LevelFinder::Feed(const std::int32_t* samples, std::size_t n, double rate, int scale) {
    FeedSamples(IntPiece<std::int32_t>{samples, scale}, n, rate);
}

}  // namespace voc2tzx
