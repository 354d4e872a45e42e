#pragma once
// What a scan of the recording carries from one piece to the next, so that
// how the input is cut changes nothing: the samples before the piece that
// a zero crossing may lie in (the history), the last samples of a piece not
// yet in a block, which begin the next piece's first block, and the clock
// of the samples at their rate. Blocks are counted from the start of a
// rate; a block that straddles two pieces, or the short block a rate or
// the recording ends with, is handed on as floats.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "voc2tzx/signal/EdgeScan.h"
#include "voc2tzx/signal/LevelTracker.h"
#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx {

class PieceCarry {
  public:
    static constexpr std::size_t kBlock = LevelTracker::kBlock;

    double rate() const { return rate_; }
    // A new rate from the next sample on (the samples not yet in a block
    // handed on first, by Leftover): the clock goes on from where it
    // stands, and blocks and history start afresh.
    void StartRate(double rate) {
        clock_.clock = TStatesAt(static_cast<double>(total_));
        clock_.first = static_cast<double>(total_);
        clock_.step = kTStatesPerSecond / rate;
        rate_first_ = total_;
        history_.clear();
        history_first_ = total_;
        rate_ = rate;
    }
    std::int64_t total() const { return total_; }
    double TStatesAt(double sample) const { return clock_.At(sample); }
    double Now() const { return TStatesAt(static_cast<double>(total_)) / kTStatesPerSecond; }
    // Where the samples of the piece being fed lie, for its scan.
    ScanPlace Place() const { return {piece_first_, history_.data(), history_first_, rate_first_, clock_}; }

    // Feeds a piece of `n` samples: a block joined from the samples left
    // over and the piece's first goes to `floats(x, size, first, piece)`,
    // the piece's whole blocks from sample `start` to `blocks(start)`.
    template <typename Samples, typename Floats, typename Blocks>
    void Feed(const Samples& samples, std::size_t n, Floats&& floats, Blocks&& blocks) {
        piece_first_ = total_;
        std::size_t start = 0;
        if (unscanned_ > 0) {
            const std::size_t wanted = kBlock - unscanned_;
            if (n < wanted) {
                Keep(samples, n);
                unscanned_ += n;
                return;
            }
            float joined[kBlock];
            std::copy(history_.end() - static_cast<std::ptrdiff_t>(unscanned_), history_.end(), joined);
            for (std::size_t k = 0; k < wanted; ++k) joined[unscanned_ + k] = samples.At(k);
            floats(static_cast<const float*>(joined), kBlock, piece_first_ - static_cast<std::int64_t>(unscanned_),
                   samples);
            start = wanted;
        }
        blocks(start);
        unscanned_ = (n - start) % kBlock;
        Keep(samples, n);
    }
    // The samples not yet in a block, if any, to `floats(x, size, first)`,
    // as a short block: at a new rate and at the end of the recording.
    template <typename Floats>
    void Leftover(Floats&& floats) {
        if (unscanned_ == 0) return;
        piece_first_ = total_;
        floats(history_.data() + history_.size() - unscanned_, unscanned_,
               total_ - static_cast<std::int64_t>(unscanned_));
        unscanned_ = 0;
    }

  private:
    // The piece counted, and the samples kept that a zero crossing after it may lie in.
    template <typename Samples>
    void Keep(const Samples& samples, std::size_t n) {
        total_ += static_cast<std::int64_t>(n);
        constexpr std::size_t keep = static_cast<std::size_t>(kCrossingReach) + 2 * kBlock;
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
        piece_first_ = total_;
    }

    double rate_ = 0;
    EdgeClock clock_;
    std::int64_t rate_first_ = 0;
    std::int64_t total_ = 0;  // samples fed so far
    // The piece being fed starts at piece_first_; the samples before it.
    std::int64_t piece_first_ = 0;
    std::vector<float> history_;
    std::int64_t history_first_ = 0;
    std::size_t unscanned_ = 0;  // the last samples of history_ not yet in a block
};

}  // namespace voc2tzx
