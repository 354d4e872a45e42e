#include "voc2tzx/signal/EdgeDetector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "voc2tzx/memory/ReadyVector.h"
#include "voc2tzx/signal/StoredBlocks.h"

namespace voc2tzx {
namespace {

using namespace stored;

static_assert(std::is_trivial_v<EdgeDetector::BlockThresholds>, "blocks are handed on as bytes");

// How far back from where a swing is seen its zero crossing is looked for.
constexpr std::int64_t kHistory = 2048;
static_assert(kHistory > static_cast<std::int64_t>(EdgeDetector::kBlock));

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

}  // namespace

EdgeDetector::EdgeDetector(int diff_percent, Part part) : tracker_(diff_percent), part_(part) {}

void EdgeDetector::TakeLevels(BlockThresholds* to, std::size_t count) {
    // Both detectors are fed the same samples, so this never runs dry; if it
    // did, blocks without an edge are the safe reading.
    const std::size_t have = levels_in_ == nullptr ? 0 : std::min(count, levels_in_->size() - next_level_);
    if (have > 0) std::copy_n(levels_in_->data() + next_level_, have, to);
    next_level_ += have;
    constexpr float kNever = std::numeric_limits<float>::infinity();
    const BlockThresholds none{{0, -kNever, kNever}, 0, 0, {0, 0}, true};
    std::fill(to + have, to + count, none);
}

void EdgeDetector::ScanLeftover() {
    if (unscanned_ == 0) return;
    piece_first_ = total_;
    ScanFloats(history_.data() + history_.size() - unscanned_, unscanned_,
               total_ - static_cast<std::int64_t>(unscanned_), FloatPiece{nullptr});
    unscanned_ = 0;
}

void EdgeDetector::SetRate(double rate) {
    // Blocks and the walk back to a zero crossing stay within one rate.
    ScanLeftover();
    rate_clock_ = TStatesAt(static_cast<double>(total_));
    rate_first_ = total_;
    floor_ = total_;
    history_.clear();
    history_first_ = total_;
    rate_ = rate;
    step_ = kTStatesPerSecond / rate;
    tracker_.SetRate(rate);
}

template <typename Piece>
float EdgeDetector::At(std::int64_t k, const Piece& piece) const {
    return k >= piece_first_ ? piece.At(static_cast<std::size_t>(k - piece_first_)) : HistorySample(k);
}

template <typename Piece>
std::int64_t EdgeDetector::WalkBack(std::int64_t i, std::int64_t lowest, float dc, int level,
                                    const Piece& piece) const {
    const auto side = static_cast<float>(level);
    if (lowest > piece_first_) {
        // Nearly always: the walk stays within the piece.
        const auto in = static_cast<std::size_t>(i - piece_first_);
        std::size_t back = 0;
        const auto most = static_cast<std::size_t>(i - lowest);
        while (back < most && (piece.At(in - back - 1) - dc) * side > 0) ++back;
        return i - static_cast<std::int64_t>(back);
    }
    std::int64_t j = i;
    while (j > lowest && (At(j - 1, piece) - dc) * side > 0) --j;
    return j;
}

template <typename Piece>
void EdgeDetector::Edge(std::int64_t i, float dc, int level, const Piece& piece) {
    // Walk back to where the signal left the other side of the zero line.
    const std::int64_t lowest = std::max(std::max(floor_, i - kHistory), rate_first_);
    Place(i, WalkBack(i, lowest, dc, level, piece), dc, level, piece);
}

template <typename Piece>
double EdgeDetector::CrossingOf(std::int64_t j, float dc, int level, const Piece& piece) const {
    const auto side = static_cast<float>(level);
    double at = static_cast<double>(j);
    // The sample before j is known within this rate.
    if (j > rate_first_) {
        const float after = At(j, piece) - dc;
        const float before = At(j - 1, piece) - dc;
        if (before * side <= 0 && before != after) at = CrossingAt(j, before, after);
    }
    return at;
}

template <typename Piece>
double EdgeDetector::FarCrossing(std::int64_t at, std::int64_t first, bool stops, std::int64_t floor, float dc,
                                 int level, const Piece& piece) const {
    const std::int64_t lowest = std::max(std::max(floor, at - kHistory), rate_first_);
    const std::int64_t j = stops || lowest >= first ? lowest : WalkBack(first, lowest, dc, level, piece);
    return CrossingOf(j, dc, level, piece);
}

template <typename Piece>
void EdgeDetector::Place(std::int64_t i, std::int64_t j, float dc, int level, const Piece& piece) {
    Emit(i, CrossingOf(j, dc, level, piece), level);
}

template <typename Store>
inline void EdgeDetector::EmitTo(const EdgeClock& clock, double& last_edge, int& level_now, std::int64_t i,
                                 double at, int level, Store&& store) {
    double edge = clock.At(at);
    if (edge <= last_edge) edge = clock.At(static_cast<double>(i));
    if (level_now != 0) {
        if (last_edge >= 0) store(Pulse{edge - last_edge, last_edge / kTStatesPerSecond});
        last_edge = edge;
    }
    level_now = level;
}

void EdgeDetector::Emit(std::int64_t i, double at, int level) {
    EmitTo(Clock(), last_edge_, level_, i, at, level, [this](const Pulse& pulse) { pulses_.push_back(pulse); });
}

template <typename Piece>
void EdgeDetector::ScanFloats(const float* x, std::size_t size, std::int64_t first, const Piece& piece) {
    Thresholds t{};
    if (part_ == Part::edges) {
        BlockThresholds given;
        TakeLevels(&given, 1);
        t = given.t;
    } else {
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
        t = tracker_.Next(tracker_.levels(), {sum / static_cast<double>(size), highest, lowest}, size);
        if (part_ == Part::levels) {
            levels_out_.push_back({t, 0, 0, {0, 0}, false});
            return;
        }
    }

    // While high, only a swing below the low threshold is an edge, and
    // the other way round; before the first edge, either.
    const float least = -std::numeric_limits<float>::infinity();
    const float most = std::numeric_limits<float>::infinity();
    std::size_t i = 0;
    while (true) {
        i = FirstOutside(x, i, size, level_ < 0 ? least : t.low, level_ > 0 ? most : t.high);
        if (i == size) break;
        const std::int64_t at = first + static_cast<std::int64_t>(i);
        Edge(at, t.dc, x[i] > t.high ? +1 : -1, piece);
        floor_ = at;
        ++i;
    }
}

template <typename Samples>
void EdgeDetector::ScanBlocks(const Samples& samples, std::size_t start, std::size_t n) {
    if constexpr (std::is_same_v<Samples, FloatPiece>) {
        for (; start + kBlock <= n; start += kBlock) {
            ScanFloats(samples.x + start, kBlock, piece_first_ + static_cast<std::int64_t>(start), samples);
        }
    } else {
        const Part part = part_;
        // Room for the piece at once, not by repeated growth.
        const std::size_t blocks_here = (n - start) / kBlock;
        if (part == Part::levels) {
            ReserveReady(levels_out_, levels_out_.size() + blocks_here);
        } else {
            // Commonly two edges to a block.
            ReserveReady(pulses_, pulses_.size() + 2 * blocks_here);
        }
        if (!scan_pulses_) scan_pulses_ = std::make_unique<Pulse[]>(kScanPulses);
        if (part == Part::edges && ScanShared(samples, start, blocks_here)) return;
        // First the levels and the bits of a group of blocks, then the edges
        // in them: the levels never wait for an edge, and no branch waits
        // for the levels.
        static_assert(kGroup <= GroupLevels::kMostBlocks);
        BlockThresholds group[kGroup];
        while (start + kBlock <= n) {
            const std::size_t blocks = std::min(kGroup, (n - start) / kBlock);
            BlockThresholds* blocks_at = group;
            if (part == Part::edges) {
                if (levels_in_ != nullptr && levels_in_->size() - next_level_ >= blocks) [[likely]] {
                    blocks_at = levels_in_->data() + next_level_;
                    next_level_ += blocks;
                } else {
                    TakeLevels(group, blocks);
                }
            } else {
                // A copy of the levels, so that they stay in registers: the
                // group's floats might otherwise be the detector's own.
                LevelTracker::Levels levels = tracker_.levels();
                // The levels handed on are written where they are handed
                // on (room for the piece is ready), not copied there.
                if (part == Part::levels) {
                    const std::size_t first = levels_out_.size();
                    levels_out_.resize(first + blocks);
                    blocks_at = levels_out_.data() + first;
                }
                // The blocks' sums and extremes first, together; then the
                // levels, which move on from block to block.
                GroupLevels group_levels;
                LevelsOf(samples, start, blocks, group_levels);
                for (std::size_t b = 0; b < blocks; ++b) {
                    const BlockLevels block{group_levels.mean[b], group_levels.highest[b], group_levels.lowest[b]};
                    blocks_at[b] = {tracker_.Next(levels, block, kBlock), 0, 0, {0, 0}, false};
                }
                tracker_.levels() = levels;
                SetBits(samples, start, blocks_at, blocks);
                if (part == Part::levels) {
                    start += blocks * kBlock;
                    continue;
                }
            }
            ScanState state{level_, last_edge_, floor_};
            ScanEdges(samples, start, blocks_at, blocks, state, pulses_, scan_pulses_.get());
            level_ = state.level;
            last_edge_ = state.last_edge;
            floor_ = state.floor;
            start += blocks * kBlock;
        }
    }
}

template <typename Samples>
void EdgeDetector::ScanEdges(const Samples& samples, std::size_t start, BlockThresholds* blocks_at,
                             std::size_t blocks, ScanState& state, std::vector<Pulse>& out,
                             Pulse* pulses) const {
    // Through the blocks the scan's state stays in locals, and the pulses
    // go to a buffer of the scan's own: a pulse stored through the vector
    // (which may grow) might otherwise be any of these, each then read
    // again at every edge.
    int level_now = state.level;
    double last_edge = state.last_edge;
    std::int64_t floor = state.floor;
    const EdgeClock clock = Clock();
    const Samples piece = samples;
    const std::int64_t piece_first = piece_first_;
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
        if (next_out > pulses + (kScanPulses - kBlock)) [[unlikely]] {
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
                EmitTo(clock, last_edge, level_now, at,
                       CrossingAt(after_stop, piece.At(in) - dc, piece.At(in + 1) - dc), level, store);
            } else {
                EmitTo(clock, last_edge, level_now, at, FarCrossing(at, first, stops != 0, floor, dc, level, piece),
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
bool EdgeDetector::ScanShared(const Samples& samples, std::size_t start, std::size_t blocks) {
    const std::size_t count = shares_.size();
    if (count < 2 || blocks < least_shared_blocks_ || levels_in_ == nullptr ||
        levels_in_->size() - next_level_ < blocks) {
        return false;
    }
    BlockThresholds* const blocks_at = levels_in_->data() + next_level_;
    // Each share after the first is scanned from far enough before it that
    // the level changes a few times, whatever silence lies there; those
    // blocks are only read, by every share.
    std::vector<Share>& shares = shares_;
    for (std::size_t k = 0; k < count; ++k) {
        Share& share = shares[k];
        share = Share{};
        share.first = blocks * k / count;
        share.end = blocks * (k + 1) / count;
        share.lead = share.first;
        if (k == 0) continue;
        int changes = 0;
        int later = 0;  // the level of the first sample past a threshold after the block
        while (share.lead > 0 && changes < kLeadChanges) {
            const BlockThresholds& block = blocks_at[--share.lead];
            if (!block.bits) return false;
            const std::uint32_t past = block.above | block.below;
            if (past == 0) continue;
            const int first_level = (block.above >> std::countr_zero(past)) & 1 ? 1 : -1;
            const int last_level = (block.above >> (31 - std::countl_zero(past))) & 1 ? 1 : -1;
            changes += std::popcount(LevelChanges(block.above, block.below, first_level));
            if (later != 0 && last_level != later) ++changes;
            later = first_level;
        }
    }
    next_level_ += blocks;
    for (std::size_t k = 1; k < count; ++k) {
        if (!share_scans_[k]) share_scans_[k] = std::make_unique<Pulse[]>(kScanPulses);
    }
    ScanState state{level_, last_edge_, floor_};
    RunShares(helpers_, count, [&](std::size_t k) {
        Share& share = shares[k];
        if (k == 0) return ScanEdges(samples, start, blocks_at, share.end, state, pulses_, scan_pulses_.get());
        // From no edge known: by the share's first block the level and the
        // last edges are those the share before ends in, nearly always;
        // where they are not, the share is scanned again.
        std::vector<Pulse>& out = share_pulses_[k];
        share.state = {0, -1, piece_first_ + static_cast<std::int64_t>(start + share.lead * kBlock)};
        out.clear();
        ScanEdges(samples, start + share.lead * kBlock, blocks_at + share.lead, share.first - share.lead,
                  share.state, out, share_scans_[k].get());
        share.from = share.state;
        out.clear();
        ScanEdges(samples, start + share.first * kBlock, blocks_at + share.first, share.end - share.first,
                  share.state, out, share_scans_[k].get());
    });
    for (std::size_t k = 1; k < count; ++k) {
        const Share& share = shares[k];
        if (state.Same(share.from)) {
            pulses_.insert(pulses_.end(), share_pulses_[k].begin(), share_pulses_[k].end());
            state = share.state;
        } else {
            ScanEdges(samples, start + share.first * kBlock, blocks_at + share.first, share.end - share.first,
                      state, pulses_, scan_pulses_.get());
        }
    }
    level_ = state.level;
    last_edge_ = state.last_edge;
    floor_ = state.floor;
    return true;
}

void EdgeDetector::ShareWith(ShareOut helpers, std::size_t shares, std::size_t least_blocks) {
    helpers_ = std::move(helpers);
    least_shared_blocks_ = least_blocks;
    if (!helpers_) shares = 0;
    shares_.assign(shares, Share{});
    share_pulses_.resize(shares);
    share_scans_.resize(shares);
}

template <typename Samples>
void EdgeDetector::KeepHistory(const Samples& samples, std::size_t n) {
    constexpr std::size_t keep = static_cast<std::size_t>(kHistory) + 2 * kBlock;
    if (n >= keep) {
        history_.resize(keep);
        for (std::size_t k = 0; k < keep; ++k) history_[k] = samples.At(n - keep + k);
    } else {
        const std::size_t old = history_.size();
        history_.resize(old + n);
        for (std::size_t k = 0; k < n; ++k) history_[old + k] = samples.At(k);
        // Cut back only once it holds twice what it needs: many small
        // pieces would otherwise move the whole history at each one.
        if (history_.size() > 2 * keep) {
            history_.erase(history_.begin(),
                           history_.begin() + static_cast<std::ptrdiff_t>(history_.size() - keep));
        }
    }
    history_first_ = total_ - static_cast<std::int64_t>(history_.size());
}

template <typename Samples>
void EdgeDetector::FeedSamples(const Samples& samples, std::size_t n, double rate) {
    if (rate != rate_) SetRate(rate);
    piece_first_ = total_;
    std::size_t start = 0;

    // The samples left over from the last piece begin this piece's first block.
    if (unscanned_ > 0) {
        const std::size_t wanted = kBlock - unscanned_;
        if (n < wanted) {
            total_ += static_cast<std::int64_t>(n);
            KeepHistory(samples, n);
            unscanned_ += n;
            piece_first_ = total_;
            return;
        }
        float joined[kBlock];
        std::copy(history_.end() - static_cast<std::ptrdiff_t>(unscanned_), history_.end(), joined);
        for (std::size_t k = 0; k < wanted; ++k) joined[unscanned_ + k] = samples.At(k);
        ScanFloats(joined, kBlock, piece_first_ - static_cast<std::int64_t>(unscanned_), samples);
        start = wanted;
    }
    ScanBlocks(samples, start, n);
    unscanned_ = (n - start) % kBlock;
    total_ += static_cast<std::int64_t>(n);
    KeepHistory(samples, n);
    piece_first_ = total_;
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
    ScanLeftover();
    const double end = TStatesAt(static_cast<double>(total_));
    if (last_edge_ >= 0 && end > last_edge_) {
        pulses_.push_back(Pulse{end - last_edge_, last_edge_ / kTStatesPerSecond});
    }
    last_edge_ = -1;
}

}  // namespace voc2tzx
