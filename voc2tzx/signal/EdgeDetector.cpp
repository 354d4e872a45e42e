/*
 * Turns samples into pulses, the times between the signal's zero crossings. Each Feed wraps its
 * samples in a piece type, and carry_ then hands back blocks that straddle pieces as floats and
 * leaves the whole blocks within the piece to ScanBlocks. Both routes move on the same tracker_
 * levels and state_ and append to pulses_, so blocks must be scanned once each and in recording
 * order. Finish comes last, to scan what is left over and close the open pulse.
 */
#include "voc2tzx/signal/EdgeDetector.h"

#include <algorithm>
#include <type_traits>

#include "voc2tzx/memory/ReadyVector.h"
#include "voc2tzx/signal/StoredBlocks.h"

namespace voc2tzx {

using stored::BytePiece;
using stored::FloatPiece;
using stored::IntPiece;

// The leftover samples are scanned before StartRate, while the carry still stands at the old rate.
// The floor then moves to the new rate's first sample, so no later walk reaches back past it.
void EdgeDetector::SetRate(double rate) {
    // Blocks and the walk back to a zero crossing stay within one rate.
    carry_.Leftover([this](const float* x, std::size_t size, std::int64_t first) {
        // The null piece is never read as long as the scan stays before the piece's first sample,
        // where Around::At takes the carried history instead.
        ScanFloatBlock(x, size, first, FloatPiece{nullptr});
    });
    carry_.StartRate(rate);
    state_.floor = carry_.total();
    tracker_.SetRate(rate);
}

template <typename Samples>
void EdgeDetector::ScanFloatBlock(const float* x, std::size_t size, std::int64_t first, const Samples& piece) {
    // This also moves the tracker's levels on, so a second call for the same block would change
    // the thresholds of those after it.
    const LevelTracker::Thresholds t = FloatThresholds(tracker_, tracker_.levels(), x, size);
    ScanFloats(piece, carry_.Place(), x, size, first, t, state_, pulses_);
}

template <typename Samples>
void EdgeDetector::ScanBlocks(const Samples& samples, std::size_t start, std::size_t n) {
    constexpr std::size_t kBlock = LevelTracker::kBlock;
    const ScanPlace place = carry_.Place();
    if constexpr (std::is_same_v<Samples, FloatPiece>) {
        for (; start + kBlock <= n; start += kBlock) {
            ScanFloatBlock(samples.x + start, kBlock, place.piece_first + static_cast<std::int64_t>(start), samples);
        }
    } else {
        // Room for the piece at once, not by repeated growth: commonly two
        // edges to a block.
        ReserveReady(pulses_, pulses_.size() + 2 * ((n - start) / kBlock));
        BlockThresholds group[kGroup];
        while (start + kBlock <= n) {
            // With 600 blocks left the groups are 256, 256 and 88; samples short of a whole block
            // are not scanned here.
            const std::size_t blocks = std::min(kGroup, (n - start) / kBlock);
            MarkBlocks(samples, start, blocks, tracker_, tracker_.levels(), group);
            ScanEdges(samples, place, start, group, blocks, state_, pulses_, scratch_);
            start += blocks * kBlock;
        }
    }
}

template <typename Samples>
void EdgeDetector::FeedSamples(const Samples& samples, std::size_t n, double rate) {
    if (rate != carry_.rate()) SetRate(rate);
    carry_.Feed(
        samples, n,
        [this](const float* x, std::size_t size, std::int64_t first, const Samples& piece) {
            ScanFloatBlock(x, size, first, piece);
        },
        [&](std::size_t start) { ScanBlocks(samples, start, n); });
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
    carry_.Leftover([this](const float* x, std::size_t size, std::int64_t first) {
        ScanFloatBlock(x, size, first, FloatPiece{nullptr});
    });
    // Read after the leftover scan, which may still move last_edge. A negative last_edge means no
    // pulse is open, so a recording without edges adds nothing; an edge at 3000 T-states and an
    // end at 5000 add a pulse of 2000.
    const double end = carry_.TStatesAt(static_cast<double>(carry_.total()));
    if (state_.last_edge >= 0 && end > state_.last_edge) {
        pulses_.push_back(Pulse{end - state_.last_edge, state_.last_edge / kTStatesPerSecond});
    }
    state_.last_edge = -1;
}

}  // namespace voc2tzx
