#pragma once
// The scan of the edges: blocks of samples gone through from a state (the
// level so far and the last edge) by each block's thresholds, the pulses
// handed out and the state after the blocks given back. A scan keeps
// nothing of its own, so the blocks of a piece may be scanned in shares,
// anywhere, each from a state of its own. Also the marking of blocks: the
// levels of each, moved on by a LevelTracker, and its samples past the
// thresholds.
//
// An edge counts only once the signal has swung past a threshold, so that
// noise near the zero line makes none; it is placed where the signal
// crossed the zero line on its way, between samples.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "voc2tzx/memory/UnclearedVector.h"
#include "voc2tzx/signal/LevelTracker.h"
#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx {

// How far back from where a swing is seen its zero crossing is looked for
// (what a piece carries of the samples before it).
inline constexpr std::int64_t kCrossingReach = 2048;
static_assert(kCrossingReach > static_cast<std::int64_t>(LevelTracker::kBlock));

// What a block's scan needs of its levels: its thresholds and, where it
// was marked as stored values (`bits`), the samples past them and, if there
// are any, those where a walk back from an edge stops (on the zero line or
// beyond it: above for a fall, below for a rise). Trivial, so that the
// blocks are handed on by a plain copy of bytes.
struct BlockThresholds {
    LevelTracker::Thresholds t;
    std::uint32_t below, above;
    std::uint32_t stops[2];
    bool bits;
};
// The blocks' thresholds as handed on: written in place as they are
// worked out, never cleared first.
using LevelsList = UnclearedVector<BlockThresholds>;

// Where a scan of the edges stands.
struct ScanState {
    int level = 0;            // +1 or -1 once known
    double last_edge = -1;    // T-states
    std::int64_t floor = 0;   // no zero crossing before the last edge counts
    // To the bit: a scan goes on from either alike.
    bool Same(const ScanState& other) const {
        return level == other.level && floor == other.floor &&
               std::bit_cast<std::uint64_t>(last_edge) == std::bit_cast<std::uint64_t>(other.last_edge);
    }
};

// The T-states at a sample of one rate.
struct EdgeClock {
    double clock = 0, first = 0, step = 0;
    double At(double sample) const { return clock + (sample - first) * step; }
};

// Where the samples of a scan lie: the piece from sample `piece_first` of
// the recording, the samples carried before it from `history_first`, all
// within one rate from `rate_first`, timed by `clock`.
struct ScanPlace {
    std::int64_t piece_first = 0;
    const float* history = nullptr;
    std::int64_t history_first = 0;
    std::int64_t rate_first = 0;
    EdgeClock clock;
};

// Room for a scan's pulses between hand-outs: a pulse stored through the
// vector (which may grow) might otherwise alias the scan's state.
class ScanScratch {
  public:
    static constexpr std::size_t kPulses = 1024;
    Pulse* get() {
        if (!pulses_) pulses_ = std::make_unique<Pulse[]>(kPulses);
        return pulses_.get();
    }

  private:
    std::unique_ptr<Pulse[]> pulses_;
};

// The edges of `count` marked blocks from sample `start` of `piece`, from
// `state` on, their pulses through `scratch` onto `out`; `state` is left
// as the blocks end. Writes nothing of the blocks but their bits, where
// they have none yet.
template <typename Samples>
void ScanEdges(const Samples& piece, const ScanPlace& place, std::size_t start, BlockThresholds* blocks,
               std::size_t count, ScanState& state, std::vector<Pulse>& out, ScanScratch& scratch);

// The edges of one block of floats `x` (`size` samples, the first at
// sample `first` of the recording) by `t`; the samples around it read
// through `piece` and the place's history.
template <typename Samples>
void ScanFloats(const Samples& piece, const ScanPlace& place, const float* x, std::size_t size, std::int64_t first,
                const LevelTracker::Thresholds& t, ScanState& state, std::vector<Pulse>& out);

// The thresholds and bits of `count` blocks from sample `start` of stored
// samples, into `out`, moving `levels` on.
template <typename Samples>
void MarkBlocks(const Samples& piece, std::size_t start, std::size_t count, const LevelTracker& tracker,
                LevelTracker::Levels& levels, BlockThresholds* out);

// The thresholds of one block of `size` floats, moving `levels` on.
LevelTracker::Thresholds FloatThresholds(const LevelTracker& tracker, LevelTracker::Levels& levels, const float* x,
                                         std::size_t size);

// The first block of a scan that, by block `first`, has seen the level
// change `changes` times (or block 0), so that a scan begun there from no
// state is very likely in the state one from the start would be in; none
// where a block on the way is not marked.
std::optional<std::size_t> LeadIn(const BlockThresholds* blocks, std::size_t first, int changes);

}  // namespace voc2tzx
