#pragma once
// Finds the edges of the tape signal: the DC level is taken out, and an edge
// counts only once the signal has swung past a threshold of `diff` per cent
// of the recent peak level, so that noise near the zero line makes none.
// Each edge is placed where the signal crossed the zero line on its way,
// between samples. The recording may come in pieces of any size: levels move
// per block of samples counted from the start, and the samples before a
// piece are kept, so that how the input is cut changes nothing.
//
// Samples come as floats between -1 and 1, or as stored (8- or 16-bit
// values, or the sum of two channels); every stored value is exactly one
// float, so both give the same edges: the floats are the reference, the
// stored values the fast way, scanned a block at a time in integers.
//
// The work may be split in two stages: a detector of the levels alone
// works out every block's thresholds, in order, and hands them to a detector
// of the edges alone, fed the same samples (cut alike or not), which places
// the edges by them.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "voc2tzx/signal/Avx2Clone.h"
#include "voc2tzx/signal/LevelTracker.h"
#include "voc2tzx/signal/Pulse.h"
#include "voc2tzx/signal/Shares.h"
#include "voc2tzx/memory/UnclearedVector.h"

namespace voc2tzx {

class EdgeDetector {
public:
    enum class Part { whole, levels, edges };
    explicit EdgeDetector(int diff_percent, Part part = Part::whole);

    void Feed(const float* samples, std::size_t n, double rate);
    void Feed(const std::vector<float>& samples, double rate) { Feed(samples.data(), samples.size(), rate); }
    // 8-bit unsigned samples: (b - 128) / 128.
    void Feed(const std::uint8_t* samples, std::size_t n, double rate);
    // Signed values: v / scale, where scale is a power of two.
    void Feed(const std::int16_t* samples, std::size_t n, double rate, int scale);
    // 32-bit values no larger than 2^24 either way (sums of two 16-bit samples).
    void Feed(const std::int32_t* samples, std::size_t n, double rate, int scale);
    // Ends the last pulse at the end of the recording.
    void Finish();

    // The pulses found since they were last taken, in order; the caller
    // empties it.
    std::vector<Pulse>& Pulses() { return pulses_; }

    double Now() const { return TStatesAt(static_cast<double>(total_)) / kTStatesPerSecond; }

    // The samples a block of levels holds; the levels of a block and its
    // thresholds, as the level tracker works them out.
    static constexpr std::size_t kBlock = LevelTracker::kBlock;
    using BlockLevels = LevelTracker::BlockLevels;
    using Thresholds = LevelTracker::Thresholds;
    // What a detector of the levels hands on for each block: its thresholds
    // and, where it scanned the block as stored values (`bits`), the samples
    // past them and, if there are any, those where a walk back from an edge
    // stops (on the zero line or beyond it: above for a fall, below for a
    // rise), so that the detector of the edges, the busier of the two, need
    // not find them. Trivial, so that the blocks are handed on by a plain
    // copy of bytes.
    struct BlockThresholds {
        Thresholds t;
        std::uint32_t below, above;
        std::uint32_t stops[2];
        bool bits;
    };
    // The blocks' thresholds as handed on: written in place as they are
    // worked out, never cleared first.
    using LevelsList = UnclearedVector<BlockThresholds>;
    // Part::levels: the blocks' thresholds since they were last taken, in
    // order; the caller empties it.
    LevelsList& LevelsOut() { return levels_out_; }
    // Part::edges: the thresholds of the blocks the next pieces (or Finish)
    // hold, as the detector of the levels gave them; kept until all are
    // used, and used in place (what this detector adds to a block is
    // written into it).
    void UseLevels(LevelsList& levels) {
        levels_in_ = &levels;
        next_level_ = 0;
    }
    // Part::edges: every threshold given has been used.
    bool UsedAllLevels() const { return levels_in_ == nullptr || next_level_ == levels_in_->size(); }
    // Part::edges: a piece of at least `least_blocks` blocks is scanned in
    // `shares` shares through `helpers`, each after the first from the
    // edges a few blocks before it, and taken only where the share before
    // ends as that scan began: the same pulses either way. Until then, or
    // with fewer than two shares, each piece in one go.
    void ShareWith(ShareOut helpers, std::size_t shares, std::size_t least_blocks);

private:
    template <typename Samples>
    void FeedSamples(const Samples& samples, std::size_t n, double rate);
    template <typename Samples>
    VOC2TZX_AVX2_CLONE void ScanBlocks(const Samples& samples, std::size_t start, std::size_t n);
    // Where a scan of the edges stands.
    struct ScanState {
        int level;           // +1 or -1 once known
        double last_edge;    // T-states
        std::int64_t floor;  // no zero crossing before the last edge counts
        // To the bit: a scan goes on from either alike.
        bool Same(const ScanState& other) const {
            return level == other.level && floor == other.floor &&
                   std::bit_cast<std::uint64_t>(last_edge) == std::bit_cast<std::uint64_t>(other.last_edge);
        }
    };
    // The edges of `blocks` blocks from sample `start` of the piece, their
    // pulses through `scratch` (kScanPulses) onto `out`; touches nothing of
    // the detector's but the blocks' bits, where they have none yet.
    template <typename Samples>
    VOC2TZX_AVX2_CLONE void ScanEdges(const Samples& samples, std::size_t start, BlockThresholds* blocks_at,
                                      std::size_t blocks, ScanState& state, std::vector<Pulse>& out,
                                      Pulse* scratch) const;
    // Part::edges: the piece's `blocks` blocks from `start` in shares, on
    // the helpers; false where it is too short or its levels are not all given.
    template <typename Samples>
    bool ScanShared(const Samples& samples, std::size_t start, std::size_t blocks);
    void SetRate(double rate);
    // One block of floats (a block that straddles pieces, or the reference).
    template <typename Piece>
    void ScanFloats(const float* x, std::size_t size, std::int64_t first, const Piece& piece);
    // The signal reached `level` at sample `i`; its zero crossing is looked
    // for in the piece, then in the history.
    template <typename Piece>
    void Edge(std::int64_t i, float dc, int level, const Piece& piece);
    // From `i` back to the first sample of the run on the signal's side of
    // the zero line, not before `lowest`.
    template <typename Piece>
    std::int64_t WalkBack(std::int64_t i, std::int64_t lowest, float dc, int level, const Piece& piece) const;
    // The edge seen at `i`, its run on the new side starting at `j`: placed
    // where the signal crossed the zero line, between samples.
    template <typename Piece>
    void Place(std::int64_t i, std::int64_t j, float dc, int level, const Piece& piece);
    // Where the run starting at `j` crossed the zero line (a sample, a fraction between two).
    template <typename Piece>
    double CrossingOf(std::int64_t j, float dc, int level, const Piece& piece) const;
    // The crossing before the edge seen at `at` in the block from `first`,
    // where no stop (`stops`: none before the edge in the block) lies after
    // the last edge (`floor`): out of the scan's loop, which seldom needs it.
    template <typename Piece>
    [[gnu::noinline]] double FarCrossing(std::int64_t at, std::int64_t first, bool stops, std::int64_t floor,
                                         float dc, int level, const Piece& piece) const;
    // The edge seen at `i`, placed at sample `at` (a fraction between two).
    void Emit(std::int64_t i, double at, int level);
    // The T-states at a sample of this rate, as TStatesAt gives them.
    struct EdgeClock {
        double clock, first, step;
        double At(double sample) const { return clock + (sample - first) * step; }
    };
    EdgeClock Clock() const { return {rate_clock_, static_cast<double>(rate_first_), step_}; }
    // Emit on the last edge and level given (those of the detector, or
    // copies a scan keeps in registers), the pulse handed to `store`.
    template <typename Store>
    static void EmitTo(const EdgeClock& clock, double& last_edge, int& level_now, std::int64_t i, double at,
                       int level, Store&& store);
    template <typename Piece>
    float At(std::int64_t k, const Piece& piece) const;
    float HistorySample(std::int64_t i) const {
        return history_[static_cast<std::size_t>(i - history_first_)];
    }
    // Keeps the samples before the next piece that a zero crossing may lie in.
    template <typename Samples>
    void KeepHistory(const Samples& samples, std::size_t n);
    void ScanLeftover();
    double TStatesAt(double sample) const { return Clock().At(sample); }

    // The next `count` blocks' thresholds from the detector of the levels.
    void TakeLevels(BlockThresholds* to, std::size_t count);

    LevelTracker tracker_;
    Part part_;
    LevelsList levels_out_;
    LevelsList* levels_in_ = nullptr;
    std::size_t next_level_ = 0;
    std::vector<Pulse> pulses_;
    // Blocks whose levels are worked out before their edges are looked for.
    static constexpr std::size_t kGroup = 256;
    // The pulses of the blocks being scanned, handed on whenever another
    // block (at most a pulse a sample) might not fit.
    static constexpr std::size_t kScanPulses = 1024;
    std::unique_ptr<Pulse[]> scan_pulses_;
    // A share's scan begins where the level changes this many times before it.
    static constexpr int kLeadChanges = 4;
    // A share's blocks [first, end), its scan from `lead` on; the state it
    // began its own blocks in (`from`) and ended in.
    struct Share {
        std::size_t lead = 0, first = 0, end = 0;
        ScanState from{}, state{};
    };
    ShareOut helpers_;
    std::size_t least_shared_blocks_ = 0;
    std::vector<Share> shares_;
    std::vector<std::vector<Pulse>> share_pulses_;
    std::vector<std::unique_ptr<Pulse[]>> share_scans_;
    double rate_ = 0;
    double step_ = 0;          // T-states per sample
    double rate_clock_ = 0;    // T-states at the first sample of this rate
    std::int64_t rate_first_ = 0;
    std::int64_t total_ = 0;   // samples fed so far
    int level_ = 0;            // +1 or -1 once known
    double last_edge_ = -1;    // T-states
    std::int64_t floor_ = 0;   // no zero crossing before the last edge counts

    // The piece being scanned starts at piece_first_; the samples before it.
    std::int64_t piece_first_ = 0;
    std::vector<float> history_;
    std::int64_t history_first_ = 0;
    std::size_t unscanned_ = 0;  // the last samples of history_ not yet in a block
};

}  // namespace voc2tzx
