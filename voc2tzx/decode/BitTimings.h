#pragma once
// The timings a record's block is written with: a zero and a one as the
// leader and the sync set them, followed where the speed drifts by the bits
// of those two lengths only. A cycle read in damage (out of step, half a
// zero and half a one: three zero pulses) lies a quarter or more from both
// and is no part of either: the bits read there must not move what the
// whole record is played with. The firmware times a bit by its full cycle
// and takes a one for twice a zero, so a firmware record's one is written
// as twice its zero, the two worked out from the bits' whole length: a
// filter (the deck's, or ours reading again) moves the edge between a zero
// and a one, which lengthens the one and shortens the other, but leaves
// their sum.

#include <cmath>
#include <limits>

namespace voc2tzx {

// A bit is of its kind's length within this share of it: well short of the
// quarter by which a cycle out of step misses a one.
inline constexpr double kOwnLength = 0.125;

struct BitTimings {
    double zero = 0, one = 0;  // followed, T-states a pulse
    double zero_sum = 0, one_sum = 0;
    int zero_pulses = 0, one_pulses = 0;
    double share = kOwnLength;
    bool firmware = true;

    // A raw record's every bit counts: it ends at its first bad cycle, and
    // its loader may take a one for other than twice a zero.
    void Start(double zero_pulse, double one_pulse, bool raw) {
        *this = BitTimings{};
        zero = zero_pulse;
        one = one_pulse;
        firmware = !raw;
        share = raw ? std::numeric_limits<double>::infinity() : kOwnLength;
    }

    // A bit of `pulses` pulses lasting `length` T-states, taken for `bit`.
    [[gnu::always_inline]] void Add(bool bit, double length, int pulses, double follow) {
        double& followed = bit ? one : zero;
        const double expected = followed * pulses;
        if (std::fabs(length - expected) > share * expected) return;
        followed += (length / pulses - followed) * follow;
        (bit ? one_sum : zero_sum) += length;
        (bit ? one_pulses : zero_pulses) += pulses;
    }

    double Zero() const {
        if (firmware) return Unit();
        return zero_pulses > 0 ? zero_sum / zero_pulses : zero;
    }
    double One() const {
        if (firmware) return 2 * Unit();
        return one_pulses > 0 ? one_sum / one_pulses : one;
    }

    // A firmware record's zero pulse, a one's pulse counting two.
    double Unit() const {
        const int units = zero_pulses + 2 * one_pulses;
        return units > 0 ? (zero_sum + one_sum) / units : (zero + one) / 3;
    }
};

}  // namespace voc2tzx
