/*
 * Runs a state machine over pulses whose starts are in seconds and lengths in T-states. Add drives
 * it from search through leader and then sync or skip into data; a pulse that fits nowhere closes
 * what was open and starts a new search. Two things are held back on the way to the sink: a leader
 * without data, as a later run may prove to be its continuation, and the last numbered record,
 * whose pause is known only when the next one is complete. Finish must therefore follow the last
 * pulse, or these are never handed over.
 */
#include "voc2tzx/RecordDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace voc2tzx {
namespace {

// Leader pulses outside these lengths (about 290 Hz to 14 kHz) are not a
// tape leader but hum or hiss.
constexpr double kShortestLeaderPulse = 250;
constexpr double kLongestLeaderPulse = 12000;
// How quickly the followed timings move towards what is measured.
constexpr double kFollow = 1.0 / 32;
constexpr int kLeaderFollow = 64;
// No tape record comes near this; a longer one is a steady tone, not data.
constexpr int kMostBits = 8 * 1024 * 1024;
// A run this long is a piece of a leader; misfits spanning at most
// kMostGapPulses leader pulses (a click, a split pulse) join the pieces
// around them into one leader.
constexpr int kChainPulses = 16;
constexpr double kMostGapPulses = 8;

// More than eight one-pulses counts as silence: with a one-pulse of 1000 T-states, anything above
// 8000.
std::string Describe(const Pulse& pulse, double one) {
    char text[96];
    if (pulse.length > 8 * one) {
        std::snprintf(text, sizeof text, "silence or a dropout at %.3f s", pulse.start);
    } else {
        std::snprintf(text, sizeof text, "a pulse of %.0f T-states at %.3f s fits neither bit",
                      pulse.length, pulse.start);
    }
    return text;
}

double End(const Pulse& pulse) { return pulse.start + pulse.length / kTStatesPerSecond; }

bool LeaderLength(double mean) {
    return mean >= kShortestLeaderPulse && mean <= kLongestLeaderPulse;
}

}  // namespace

// The setting is a percentage, used from here on as a fraction: 20 becomes 0.2.
RecordDecoder::RecordDecoder(const DecodeSettings& settings, RecordSink sink)
    : settings_(settings), sink_(std::move(sink)), tolerance_(settings.maxp / 100.0) {}

// The tolerance is relative to the expected length, so at 0.2 an expected 1000 takes 800 to 1200.
// A timing not yet known (zero) matches nothing.
bool RecordDecoder::Matches(double pulse, double expected) const {
    return expected > 0 && std::fabs(pulse - expected) <= tolerance_ * expected;
}

// Within the tolerance, and nearer the leader's pulse than half or twice
// it: with a wide tolerance the sync must still end the leader.
bool RecordDecoder::FitsLeader(double pulse) const {
    return Matches(pulse, run_mean_) && pulse > 0.75 * run_mean_ && pulse < 1.5 * run_mean_;
}

// What may be half of the sync's zero-bit after the leader.
bool RecordDecoder::SyncHalf(double pulse) const {
    // For a leader pulse of 1000 at tolerance 0.2 this takes 300 to 700. At 0.4 the range would
    // reach 900, and the cap of 750 keeps leader pulses out.
    const double half = current_.leader_pulse / 2;
    return pulse >= half * (1 - 2 * tolerance_) && pulse <= half * (1 + 2 * tolerance_) &&
           pulse <= 0.75 * current_.leader_pulse;
}

// The gap is measured in pulses of the new run: at a mean of 1000 and tolerance 0.2, up to 9600
// T-states may lie between the pieces.
bool RecordDecoder::Continues(const Chain& chain, double start, double mean) const {
    return Matches(mean, chain.mean) &&
           (start - chain.end) * kTStatesPerSecond <= kMostGapPulses * mean * (1 + tolerance_);
}

void RecordDecoder::StartSearch(const Pulse& pulse) {
    // A run starting this late continues no earlier leader.
    if (unresolved_ && chain_ &&
        (pulse.start - chain_->end) * kTStatesPerSecond >
            kMostGapPulses * kLongestLeaderPulse * (1 + tolerance_)) {
        // Even the longest leader pulse could not bridge this gap, so the held leader is final and
        // can go out now.
        ReportUnresolved();
    }
    state_ = State::search;
    // The pulse that ended the last run or record is itself the first of the new run, as it may
    // open a leader.
    run_count_ = 1;
    run_mean_ = pulse.length;
    run_start_ = pulse.start;
    run_end_ = End(pulse);
}

void RecordDecoder::EndRun() {
    // A shorter run leaves the chain as it was, so the misfits of a click do not cut a leader in
    // two.
    if (run_count_ >= kChainPulses && LeaderLength(run_mean_)) {
        const bool goes_on = chain_ && Continues(*chain_, run_start_, run_mean_);
        if (!goes_on) ReportUnresolved();
        chain_ = Chain{goes_on ? chain_->start : run_start_, run_end_, run_mean_};
    }
    run_count_ = 0;
}

// Called when a leader ends, before the pulse that ended it is judged. It settles the fate of a
// held leader first: dropped if this run continues it, otherwise reported.
void RecordDecoder::StartRecord() {
    const bool goes_on = chain_ && Continues(*chain_, run_start_, run_mean_);
    if (goes_on) {
        unresolved_.reset();  // that leader went on into this one
    } else {
        ReportUnresolved();
    }
    const double start = goes_on ? chain_->start : run_start_;
    chain_ = Chain{start, run_end_, run_mean_};
    ++leaders_;

    current_ = Record{};
    current_.start = start;
    // Counted by its length, so that a click in it loses no pulse.
    const double pulses = std::round((run_end_ - start) * kTStatesPerSecond / run_mean_);
    // The span also covers what a click destroyed: 3000 pulses, a click four pulses long and 1000
    // more give 4004, though the last run counted only 1000.
    current_.leader_pulses = std::max(run_count_, static_cast<int>(pulses));
    current_.leader_pulse = run_mean_;
    // The number this record will get if it is kept. A leader without data leaves records_ alone,
    // so the next one asks for the same number.
    current_.raw = settings_.RawRecord(records_ + 1);
    if (current_.raw && (settings_.slock == 3 || settings_.slock == 4)) {
        current_.bit_kind = BitKind::single_pulse;
    }
    last_end_ = run_end_;
    run_count_ = 0;
}

// Parks the current record as a leader without data instead of handing it over, since StartRecord
// may still find that the leader went on.
void RecordDecoder::NoRecord(const std::string& reason) {
    ReportUnresolved();
    current_.no_record = true;
    current_.number = 0;
    current_.end_reason = reason;
    current_.end = last_end_;
    unresolved_ = std::move(current_);
    current_ = Record{};
}

void RecordDecoder::ReportUnresolved() {
    if (!unresolved_) return;
    Record record = std::move(*unresolved_);
    unresolved_.reset();
    Hand(std::move(record));
}

// While a numbered record waits for its pause, whatever comes after it queues behind it, so the
// sink gets records in the order of the tape.
void RecordDecoder::Hand(Record&& record) {
    if (waiting_for_pause_) {
        waiting_.push_back(std::move(record));
    } else {
        sink_(std::move(record));
    }
}

void RecordDecoder::Release(double next_start) {
    if (!waiting_for_pause_) return;
    // The front of the queue is the numbered record that is waiting; the others are leaders
    // without data met since. The pause runs from its end to the next numbered record's start,
    // never below zero.
    waiting_.front().pause_ms = std::max(0.0, (next_start - waiting_.front().end) * 1000.0);
    waiting_for_pause_ = false;
    for (Record& record : waiting_) sink_(std::move(record));
    waiting_.clear();
}

void RecordDecoder::Add(const Pulse& pulse) {
    ++pulses_;
    switch (state_) {
        case State::search:
            if (run_count_ > 0 && FitsLeader(pulse.length)) {
                ++run_count_;
                // A plain average for the first 64 pulses (1000 then 1040 gives 1020), after that
                // a moving one that follows drift in speed.
                run_mean_ += (pulse.length - run_mean_) / std::min(run_count_, kLeaderFollow);
                run_end_ = End(pulse);
                if (LeaderLength(run_mean_)) {
                    longest_run_ = std::max(longest_run_, run_count_);
                    if (run_count_ >= std::max(settings_.pilot, 1)) state_ = State::leader;
                }
            } else {
                // EndRun must come first: StartSearch overwrites the run it may add to the chain.
                EndRun();
                StartSearch(pulse);
            }
            return;

        case State::leader: {
            if (FitsLeader(pulse.length)) {
                ++run_count_;
                run_mean_ += (pulse.length - run_mean_) / kLeaderFollow;
                run_end_ = End(pulse);
                longest_run_ = std::max(longest_run_, run_count_);
                return;
            }
            StartRecord();
            // With slskip set, a raw record has no sync: that many pulses, beginning with this
            // one, are kept by length only.
            if (current_.raw && settings_.slskip > 0) {
                state_ = State::skip;
                skip_left_ = settings_.slskip;
                Add(pulse);
                return;
            }
            if (SyncHalf(pulse.length)) {
                current_.sync1 = pulse.length;
                last_end_ = End(pulse);
                state_ = State::sync;
                return;
            }
            char text[96];
            std::snprintf(text, sizeof text,
                          "a pulse of %.0f T-states at %.3f s is neither leader nor sync",
                          pulse.length, pulse.start);
            NoRecord(text);
            StartSearch(pulse);
            return;
        }

        case State::sync:
            // Judged by its whole cycle, as data bits are: at high speeds a
            // half-pulse is only a few samples long.
            if (SyncHalf(pulse.length) &&
                Matches(current_.sync1 + pulse.length, current_.leader_pulse)) {
                current_.sync2 = pulse.length;
                last_end_ = End(pulse);
                // Both sync halves are stored by now, and StartData takes the zero-bit's length
                // from them.
                StartData();
                return;
            }
            {
                char text[96];
                std::snprintf(text, sizeof text,
                              "the sync bit, %.0f + %.0f T-states at %.3f s, is no zero-bit",
                              current_.sync1, pulse.length, pulse.start);
                NoRecord(text);
            }
            StartSearch(pulse);
            return;

        case State::skip:
            current_.skipped.push_back(pulse.length);
            last_end_ = End(pulse);
            if (--skip_left_ == 0) StartData();
            return;

        case State::data:
            DataPulse(pulse);
            return;
    }
}

void RecordDecoder::StartData() {
    state_ = State::data;
    one_ = current_.leader_pulse;
    // Sync halves of 480 and 520 give a zero-pulse of 500. Without a sync, after skipped pulses,
    // half the leader's pulse stands in; a one-pulse is as long as a leader pulse either way.
    zero_ = current_.sync2 > 0 ? (current_.sync1 + current_.sync2) / 2 : current_.leader_pulse / 2;
    zero_sum_ = one_sum_ = 0;
    zero_count_ = one_count_ = 0;
    have_half_ = false;
}

void RecordDecoder::AddBit(int bit, double start) {
    // Bits fill each byte from the top: bit 10, counted from 0, sets 0x20 in the second byte. Each
    // byte's time counts from the start of the leader.
    if (current_.bits % 8 == 0) {
        current_.bytes.push_back(0);
        current_.byte_times.push_back(static_cast<float>(start - current_.start));
    }
    if (bit) current_.bytes.back() |= static_cast<std::uint8_t>(0x80 >> (current_.bits % 8));
    ++current_.bits;
}

void RecordDecoder::DataPulse(const Pulse& pulse) {
    const auto fits_half = [this](double length) {
        return Matches(length, zero_) || Matches(length, one_);
    };
    const bool fits = fits_half(pulse.length);
    const double middle = (zero_ + one_) / 2;

    if (current_.bit_kind == BitKind::single_pulse) {
        if (fits && current_.bits < kMostBits) {
            const int bit = pulse.length > middle ? 1 : 0;
            // Only the timing of the bit just read moves, by 1/32 of its error: a pulse 32
            // T-states too long shifts it by one.
            double& followed = bit ? one_ : zero_;
            followed += (pulse.length - followed) * kFollow;
            (bit ? one_sum_ : zero_sum_) += pulse.length;
            ++(bit ? one_count_ : zero_count_);
            AddBit(bit, pulse.start);
            last_end_ = End(pulse);
            return;
        }
        EndRecord(Describe(pulse, one_));
        StartSearch(pulse);
        return;
    }

    // A bit is a full cycle, and its length is what the tolerance judges:
    // the edge in its middle moves with noise, the cycle much less.
    if (!have_half_) {
        // A first half alone gets twice the tolerance, as the cycle decides later: with 500 and
        // 1000 at 0.2, anything from 300 to 1400 may open a bit.
        const bool plausible = pulse.length >= zero_ * (1 - 2 * tolerance_) &&
                               pulse.length <= one_ * (1 + 2 * tolerance_);
        if (plausible && current_.bits < kMostBits) {
            half_ = pulse;
            have_half_ = true;
            return;
        }
        EndRecord(Describe(pulse, one_));
        StartSearch(pulse);
        return;
    }

    have_half_ = false;
    const double cycle = half_.length + pulse.length;
    if (Matches(cycle, 2 * zero_) || Matches(cycle, 2 * one_)) {
        // With pulses of 500 and 1000 at tolerance 0.2, cycles of 800 to 1200 are a zero, 1600 to
        // 2400 a one, and 1400 ends the record. When a wide tolerance lets both match, the
        // midpoint of 1500 decides.
        const int bit = cycle > zero_ + one_ ? 1 : 0;
        double& followed = bit ? one_ : zero_;
        followed += (cycle / 2 - followed) * kFollow;
        (bit ? one_sum_ : zero_sum_) += cycle;
        (bit ? one_count_ : zero_count_) += 2;
        AddBit(bit, half_.start);
        last_end_ = End(pulse);
        return;
    }
    // A bit whose second half runs into silence: the tape ended after it.
    if (pulse.length > one_ * (1 + tolerance_) && fits_half(half_.length)) {
        const int bit = half_.length > middle ? 1 : 0;
        (bit ? one_sum_ : zero_sum_) += half_.length;
        ++(bit ? one_count_ : zero_count_);
        AddBit(bit, half_.start);
        // The silence hides where the second half ended, so it is taken to be as long as the
        // first. Only the measured half goes into the averages.
        last_end_ = End(half_) + half_.length / kTStatesPerSecond;
    }
    EndRecord(Describe(pulse, one_));
    StartSearch(pulse);
}

void RecordDecoder::EndRecord(const std::string& reason) {
    // The end is that of the last pulse accepted, not of the one that broke the record off.
    current_.end = last_end_;
    // A raw record keeps its leader and the pulses kept undecoded even when
    // no bit follows them.
    if (current_.bits == 0 && !(current_.raw && !current_.skipped.empty())) {
        NoRecord("no bit followed the sync: " + reason);
        return;
    }
    if (!current_.raw && current_.bits < 8) {
        NoRecord("short of a sync byte: " + reason);
        return;
    }
    current_.end_reason = reason;
    // Averages over the pulses measured, a full cycle counting as two; a bit value that never
    // occurred falls back on its followed timing.
    current_.zero_pulse = zero_count_ > 0 ? zero_sum_ / zero_count_ : zero_;
    current_.one_pulse = one_count_ > 0 ? one_sum_ / one_count_ : one_;
    current_.number = ++records_;
    // The earlier record must leave before this one is queued, because Release takes the front of
    // the queue and empties it.
    Release(current_.start);
    waiting_.push_back(std::move(current_));
    waiting_for_pause_ = true;
    current_ = Record{};
}

void RecordDecoder::Finish(double end) {
    switch (state_) {
        case State::data:
            if (have_half_) {
                // The recording stopped in the middle of a bit, so its first half alone decides
                // the value.
                const int bit = half_.length > (zero_ + one_) / 2 ? 1 : 0;
                (bit ? one_sum_ : zero_sum_) += half_.length;
                ++(bit ? one_count_ : zero_count_);
                AddBit(bit, half_.start);
                last_end_ = End(half_) + half_.length / kTStatesPerSecond;
                have_half_ = false;
            }
            EndRecord("the recording ended");
            break;
        case State::leader:
            // Turns the run into a record first, so that the leader is reported with its full
            // length and start.
            StartRecord();
            NoRecord("the recording ended in the leader");
            break;
        case State::skip:
            EndRecord("the recording ended");
            break;
        case State::sync:
            NoRecord("the recording ended after the leader");
            break;
        case State::search:
            break;
    }
    state_ = State::search;
    run_count_ = 0;
    // Nothing can continue a held leader now, and the last record's pause runs to the end of the
    // recording.
    ReportUnresolved();
    Release(end);
}

}  // namespace voc2tzx
