#include "voc2tzx/keep/PartEdges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace voc2tzx {
namespace {

// A marker is no longer than the irregular pulses a part holds between runs.
constexpr std::size_t kMostMarkerPulses = 256;
// Fewer pulses in a rhythm at a silence's edge are hiss that fell into one
// by chance.
constexpr std::size_t kLeastMarkerPulses = 8;
// A marker's pulse lies within this share of one of the two nearer its run
// (a sweep's next step; two on, a pulse of the same level, which a deck's
// offset lengthens or shortens alike), and a sample at 44,100 Hz more.
constexpr double kMarkerTolerance = 0.15;
constexpr double kMarkerSlack = 80;
// A pulse out of the rhythm is a marker's step to another length where so
// many after it keep one.
constexpr std::size_t kStepConfirmed = 4;

class Marker {
  public:
    Marker(std::span<const Pulse> pulses, std::size_t from, std::size_t to, bool before_run)
        : pulses_(pulses),
          from_(from),
          to_(to),
          before_run_(before_run),
          n_(std::min(to - from, kMostMarkerPulses)) {}

    std::size_t Count() const {
        std::size_t m = 0;
        while (m < n_ && (Regular(m) || StepAt(m))) ++m;
        // The farthest is held to two pulses nearer the run: hiss that fell
        // into the rhythm by chance seldom fits both.
        while (m > 0 && !Confirmed(m - 1)) --m;
        return m >= kLeastMarkerPulses ? m : 0;
    }

  private:
    // The k-th pulse away from the run.
    double At(std::size_t k) const {
        return before_run_ ? pulses_[to_ - 1 - k].length : pulses_[from_ + k].length;
    }
    bool Fits(std::size_t k, std::size_t j) const {
        return j < n_ && std::fabs(At(k) - At(j)) <= kMarkerTolerance * At(j) + kMarkerSlack;
    }
    // Fits one of the two nearer the run; the two next to it, whose such
    // pulses are the run's, one of the two behind them.
    bool Regular(std::size_t k) const {
        if (!RunLength(At(k))) return false;
        if (k >= 2) return Fits(k, k - 1) || Fits(k, k - 2);
        return Fits(k, k + 1) || Fits(k, k + 2) || (k == 1 && Fits(1, 0));
    }
    // The pulse at a step, or either of two (a deck's highpass moves the
    // first pulse of a new length).
    bool StepAt(std::size_t k) const {
        if (!RunLength(At(k))) return false;
        for (std::size_t skip = 1; skip <= 2; ++skip) {
            if (k + skip + kStepConfirmed > n_) return false;
            std::size_t j = k + skip;
            while (j < k + skip + kStepConfirmed && Regular(j)) ++j;
            if (j == k + skip + kStepConfirmed) return true;
        }
        return false;
    }
    bool Confirmed(std::size_t k) const {
        if (k < 4) return false;
        return Fits(k, k - 2) && (Fits(k, k - 1) || Fits(k, k - 4));
    }

    std::span<const Pulse> pulses_;
    std::size_t from_, to_;
    bool before_run_;
    std::size_t n_;
};

}  // namespace

std::size_t MarkerPulses(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
                         bool before_run) {
    return Marker(pulses, from, to, before_run).Count();
}

std::optional<KeptPart::Doubt> MergedSync(std::span<const Pulse> pulses, std::size_t from,
                                          std::size_t to, const DataRun& data, double tolerance) {
    if (data.single_pulse || to <= from) return std::nullopt;
    const Pulse& last = pulses[to - 1];
    const auto fits = [&](double bit) { return std::fabs(last.length - bit) <= tolerance * bit; };
    const double bit = fits(data.zero) ? data.zero : fits(data.one) ? data.one : 0;
    if (bit == 0) return std::nullopt;
    char why[160];
    if (to == from + 1) {
        // The whole sync: the swing of its short pulses too small for an
        // edge, they went into the tone's last pulse and this one.
        std::snprintf(
            why, sizeof why,
            "a lone pulse of %.0f T-states between the tone and the data, half of a cycle of "
            "the data's (%.0f) where a sync's pulses would lie",
            last.length, bit);
        return KeptPart::Doubt{last.start, why};
    }
    const Pulse& merged = pulses[to - 2];
    // What the pulse holds besides the half: two pulses too short for a
    // run's, shorter together than two of the data's shorter pulses (which
    // the recording kept).
    const double rest = merged.length - bit;
    if (rest < 2 * kParts.run.shortest || rest >= 2 * data.zero) return std::nullopt;
    std::snprintf(
        why, sizeof why,
        "a pulse of %.0f T-states where the rhythm of the data after it says one of %.0f after "
        "shorter ones (%.0f T-states)",
        merged.length, bit, rest);
    return KeptPart::Doubt{merged.start, why};
}

}  // namespace voc2tzx
