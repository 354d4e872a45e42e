#include "voc2tzx/keep/CycleRuns.h"

#include <algorithm>
#include <span>

#include "voc2tzx/keep/RunLabels.h"

namespace voc2tzx::runlabels {
namespace {

// A sample more or less in a cycle of 4 samples moves it by a quarter:
// cycles are given half as much again as the pulses' tolerance (30 % at the
// usual 20 %), and stay apart at data's 1:2 up to a third.
constexpr double kCycleLatitude = 1.5;
constexpr double kMostCycleTolerance = 0.33;
// A cycle's halves are at most this far apart (2 and 3 samples: 1.5).
constexpr double kMostHalvesRatio = 1.7;
// Data's two cycles at least this far (1:2, a sample off either way).
constexpr double kLeastCycleRatio = 1.6;
// Of cycles, at most 1 in this many with halves either side of the middle.
constexpr std::size_t kMostStraddles = 16;

// Two pulses that may be one cycle's halves: a sample either way apart
// (2 and 3 samples), never 1:2 as single pulses of data.
bool Halves(double a, double b) {
    return RunLength(a) && RunLength(b) && std::max(a, b) <= kMostHalvesRatio * std::min(a, b);
}

// Labels full cycles, the sum of their two pulses.
class CycleLabeller {
  public:
    CycleLabeller(std::span<const Pulse> pulses, double tolerance)
        : pulses_(pulses), labeller_(std::min(kCycleLatitude * tolerance, kMostCycleTolerance)) {}
    // The label of the cycle at `i`, or -1.
    int Take(std::size_t i) {
        const double a = pulses_[i].length, b = pulses_[i + 1].length;
        return Halves(a, b) ? labeller_.Take(a + b) : -1;
    }
    bool IsLonger(int length) const { return labeller_.IsLonger(length); }

  private:
    std::span<const Pulse> pulses_;
    Labeller labeller_;
};

constexpr std::size_t kHeadCycles = kLeastRunPulses / 2;

// Whether the first cycles from `first` on fit; hiss fails within a few.
bool HeadFits(std::span<const Pulse> pulses, std::size_t first, std::size_t to,
              double tolerance) {
    CycleLabeller cycles(pulses, tolerance);
    std::size_t n = 0;
    for (std::size_t i = first; n < kHeadCycles && i + 1 < to; i += 2, ++n) {
        if (cycles.Take(i) < 0) return false;
    }
    return n == kHeadCycles;
}

}  // namespace

bool CyclesStart(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
                 double tolerance) {
    return HeadFits(pulses, from, to, tolerance) || HeadFits(pulses, from + 1, to, tolerance);
}

namespace {

// The full cycles from `first` on labelled by their lengths until one fits
// neither.
std::vector<std::uint8_t> CycleLabels(std::span<const Pulse> pulses, std::size_t first,
                                      std::size_t to, double tolerance) {
    if (!HeadFits(pulses, first, to, tolerance)) return {};
    CycleLabeller cycles(pulses, tolerance);
    std::vector<std::uint8_t> labels;
    std::size_t same = 0;
    for (std::size_t i = first; i + 1 < to; i += 2) {
        const int label = cycles.Take(i);
        if (label < 0) break;
        same = !labels.empty() && labels.back() == label ? same + 1 : 1;
        labels.push_back(static_cast<std::uint8_t>(label));
        // The next block's tone, of the one's length, behind this one.
        if (2 * same >= kTonePulses && cycles.IsLonger(label & kLength)) {
            labels.resize(labels.size() - same);
            break;
        }
    }
    return labels;
}

// A cycle's halves lie a sample apart at most, on one side of the middle
// between a zero's pulse and a one's; single pulses of data paired up
// straddle it wherever a bit changes.
bool HalvesAgree(std::span<const Pulse> pulses, const DataRun& run) {
    const double middle = (run.zero + run.one) / 2;
    std::size_t straddle = 0;
    for (std::size_t i = run.first; i + 1 < run.first + run.pulses; i += 2) {
        if ((pulses[i].length < middle) != (pulses[i + 1].length < middle)) ++straddle;
    }
    return straddle * kMostStraddles <= run.pulses / 2;
}

}  // namespace

// Data by full cycles whose two halves differ, as at low sample rates,
// where a cycle of 4.9 samples plays as 2 and 3: the cycles' lengths still
// fall into two where their pulses' do not.
std::optional<DataRun> CycleData(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
                                 int least_bits, double tolerance) {
    std::optional<DataRun> best;
    for (std::size_t offset : {0, 1}) {
        const std::vector<std::uint8_t> cycles = CycleLabels(pulses, from + offset, to, tolerance);
        if (cycles.size() < static_cast<std::size_t>(least_bits) ||
            !HasBothLengths(cycles, kProbePulses / 2) ||
            (best && static_cast<std::size_t>(best->bits) >= cycles.size())) {
            continue;
        }
        std::vector<std::uint8_t> labels(offset + 2 * cycles.size(), 0);
        for (std::size_t k = 0; k < cycles.size(); ++k) {
            labels[offset + 2 * k] = labels[offset + 2 * k + 1] = cycles[k];
        }
        std::optional<DataRun> run = Bits(pulses, from, labels, offset, cycles.size(), 2);
        // Single pulses of data at 2:3 pair into cycles of three lengths;
        // data's cycles are 1:2.
        if (run && run->one >= kLeastCycleRatio * run->zero && HalvesAgree(pulses, *run)) {
            best = std::move(run);
        }
    }
    return best;
}

}  // namespace voc2tzx::runlabels
