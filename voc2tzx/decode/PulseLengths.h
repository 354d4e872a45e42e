#pragma once
// How a pulse is told by the lengths it is measured against, one rule for
// the records' decoder and for the finder of kept parts: within a
// tolerance of a length, of one of two lengths (a zero's and a one's), in
// the range a tone is made of, or silence.

#include <algorithm>
#include <cmath>

namespace voc2tzx {

// Whether `pulse` lies within `tolerance` (a share) of `expected`. Both
// tests made, not a branch between them: on data the outcome is as good as
// random.
[[gnu::always_inline]] inline bool Within(double pulse, double expected, double tolerance) {
    return (expected > 0) & (std::fabs(pulse - expected) <= tolerance * expected);
}

// How far `pulse` lies from `length`, as a share of it.
inline double Off(double pulse, double length) { return std::fabs(pulse - length) / length; }

// The lengths a leader's or a tone's pulses lie within; shorter ones are
// hiss, longer ones hum.
struct LengthRange {
    double shortest = 0, longest = 0;  // T-states
    constexpr bool Holds(double pulse) const { return pulse >= shortest && pulse <= longest; }
};

// What is silence rather than a bit: a pulse longer than so many of a
// one-bit's pulses (the rule follows the speed), or, where that share is
// 0, at least so many T-states whatever the speed.
struct SilenceRule {
    double ones = 0;
    double t_states = 0;
    constexpr bool Holds(double pulse, double one) const {
        return ones > 0 ? pulse > ones * one : pulse >= t_states;
    }
};

// A cycle read out of step is the second half of one bit and the first of
// the next: where the two differ, a zero's half and a one's, near the
// threshold. Within half the tolerance of it, halves further apart than
// this are such a cycle, no bit: a turned phase makes a bit's halves
// uneven too, but less so.
inline constexpr double kOutOfStepBand = 0.5;
inline constexpr double kOutOfStepHalves = 1.8;

// A zero's and a one's length, by which a bit is told.
struct TwoLengths {
    double zero = 0, one = 0;

    // Within the tolerance of either; both tests made, as for Within.
    [[gnu::always_inline]] bool Fits(double pulse, double tolerance) const {
        return static_cast<bool>(static_cast<int>(Within(pulse, zero, tolerance)) |
                                 static_cast<int>(Within(pulse, one, tolerance)));
    }
    // A full cycle, two pulses, within the tolerance of either bit's.
    [[gnu::always_inline]] bool FitsCycle(double cycle, double tolerance) const {
        return static_cast<bool>(static_cast<int>(Within(cycle, 2 * zero, tolerance)) |
                                 static_cast<int>(Within(cycle, 2 * one, tolerance)));
    }
    // Whether the full cycle of halves `first` and `second` is a bit as the
    // firmware reads one: told by a threshold between the two (CycleIsOne),
    // so that a bit the writer lengthened (both halves, before a zero) or a
    // deck smeared is still read. Too short for a zero by twice the
    // tolerance, too long for a one by the tolerance, or read out of step,
    // it is no bit.
    [[gnu::always_inline]] bool BitCycle(double first, double second, double tolerance) const {
        const double cycle = first + second;
        const double threshold = zero + one;
        const bool inside = (cycle >= 2 * zero * (1 - 2 * tolerance)) & (cycle <= 2 * one * (1 + tolerance));
        const bool at_threshold = std::fabs(cycle - threshold) <= threshold * tolerance * kOutOfStepBand;
        const bool uneven = std::max(first, second) > kOutOfStepHalves * std::min(first, second);
        return inside & !(at_threshold & uneven);
    }
    // Whether a full cycle is a one: longer than a zero's and a one's pulse.
    [[gnu::always_inline]] bool CycleIsOne(double cycle) const { return cycle > zero + one; }
    // Whether a single pulse is a one: nearer a one's length than a zero's.
    bool PulseIsOne(double pulse) const { return pulse > (zero + one) / 2; }
    // Between half a zero's length short and half a one's long: what may
    // be half of a bit, however noise moved it.
    [[gnu::always_inline]] bool MayBeHalf(double pulse, double tolerance) const {
        return pulse >= zero * (1 - 2 * tolerance) && pulse <= one * (1 + 2 * tolerance);
    }
    // How far `pulse` lies from the nearer of the two, as a share of it.
    double Off(double pulse) const {
        return std::min(voc2tzx::Off(pulse, zero), voc2tzx::Off(pulse, one));
    }
};

}  // namespace voc2tzx
