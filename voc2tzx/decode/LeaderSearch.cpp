/*
 * Keeps what is known of a leader while pulses arrive: the current run and its followed mean, the
 * misfits held after it, a raw record's tail, and the chain left by the last long run. A run that
 * ends is folded into the chain, and a later one near enough in time and pulse length takes over
 * its start, so a click does not move where the record begins. After StartGap the decoder feeds
 * GapPulse until the misfits are counted into the leader or handed back to be routed again.
 */
#include "voc2tzx/decode/LeaderSearch.h"

#include <algorithm>
#include <cmath>

namespace voc2tzx {

// Within the tolerance, and nearer the leader's pulse than half or twice
// it: with a wide tolerance the sync must still end the leader.
bool LeaderSearch::FitsLeader(double pulse) const {
    const double mean = Mean();
    return Within(pulse, mean, tolerance_) && pulse > 0.75 * mean && pulse < 1.5 * mean;
}

bool LeaderSearch::SyncHalf(double pulse) const {
    const double mean = Mean();
    const double half = mean / 2;
    // With a mean of 2000 and a tolerance of 0.3 the half could span 400 to 1600, but this cap
    // stops it at 1500, above which FitsLeader begins, so no pulse passes both.
    return pulse >= half * (1 - 2 * tolerance_) && pulse <= half * (1 + 2 * tolerance_) &&
           pulse <= 0.75 * mean;
}

bool LeaderSearch::Continues(double start, double mean) const {
    return chain_ && Within(mean, chain_->mean, tolerance_) &&
           (start - chain_->end) * kTStatesPerSecond <=
               kFirmware.most_gap_pulses * mean * (1 + tolerance_);
}

// No mean is known yet for the run to come, so the longest leader pulse allowed sets the limit.
bool LeaderSearch::Outlived(double start) const {
    return chain_ && (start - chain_->end) * kTStatesPerSecond >
                         kFirmware.most_gap_pulses * kFirmware.leader.longest * (1 + tolerance_);
}

void LeaderSearch::GrowLeader(const Pulse& first, const Pulse& second) {
    count_ += 2;
    mean_.Settle();
    mean_.Add((first.length + second.length) / 2);
    end_ = EndOf(second);
    longest_run_ = std::max(longest_run_, count_);
    TailPulse(first.length);
    TailPulse(second.length);
}

void LeaderSearch::AddPulse(const Pulse& pulse) {
    ++count_;
    end_ = EndOf(pulse);
    TailPulse(pulse.length);
}

// A run under chain_pulses leaves the chain as it was, so its time counts as part of the gap.
bool LeaderSearch::EndRun() {
    bool alone = false;
    if (count_ >= kFirmware.chain_pulses && kFirmware.leader.Holds(Mean())) {
        const bool goes_on = Continues(start_, Mean());
        alone = !goes_on;
        chain_ = Chain{goes_on ? chain_->start : start_, end_, Mean()};
    }
    count_ = 0;
    return alone;
}

void LeaderSearch::Restart(const Pulse& pulse) {
    count_ = 0;
    tail_.reset();
    Hold(pulse);
}

void LeaderSearch::Clear() {
    count_ = 0;
    tail_.reset();
    have_half_ = false;
    gap_.clear();
}

void LeaderSearch::BeginAt(int pulses, double mean, double start, double end) {
    count_ = pulses;
    mean_.Start(mean);
    start_ = start;
    end_ = end;
    longest_run_ = std::max(longest_run_, count_);
}

LeaderSearch::Leader LeaderSearch::TakeLeader() {
    Leader leader;
    // Must be asked before the chain is overwritten below.
    leader.goes_on = Continues(start_, Mean());
    leader.start = leader.goes_on ? chain_->start : start_;
    leader.end = end_;
    leader.mean = Mean();
    chain_ = Chain{leader.start, end_, Mean()};
    // Counted by its length, so that a click in it loses no pulse.
    const double pulses = std::round((end_ - leader.start) * kTStatesPerSecond / Mean());
    leader.pulses = std::max(count_, static_cast<int>(pulses));
    // The mean stays, since the decoder still measures the sync and the tail by it afterwards.
    count_ = 0;
    return leader;
}

LeaderSearch::Gap LeaderSearch::GapPulse(const Pulse& pulse, bool raw, std::vector<Pulse>& rest) {
    const double mean = Mean();
    double before = 0;
    for (const Pulse& p : gap_) before += p.length;
    // Misfits that add up to whole leader pulses, then a leader pulse again.
    const double pulses = std::round(before / mean);
    // With a mean of 2000, misfits of 900, 1100 and 2050 add up to 4050, which rounds to 2 pulses
    // and is 50 off, so the count grows by 2.
    if (FitsLeader(pulse.length) && pulses >= 1 &&
        std::fabs(before - pulses * mean) <= tolerance_ * mean) {
        if (raw) {
            // Taken before the count and end move past the misfits, so the tail remembers the
            // leader as it stood ahead of them.
            if (!tail_) tail_ = Tail{{}, count_, end_};
            for (const Pulse& p : gap_) TailPulse(p.length);
        }
        count_ += static_cast<int>(pulses);
        end_ = EndOf(gap_.back());
        gap_.clear();
        Hold(pulse);
        return Gap::rejoined;
    }
    gap_.push_back(pulse);
    if (before + pulse.length > kFirmware.most_gap_pulses * mean * (1 + tolerance_) ||
        gap_.size() > kFirmware.most_gap_pieces) {
        rest.clear();
        rest.swap(gap_);
        return Gap::ended;
    }
    return Gap::open;
}

std::optional<LeaderSearch::Tail> LeaderSearch::TakeTail() {
    std::optional<Tail> tail = std::move(tail_);
    tail_.reset();
    return tail;
}

void LeaderSearch::TailPulse(double length) {
    if (!tail_) return;
    tail_->pulses.push_back(length);
    if (tail_->pulses.size() > kFirmware.most_tail_pulses) tail_.reset();
}

double LeaderSearch::SettledBefore(double at, bool in_leader) const {
    if (have_half_) at = std::min(at, half_.start);
    // A run, or a leader, may yet begin a record: where it began, or where
    // the leader it goes on from did.
    if (count_ > 0 || in_leader) at = std::min(at, start_);
    if (chain_) at = std::min(at, chain_->start);
    return at;
}

}  // namespace voc2tzx
