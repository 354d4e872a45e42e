#include "voc2tzx/keep/PulseRuns.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "voc2tzx/keep/CycleRuns.h"
#include "voc2tzx/keep/RunLabels.h"

namespace voc2tzx {
namespace {

using runlabels::Bits;
using runlabels::CycleData;
using runlabels::CyclesStart;
using runlabels::Follow;
using runlabels::HasBothLengths;
using runlabels::kMended;
using runlabels::kProbePulses;
using runlabels::Labeller;

// Full cycles are told from single pulses by the pairs of the first this many.
constexpr std::size_t kPairWindow = 32;

// Two pulses of one full cycle: of one length, or one of them mended.
bool Cycle(std::uint8_t a, std::uint8_t b) {
    if ((a & b & kMended) != 0) return false;
    return ((a | b) & kMended) != 0 || a == b;
}

// Full cycles from `offset` on, counted until the first pair that is none.
std::size_t PairsFrom(const std::vector<std::uint8_t>& labels, std::size_t offset) {
    std::size_t k = offset;
    while (k + 1 < labels.size() && Cycle(labels[k], labels[k + 1])) k += 2;
    return (k - offset) / 2;
}

bool PairsCover(const std::vector<std::uint8_t>& labels, std::size_t offset, std::size_t pairs) {
    if (labels.size() <= offset) return false;
    const std::size_t window = std::min(labels.size() - offset, kPairWindow);
    return 2 * pairs + 1 >= window;
}

}  // namespace

ToneRun ToneAt(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
               double tolerance) {
    Follow length;
    double sum = 0;
    std::size_t i = from;
    for (; i < to; ++i) {
        const double p = pulses[i].length;
        if (!RunLength(p) || (length.Count() > 0 && !length.Fits(p, tolerance))) break;
        length.Add(p);
        sum += p;
    }
    const std::size_t count = i - from;
    return {count, count > 0 ? sum / static_cast<double>(count) : 0};
}

namespace {

// Data from `from` on, its pulses labelled one by one.
std::optional<DataRun> PulseData(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
                                 double tolerance, int least_bits) {
    // Hiss fails within a pulse or two: label only what may be data, and
    // no more than a probe of it until it proves long enough, so that a
    // stretch of short runs costs little however often it is tried.
    const std::size_t probe_end = std::min(to, from + kProbePulses);
    std::vector<std::uint8_t> labels;
    Labeller labeller(tolerance);
    if (labeller.Run(pulses, from, probe_end, &labels) < kLeastRunPulses) return std::nullopt;
    const bool reaches_end = from + labels.size() == probe_end && probe_end < to;
    std::size_t offset = 0, step = 1;
    for (std::size_t o : {0, 1}) {
        if (PairsCover(labels, o, PairsFrom(labels, o))) {
            offset = o;
            step = 2;
            break;
        }
    }
    // A tone that noise split now and then is no data: data has pulses of
    // both lengths.
    if (!HasBothLengths(labels, labels.size())) return std::nullopt;
    const auto count_bits = [&] { return step == 2 ? PairsFrom(labels, offset) : labels.size(); };
    std::size_t bits = count_bits();
    const bool cycles_ended = step == 2 && offset + 2 * bits + 1 < labels.size();
    if (reaches_end && !cycles_ended) {
        labels.reserve(to - from);
        if (step == 2) {
            labeller.RunToTone(pulses, probe_end, to, labels);
        } else {
            labeller.Run(pulses, probe_end, to, &labels);
        }
        bits = count_bits();
    }
    if (static_cast<int>(bits) < least_bits) return std::nullopt;
    return Bits(pulses, from, labels, offset, bits, step);
}

// Whether pulses from `from` on fit two lengths for a whole probe.
bool ProbeFits(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
               double tolerance) {
    const std::size_t end = std::min(to, from + kProbePulses);
    return end == from + kProbePulses &&
           Labeller(tolerance).Run(pulses, from, end, nullptr) == end - from;
}

}  // namespace

std::optional<DataRun> DataAt(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
                              double tolerance, int least_bits) {
    std::optional<DataRun> run = PulseData(pulses, from, to, tolerance, least_bits);
    // Pulses that fit two lengths to the probe's end need no other reading;
    // nor do syncs before such pulses, whose reading starts behind them.
    if (run && run->first + run->pulses >= std::min(to, from + kProbePulses)) return run;
    if (!CyclesStart(pulses, from, to, tolerance)) return run;
    if (!run && (ProbeFits(pulses, from + 1, to, tolerance) ||
                 ProbeFits(pulses, from + 2, to, tolerance))) {
        return std::nullopt;
    }
    std::optional<DataRun> cycles = CycleData(pulses, from, to, least_bits, tolerance);
    if (cycles && (!run || cycles->pulses > run->pulses)) return cycles;
    return run;
}

}  // namespace voc2tzx
