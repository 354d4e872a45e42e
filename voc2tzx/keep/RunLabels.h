#pragma once
// Pulses of a run labelled as of one length or another, each followed as
// it drifts: shared by the readings of data by pulses and by full cycles.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "voc2tzx/keep/PulseRuns.h"

namespace voc2tzx::runlabels {

// A length is followed over the last this many pulses, so that a slow
// change of speed (wow) keeps a run going while a wrong pulse ends it.
inline constexpr int kFollowPulses = 16;
// A length is known well enough for a threshold after this many pulses.
inline constexpr int kLeastKnown = 4;
// Data's lengths are 1:2; a threshold between closer ones is no data's.
inline constexpr double kLeastDataRatio = 1.6;
// Each length takes at least this share of the probe: 1 in 16.
inline constexpr std::size_t kLeastShare = 16;
// Pulses looked at before a run is taken further.
inline constexpr std::size_t kProbePulses = 160;
// Pulses of one length in a row that are a tone, not data: as a short
// leader has (128 one-bits in a row, 16 bytes of ones: data seldom holds
// so many, and they play the same as a tone).
inline constexpr std::size_t kTonePulses = 256;

// 1 / n, so that following a length costs no division (hiss tries it at
// every pulse).
inline constexpr std::array<double, kFollowPulses + 1> kShares = [] {
    std::array<double, kFollowPulses + 1> shares{};
    for (int n = 1; n <= kFollowPulses; ++n) shares[static_cast<std::size_t>(n)] = 1.0 / n;
    return shares;
}();

struct Follow {
    double length = 0;
    int count = 0;
    void Add(double pulse) {
        count = std::min(count + 1, kFollowPulses);
        length += (pulse - length) * kShares[static_cast<std::size_t>(count)];
    }
    bool Fits(double pulse, double tolerance) const {
        return std::fabs(pulse - length) <= tolerance * length;
    }
    double Off(double pulse) const { return std::fabs(pulse - length) / length; }
};

// A label: which length (0, the first pulse's, or 1), and whether the
// pulse was mended: noise moved it beyond the tolerance of both, and it is
// taken for the nearer, as a loader's threshold between them would.
inline constexpr std::uint8_t kLength = 1;
inline constexpr std::uint8_t kMended = 2;

// Labels pulses as of one length or another, each within `tolerance` of
// its own, from where the last call stopped on.
class Labeller {
  public:
    explicit Labeller(double tolerance) : tolerance_(tolerance) {}

    // Labels pulses [from, to) until one fits neither; returns how many fit.
    std::size_t Run(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
                    std::vector<std::uint8_t>* labels) {
        std::size_t i = from;
        for (; i < to; ++i) {
            const int label = Take(pulses[i].length);
            if (label < 0) break;
            if (labels) labels->push_back(static_cast<std::uint8_t>(label));
        }
        return i - from;
    }

    // The same, into `labels`, but stopping before kTonePulses pulses in a
    // row of the longer length: blocks back to back, the next one's tone
    // of its one's length.
    std::size_t RunToTone(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
                          std::vector<std::uint8_t>& labels) {
        std::size_t i = from, same = 0;
        int last = -1;
        for (; i < to; ++i) {
            const int label = Take(pulses[i].length);
            if (label < 0) break;
            labels.push_back(static_cast<std::uint8_t>(label));
            const int length = label & kLength;
            same = length == last ? same + 1 : 1;
            last = length;
            if (same >= kTonePulses && IsLonger(length)) {
                labels.resize(labels.size() - same);
                return i + 1 - same - from;
            }
        }
        return i - from;
    }

    // Whether `length` is the longer of the two, both known.
    bool IsLonger(int length) const {
        return lengths_[1].count > 0 && lengths_[length].length > lengths_[1 - length].length;
    }

    // Labels one more pulse: its label, or -1 where it fits neither.
    int Take(double p) {
        const int label = Label(p);
        if (label < 0) return label;
        last_mended_ = (label & kMended) != 0;
        if (!last_mended_) lengths_[label & kLength].Add(p);
        return label;
    }

  private:
    int Label(double p) const {
        if (!RunLength(p)) return -1;
        if (lengths_[0].count == 0) return 0;
        const bool first = lengths_[0].Fits(p, tolerance_);
        const bool second = lengths_[1].count > 0 && lengths_[1].Fits(p, tolerance_);
        if (first && second) return lengths_[0].Off(p) <= lengths_[1].Off(p) ? 0 : 1;
        if (first) return 0;
        if (second || lengths_[1].count == 0) return 1;
        return Mended(p);
    }

    // Between two lengths of data, as a loader's threshold reads it: a
    // pulse a sample off at a low rate (650 T-states at 22,050 Hz play as
    // 4 or 5 samples). Beyond them, within twice the tolerance, only once
    // the lengths are well known and never twice in a row: hiss after the
    // data ends it.
    int Mended(double p) const {
        const int shorter = lengths_[0].length < lengths_[1].length ? 0 : 1;
        const Follow& low = lengths_[shorter];
        const Follow& high = lengths_[1 - shorter];
        const int nearer = (p * p < low.length * high.length ? shorter : 1 - shorter) | kMended;
        if (p > low.length && p < high.length && low.count >= kLeastKnown &&
            high.count >= kLeastKnown && high.length >= kLeastDataRatio * low.length) {
            return nearer;
        }
        if (last_mended_ || low.count < kFollowPulses || high.count < kFollowPulses) return -1;
        if (p < low.length * (1 - 2 * tolerance_) || p > high.length * (1 + 2 * tolerance_)) {
            return -1;
        }
        return nearer;
    }

    double tolerance_;
    Follow lengths_[2];
    bool last_mended_ = false;
};

// The length of a full cycle's pulses: the one not mended says.
std::uint8_t CycleLength(std::uint8_t a, std::uint8_t b);

// The run's bits and timings from its labels: `step` labels a bit. The
// timings are the means of the pulses not mended.
std::optional<DataRun> Bits(std::span<const Pulse> pulses, std::size_t from,
                            const std::vector<std::uint8_t>& labels, std::size_t offset,
                            std::size_t count, std::size_t step);

// Both lengths among the first `count` labels, each a share of them.
bool HasBothLengths(const std::vector<std::uint8_t>& labels, std::size_t count);

}  // namespace voc2tzx::runlabels
