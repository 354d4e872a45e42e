#include "voc2tzx/signal/EdgeScan.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "voc2tzx/signal/Avx2Clone.h"
#include "voc2tzx/signal/StoredBlocks.h"

namespace voc2tzx {
namespace {

using namespace stored;

static_assert(std::is_trivial_v<BlockThresholds>, "blocks are handed on as bytes");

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

// Where the signal crossed the zero line between sample j - 1 and j, which
// stand `before` and `after` from it on either side.
double CrossingAt(std::int64_t j, float before, float after) {
    return static_cast<double>(j) - 1 + static_cast<double>(before / (before - after));
}

// The samples of a block that change the level, given the level before it:
// each past a threshold on the other side from the last sample past one
// (before the first edge, the first such sample). A carry runs up from each
// sample above through the samples past neither and stops at one below,
// so the carry into a sample says on which side the last one lay; the
// samples are found at once, not each by a search from the one before.
// `above` and `below` are disjoint.
std::uint32_t LevelChanges(std::uint32_t above, std::uint32_t below, int level) {
    const std::uint32_t past = above | below;
    if (past == 0) return 0;
    const std::uint64_t carry_in =
        level == 0 ? ((above >> std::countr_zero(past)) & 1) ^ 1u : static_cast<unsigned>(level > 0);
    const std::uint64_t open = ~below;  // a carry passes all but a sample below
    const auto last_above = static_cast<std::uint32_t>((open + above + carry_in) ^ open ^ above);
    return (above & ~last_above) | (below & last_above);
}

// The samples of one scan: the piece, and before it what was carried.
template <typename Samples>
struct Around {
    const Samples& piece;
    const ScanPlace& place;

    float At(std::int64_t k) const {
        return k >= place.piece_first ? piece.At(static_cast<std::size_t>(k - place.piece_first))
                                      : place.history[static_cast<std::size_t>(k - place.history_first)];
    }
    // From `i` back to the first sample of the run on the signal's side of
    // the zero line, not before `lowest`.
    std::int64_t WalkBack(std::int64_t i, std::int64_t lowest, float dc, int level) const {
        const auto side = static_cast<float>(level);
        if (lowest > place.piece_first) {
            // Nearly always: the walk stays within the piece.
            const auto in = static_cast<std::size_t>(i - place.piece_first);
            std::size_t back = 0;
            const auto most = static_cast<std::size_t>(i - lowest);
            while (back < most && (piece.At(in - back - 1) - dc) * side > 0) ++back;
            return i - static_cast<std::int64_t>(back);
        }
        std::int64_t j = i;
        while (j > lowest && (At(j - 1) - dc) * side > 0) --j;
        return j;
    }
    // Where the run starting at `j` crossed the zero line (a sample, a fraction between two).
    double CrossingOf(std::int64_t j, float dc, int level) const {
        const auto side = static_cast<float>(level);
        double at = static_cast<double>(j);
        // The sample before j is known within this rate.
        if (j > place.rate_first) {
            const float after = At(j) - dc;
            const float before = At(j - 1) - dc;
            if (before * side <= 0 && before != after) at = CrossingAt(j, before, after);
        }
        return at;
    }
    // The crossing before the edge seen at `at`, walking back no further
    // than the last edge (`floor`), the history or the rate.
    double Crossing(std::int64_t at, std::int64_t floor, float dc, int level) const {
        const std::int64_t lowest = std::max(std::max(floor, at - kCrossingReach), place.rate_first);
        return CrossingOf(WalkBack(at, lowest, dc, level), dc, level);
    }
    // The crossing before the edge seen at `at` in the block from `first`,
    // where no stop (`stops`: none before the edge in the block) lies after
    // the last edge (`floor`): out of the scan's loop, which seldom needs it.
    [[gnu::noinline]] double FarCrossing(std::int64_t at, std::int64_t first, bool stops, std::int64_t floor,
                                         float dc, int level) const {
        const std::int64_t lowest = std::max(std::max(floor, at - kCrossingReach), place.rate_first);
        const std::int64_t j = stops || lowest >= first ? lowest : WalkBack(first, lowest, dc, level);
        return CrossingOf(j, dc, level);
    }
};

// The edge seen at `i`, placed at sample `at` (a fraction between two):
// the pulse it ends handed to `store`.
template <typename Store>
inline void Emit(const EdgeClock& clock, double& last_edge, int& level_now, std::int64_t i, double at, int level,
                 Store&& store) {
    double edge = clock.At(at);
    if (edge <= last_edge) edge = clock.At(static_cast<double>(i));
    if (level_now != 0) {
        if (last_edge >= 0) store(Pulse{edge - last_edge, last_edge / kTStatesPerSecond});
        last_edge = edge;
    }
    level_now = level;
}

template <typename Samples>
VOC2TZX_AVX2_CLONE void ScanMarked(const Samples& samples, const ScanPlace& place, std::size_t start,
                                   BlockThresholds* blocks_at, std::size_t blocks, ScanState& state,
                                   std::vector<Pulse>& out, Pulse* pulses) {
    // Through the blocks the scan's state stays in locals, and the pulses
    // go to a buffer of the scan's own.
    int level_now = state.level;
    double last_edge = state.last_edge;
    std::int64_t floor = state.floor;
    const EdgeClock clock = place.clock;
    const Samples piece = samples;
    const Around<Samples> around{piece, place};
    const std::int64_t piece_first = place.piece_first;
    Pulse* next_out = pulses;
    const auto store = [&next_out](const Pulse& pulse) { *next_out++ = pulse; };
    for (std::size_t b = 0; b < blocks; ++b) {
        // A block the other detector scanned as floats (cut where this one's
        // pieces are not) is left to this one: seen where it is used, not by
        // a pass of its own over the blocks.
        if (!blocks_at[b].bits) [[unlikely]] {
            SetBits(samples, start + b * kBlock, blocks_at + b, 1);
        }
        const BlockThresholds& bits = blocks_at[b];
        std::uint32_t next = LevelChanges(bits.above, bits.below, level_now);
        if (next == 0) continue;
        if (next_out > pulses + (ScanScratch::kPulses - kBlock)) [[unlikely]] {
            out.insert(out.end(), pulses, next_out);
            next_out = pulses;
        }
        const std::size_t offset = start + b * kBlock;
        const std::int64_t first = piece_first + static_cast<std::int64_t>(offset);
        const float dc = bits.t.dc;
        // Scalar work only where a bit is set: the same search as for
        // floats, each edge's direction read from its bit.
        do {
            const auto i = static_cast<unsigned>(std::countr_zero(next));
            const std::int64_t at = first + i;
            const auto rise = static_cast<int>((bits.above >> i) & 1);
            const int level = 2 * rise - 1;
            // Where a walk back stops: for a fall, for a rise; i < 32.
            const std::uint32_t stops = bits.stops[rise] & ((std::uint32_t{1} << i) - 1);
            const int last_stop = 31 - std::countl_zero(stops);
            const std::int64_t after_stop = first + last_stop + 1;
            // The block lies within this rate and far less than the history
            // from its edges, so of the walk's limits only the last edge can
            // come after the stop.
            if (stops != 0 && after_stop >= floor) [[likely]] {
                // The crossing lies between the stop and the sample after
                // it, both in this block: the stop is on the zero line or
                // beyond, the sample after it is not.
                const std::size_t in = offset + static_cast<std::size_t>(last_stop);
                Emit(clock, last_edge, level_now, at,
                     CrossingAt(after_stop, piece.At(in) - dc, piece.At(in + 1) - dc), level, store);
            } else {
                Emit(clock, last_edge, level_now, at, around.FarCrossing(at, first, stops != 0, floor, dc, level),
                     level, store);
            }
            floor = at;
            next &= next - 1;
        } while (next != 0);
    }
    out.insert(out.end(), pulses, next_out);
    state = {level_now, last_edge, floor};
}

template <typename Samples>
VOC2TZX_AVX2_CLONE void MarkStored(const Samples& samples, std::size_t start, std::size_t count,
                                   const LevelTracker& tracker, LevelTracker::Levels& levels_now,
                                   BlockThresholds* out) {
    // A copy of the levels, so that they stay in registers.
    LevelTracker::Levels levels = levels_now;
    // The blocks' sums and extremes first, together; then the levels,
    // which move on from block to block.
    GroupLevels group_levels;
    LevelsOf(samples, start, count, group_levels);
    for (std::size_t b = 0; b < count; ++b) {
        const LevelTracker::BlockLevels block{group_levels.mean[b], group_levels.highest[b], group_levels.lowest[b]};
        out[b] = {tracker.Next(levels, block, kBlock), 0, 0, {0, 0}, false};
    }
    levels_now = levels;
    SetBits(samples, start, out, count);
}

}  // namespace

template <typename Samples>
void ScanEdges(const Samples& piece, const ScanPlace& place, std::size_t start, BlockThresholds* blocks,
               std::size_t count, ScanState& state, std::vector<Pulse>& out, ScanScratch& scratch) {
    ScanMarked(piece, place, start, blocks, count, state, out, scratch.get());
}

template <typename Samples>
void ScanFloats(const Samples& piece, const ScanPlace& place, const float* x, std::size_t size, std::int64_t first,
                const LevelTracker::Thresholds& t, ScanState& state, std::vector<Pulse>& out) {
    const Around<Samples> around{piece, place};
    // While high, only a swing below the low threshold is an edge, and
    // the other way round; before the first edge, either.
    const float least = -std::numeric_limits<float>::infinity();
    const float most = std::numeric_limits<float>::infinity();
    const auto store = [&out](const Pulse& pulse) { out.push_back(pulse); };
    std::size_t i = 0;
    while (true) {
        i = FirstOutside(x, i, size, state.level < 0 ? least : t.low, state.level > 0 ? most : t.high);
        if (i == size) break;
        const std::int64_t at = first + static_cast<std::int64_t>(i);
        const int level = x[i] > t.high ? +1 : -1;
        Emit(place.clock, state.last_edge, state.level, at, around.Crossing(at, state.floor, t.dc, level), level,
             store);
        state.floor = at;
        ++i;
    }
}

template <typename Samples>
void MarkBlocks(const Samples& piece, std::size_t start, std::size_t count, const LevelTracker& tracker,
                LevelTracker::Levels& levels, BlockThresholds* out) {
    MarkStored(piece, start, count, tracker, levels, out);
}

LevelTracker::Thresholds FloatThresholds(const LevelTracker& tracker, LevelTracker::Levels& levels, const float* x,
                                         std::size_t size) {
    // The sum in double: exact for every sample that came as an integer,
    // so that stored samples give the very same levels.
    double sum = 0;
    float highest = -std::numeric_limits<float>::infinity();
    float lowest = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < size; ++i) {
        sum += static_cast<double>(x[i]);
        highest = std::max(highest, x[i]);
        lowest = std::min(lowest, x[i]);
    }
    return tracker.Next(levels, {sum / static_cast<double>(size), highest, lowest}, size);
}

std::optional<std::size_t> LeadIn(const BlockThresholds* blocks, std::size_t first, int changes_wanted) {
    std::size_t lead = first;
    int changes = 0;
    int later = 0;  // the level of the first sample past a threshold after the block
    while (lead > 0 && changes < changes_wanted) {
        const BlockThresholds& block = blocks[--lead];
        if (!block.bits) return std::nullopt;
        const std::uint32_t past = block.above | block.below;
        if (past == 0) continue;
        const int first_level = (block.above >> std::countr_zero(past)) & 1 ? 1 : -1;
        const int last_level = (block.above >> (31 - std::countl_zero(past))) & 1 ? 1 : -1;
        changes += std::popcount(LevelChanges(block.above, block.below, first_level));
        if (later != 0 && last_level != later) ++changes;
        later = first_level;
    }
    return lead;
}

template void ScanFloats(const FloatPiece&, const ScanPlace&, const float*, std::size_t, std::int64_t,
                         const LevelTracker::Thresholds&, ScanState&, std::vector<Pulse>&);
#define VOC2TZX_SCAN_OF(Samples)                                                                                 \
    template void ScanEdges(const Samples&, const ScanPlace&, std::size_t, BlockThresholds*, std::size_t,        \
                            ScanState&, std::vector<Pulse>&, ScanScratch&);                                      \
    template void ScanFloats(const Samples&, const ScanPlace&, const float*, std::size_t, std::int64_t,          \
                             const LevelTracker::Thresholds&, ScanState&, std::vector<Pulse>&);
VOC2TZX_SCAN_OF(BytePiece)
VOC2TZX_SCAN_OF(IntPiece<std::int16_t>)
VOC2TZX_SCAN_OF(IntPiece<std::int32_t>)
#undef VOC2TZX_SCAN_OF
template void MarkBlocks(const BytePiece&, std::size_t, std::size_t, const LevelTracker&, LevelTracker::Levels&,
                         BlockThresholds*);
template void MarkBlocks(const IntPiece<std::int16_t>&, std::size_t, std::size_t, const LevelTracker&,
                         LevelTracker::Levels&, BlockThresholds*);
template void MarkBlocks(const IntPiece<std::int32_t>&, std::size_t, std::size_t, const LevelTracker&,
                         LevelTracker::Levels&, BlockThresholds*);

}  // namespace voc2tzx
