/*
 * Searches for the point after a bad cycle where full-cycle bits line up again. Start keeps the
 * first pulse and resets the run; each Add then pairs pulses into cycles until enough good ones
 * follow one another or the search reaches a limit. The pulses gathered meanwhile stay here until
 * TakePulses hands them over or Clear drops them.
 */
#include "voc2tzx/decode/BreakResync.h"

#include "voc2tzx/decode/FirmwareTimings.h"

namespace voc2tzx {

void BreakResync::Start(const Pulse& pulse, std::string reason) {
    break_start_ = pulse.start;
    reason_ = std::move(reason);
    pulses_.assign({pulse});
    bits_.clear();
    have_half_ = false;
}

BreakResync::Outcome BreakResync::Add(const Pulse& pulse, const TwoLengths& lengths) {
    if (pulses_.size() < kFirmware.most_break_pulses) pulses_.push_back(pulse);
    // A run is timed from its first bit, so one that began within the limit may still finish
    // beyond it.
    const double run_start = bits_.empty() ? pulse.start : bits_.front().second;
    if (kFirmware.silence.Holds(pulse.length, lengths.one) ||
        pulses_.size() >= kFirmware.most_break_pulses ||
        (run_start - break_start_) * kTStatesPerSecond >
            kFirmware.most_break_halves * lengths.one) {
        return Outcome::ended;
    }
    const bool may_be_half = lengths.MayBeHalf(pulse.length, tolerance_);
    if (!have_half_) {
        if (may_be_half) {
            half_ = pulse;
            have_half_ = true;
        } else {
            bits_.clear();
        }
        return Outcome::looking;
    }
    const double cycle = half_.length + pulse.length;
    if (lengths.FitsCycle(cycle, tolerance_)) {
        have_half_ = false;
        bits_.emplace_back(lengths.CycleIsOne(cycle) ? 1 : 0, half_.start);
        return bits_.size() < kFirmware.resync_bits ? Outcome::looking : Outcome::resumed;
    }
    // Out of step by one half, or still in the damage.
    bits_.clear();
    // The pulse that spoiled the cycle may be the first half of the next, which shifts the pairing
    // by one pulse.
    if (may_be_half) {
        half_ = pulse;
    } else {
        have_half_ = false;
    }
    return Outcome::looking;
}

std::vector<Pulse> BreakResync::TakePulses() {
    std::vector<Pulse> rest;
    rest.swap(pulses_);
    bits_.clear();
    return rest;
}

void BreakResync::Clear() {
    pulses_.clear();
    bits_.clear();
}

}  // namespace voc2tzx
