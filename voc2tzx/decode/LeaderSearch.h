#pragma once
// The search for a leader: pulses taken in pairs, a run of full cycles that
// agree within the tolerance, its mean followed; runs that a click or a
// split pulse broke joined into one leader (a chain); misfits after a
// leader held until the leader goes on or has ended; and, for a raw
// record, the pulses from such misfits on as they were.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "voc2tzx/decode/FirmwareTimings.h"
#include "voc2tzx/decode/Follower.h"
#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx {

class LeaderSearch {
public:
    LeaderSearch(double tolerance, int pilot) : tolerance_(tolerance), pilot_(pilot) {}

    // A raw record's leader after misfits taken for leader pulses close
    // before its sync (an odd sync, a marker): the pulses as they were from
    // the misfits on, with the leader's count and end before them.
    struct Tail {
        std::vector<double> pulses;
        int count = 0;
        double end = 0;
    };
    // The leader a record begins with.
    struct Leader {
        bool goes_on = false;  // it went on from an earlier leader
        double start = 0;      // seconds, its first pulse
        double end = 0;        // seconds, the end of its last pulse
        int pulses = 0;
        double mean = 0;       // T-states
    };
    // What a misfit after the leader came to.
    enum class Gap { open, rejoined, ended };

    // Whether `pulse`, with the one held before it, makes a pair: then
    // `first` is that one. Else `pulse` is held.
    [[gnu::always_inline]] bool Pair(const Pulse& pulse, Pulse& first) {
        if (!have_half_) {
            half_ = pulse;
            have_half_ = true;
            return false;
        }
        have_half_ = false;
        first = half_;
        return true;
    }
    void Hold(const Pulse& pulse) {
        half_ = pulse;
        have_half_ = true;
    }

    // A full cycle of the leader.
    [[gnu::always_inline]] bool FitsCycle(double first, double second) const;
    bool FitsLeader(double pulse) const;
    // What may be half of the sync's zero-bit after the leader.
    bool SyncHalf(double pulse) const;
    // A sync's full cycle, a leader pulse long.
    bool SyncCycle(double cycle) const { return Within(cycle, Mean(), tolerance_); }

    bool Running() const { return count_ > 0; }
    // A cycle more of the run while it is searched: its mean that of all so far.
    [[gnu::always_inline]] void Grow(const Pulse& first, const Pulse& second) {
        count_ += 2;
        mean_.Add((first.length + second.length) / 2);
        end_ = EndOf(second);
    }
    // A cycle more of a leader found: its mean followed.
    void GrowLeader(const Pulse& first, const Pulse& second);
    // A leader pulse alone more: the last before the sync, or before pulses kept.
    void AddPulse(const Pulse& pulse);
    // Starts a run with the pair, if its halves agree; else holds `second`.
    [[gnu::always_inline]] bool Begin(const Pulse& first, const Pulse& second);
    // Whether the run is a leader, of leader length and at least /pilot pulses.
    [[gnu::always_inline]] bool CountAsLeader();
    // The run ended: whether it began a chain of its own, so that a leader
    // before it that led to no record stands alone.
    bool EndRun();
    // Whether a run starting at `start` is too late to go on from the chain.
    bool Outlived(double start) const;
    // Starts searching again at `pulse`.
    void Restart(const Pulse& pulse);
    // The leader ends here; the search starts again from nothing.
    void Clear();
    // A leader found in a trailer, that a record begins with.
    void BeginAt(int pulses, double mean, double start, double end);
    // The leader a record begins with; the run starts again.
    Leader TakeLeader();

    // Misfits after the leader: the first two, then one by one; `raw`: the
    // record the leader may begin is raw. Where the leader ended, `rest`
    // holds the misfits.
    void StartGap(const Pulse& first, const Pulse& second) { gap_.assign({first, second}); }
    Gap GapPulse(const Pulse& pulse, bool raw, std::vector<Pulse>& rest);
    // The raw record's tail, if any; the tail is let go.
    std::optional<Tail> TakeTail();
    void DropTail() { tail_.reset(); }

    double Mean() const { return mean_.Length(); }
    int LongestRun() const { return longest_run_; }
    // Where what may yet begin a record begins, in seconds, if anything may.
    double SettledBefore(double at, bool in_leader) const;

private:
    void TailPulse(double length);
    bool Continues(double start, double mean) const;

    double tolerance_;
    int pilot_;
    // The run of agreeing pulses that may be a leader.
    int count_ = 0;
    Follower mean_{kFirmware.follow_leader, Follower::Step::division};
    double start_ = 0;
    double end_ = 0;
    // A run, perhaps restarted after a few misfits: a click in a leader
    // must not move the record's start. The last long run before this one.
    struct Chain {
        double start = 0;  // seconds, its first pulse
        double end = 0;    // seconds, the end of its last pulse
        double mean = 0;   // T-states
    };
    std::optional<Chain> chain_;
    std::optional<Tail> tail_;
    std::vector<Pulse> gap_;  // misfits after a leader
    bool have_half_ = false;
    Pulse half_;
    int longest_run_ = 0;
};

// Within the tolerance, and each half nearer the leader's pulse than the
// sync's: its length is what the tolerance judges, as for data.
inline bool LeaderSearch::FitsCycle(double first, double second) const {
    const double cycle = first + second;
    const double mean = Mean();
    const auto half_fits = [&](double half) {
        return half > 0.6 * mean && half < 1.45 * mean &&
               std::fabs(half - mean) <= 2 * tolerance_ * mean;
    };
    return Within(cycle, 2 * mean, tolerance_) && cycle > 1.5 * mean && cycle < 3 * mean &&
           half_fits(first) && half_fits(second);
}

// A run begins with a cycle whose halves agree; else the pairs are out of
// step, and the second half may begin one. Inline, as CountAsLeader: the
// search tries them at almost every pair.
inline bool LeaderSearch::Begin(const Pulse& first, const Pulse& second) {
    const double cycle = first.length + second.length;
    if (std::fabs(first.length - second.length) <= tolerance_ * cycle && cycle > 0) {
        tail_.reset();
        count_ = 2;
        mean_.Start(cycle / 2);
        start_ = first.start;
        end_ = EndOf(second);
        return true;
    }
    Hold(second);
    return false;
}

inline bool LeaderSearch::CountAsLeader() {
    if (!kFirmware.leader.Holds(Mean())) return false;
    longest_run_ = std::max(longest_run_, count_);
    return count_ >= std::max(pilot_, 1);
}

}  // namespace voc2tzx
