#include "voc2tzx/keep/PulseRuns.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace voc2tzx {
namespace {

// A length is followed over the last this many pulses, so that a slow
// change of speed (wow) keeps a run going while a wrong pulse ends it.
constexpr int kFollowPulses = 16;
// A length is known well enough for a threshold after this many pulses.
constexpr int kLeastKnown = 4;
// Data's lengths are 1:2; a threshold between closer ones is no data's.
constexpr double kLeastDataRatio = 1.6;
// Full cycles are told from single pulses by the pairs of the first this many.
constexpr std::size_t kPairWindow = 32;
// Each length takes at least this share of the probe: 1 in 16.
constexpr std::size_t kLeastShare = 16;
// Pulses looked at before a run is taken further.
constexpr std::size_t kProbePulses = 160;
// A sample more or less in a cycle of 4 samples moves it by a quarter:
// cycles are given half as much again as the pulses' tolerance (30 % at the
// usual 20 %), and stay apart at data's 1:2 up to a third.
constexpr double kCycleLatitude = 1.5;
constexpr double kMostCycleTolerance = 0.33;
constexpr double kMostHalvesRatio = 1.7;
constexpr double kLeastCycleRatio = 1.6;
// Of cycles, at most 1 in this many with halves either side of the middle.
constexpr std::size_t kMostStraddles = 16;

// 1 / n, so that following a length costs no division (hiss tries it at
// every pulse).
constexpr std::array<double, kFollowPulses + 1> kShares = [] {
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
constexpr std::uint8_t kLength = 1;
constexpr std::uint8_t kMended = 2;

// Labels pulses as of one length or another, each within `tolerance` of
// its own, from where the last call stopped on.
class Labeller {
  public:
    explicit Labeller(double tolerance) : tolerance_(tolerance) {}

    // Labels pulses [from, to) until one fits neither; returns how many fit.
    std::size_t Run(const std::vector<Pulse>& pulses, std::size_t from, std::size_t to,
                    std::vector<std::uint8_t>* labels) {
        std::size_t i = from;
        for (; i < to; ++i) {
            const int label = Take(pulses[i].length);
            if (label < 0) break;
            if (labels) labels->push_back(static_cast<std::uint8_t>(label));
        }
        return i - from;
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

// Two pulses of one full cycle: of one length, or one of them mended.
bool Cycle(std::uint8_t a, std::uint8_t b) {
    if ((a & b & kMended) != 0) return false;
    return ((a | b) & kMended) != 0 || a == b;
}

// The length of a full cycle's pulses: the one not mended says.
std::uint8_t CycleLength(std::uint8_t a, std::uint8_t b) {
    return (a & kMended) ? (b & kLength) : (a & kLength);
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

// The run's bits and timings from its labels: `step` labels a bit. The
// timings are the means of the pulses not mended.
std::optional<DataRun> Bits(const std::vector<Pulse>& pulses, std::size_t from,
                            const std::vector<std::uint8_t>& labels, std::size_t offset,
                            std::size_t count, std::size_t step) {
    DataRun run;
    run.first = from + offset;
    run.pulses = count * step;
    run.single_pulse = step == 1;
    double sum[2] = {0, 0};
    int seen[2] = {0, 0};
    for (std::size_t k = offset; k < offset + run.pulses; ++k) {
        if (labels[k] & kMended) continue;
        sum[labels[k]] += pulses[from + k].length;
        ++seen[labels[k]];
    }
    if (seen[0] == 0 || seen[1] == 0) return std::nullopt;
    const double mean[2] = {sum[0] / seen[0], sum[1] / seen[1]};
    const std::uint8_t one = mean[1] > mean[0] ? 1 : 0;
    run.zero = mean[1 - one];
    run.one = mean[one];
    run.bits = static_cast<int>(count);
    run.bytes.assign((count + 7) / 8, 0);
    for (std::size_t b = 0; b < count; ++b) {
        const std::size_t k = offset + b * step;
        const std::uint8_t length =
            step == 2 ? CycleLength(labels[k], labels[k + 1]) : labels[k] & kLength;
        if (length == one) run.bytes[b / 8] |= static_cast<std::uint8_t>(0x80 >> (b % 8));
    }
    return run;
}

// Both lengths among the first `count` labels, each a share of them.
bool HasBothLengths(const std::vector<std::uint8_t>& labels, std::size_t count) {
    count = std::min(count, labels.size());
    const auto end = labels.begin() + static_cast<std::ptrdiff_t>(count);
    const auto ones = static_cast<std::size_t>(
        std::count_if(labels.begin(), end, [](std::uint8_t l) { return (l & kLength) != 0; }));
    return std::min(ones, count - ones) * kLeastShare >= count;
}

}  // namespace

ToneRun ToneAt(const std::vector<Pulse>& pulses, std::size_t from, std::size_t to,
               double tolerance) {
    Follow length;
    double sum = 0;
    std::size_t i = from;
    for (; i < to; ++i) {
        const double p = pulses[i].length;
        if (!RunLength(p) || (length.count > 0 && !length.Fits(p, tolerance))) break;
        length.Add(p);
        sum += p;
    }
    const std::size_t count = i - from;
    return {count, count > 0 ? sum / static_cast<double>(count) : 0};
}

namespace {

// Data from `from` on, its pulses labelled one by one.
std::optional<DataRun> PulseData(const std::vector<Pulse>& pulses, std::size_t from, std::size_t to,
                                 double tolerance, int least_bits) {
    // Hiss fails within a pulse or two: label only what may be data, and
    // no more than a probe of it until it proves long enough, so that a
    // stretch of short runs costs little however often it is tried.
    const std::size_t probe_end = std::min(to, from + kProbePulses);
    if (Labeller(tolerance).Run(pulses, from, probe_end, nullptr) < kLeastRunPulses)
        return std::nullopt;
    std::vector<std::uint8_t> labels;
    Labeller labeller(tolerance);
    labeller.Run(pulses, from, probe_end, &labels);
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
    const auto bits = [&] { return step == 2 ? PairsFrom(labels, offset) : labels.size(); };
    const bool cycles_ended = step == 2 && offset + 2 * bits() + 1 < labels.size();
    if (reaches_end && !cycles_ended) labeller.Run(pulses, probe_end, to, &labels);
    if (static_cast<int>(bits()) < least_bits) return std::nullopt;
    return Bits(pulses, from, labels, offset, bits(), step);
}

// Two pulses that may be one cycle's halves: a sample either way apart
// (2 and 3 samples), never 1:2 as single pulses of data.
bool Halves(double a, double b) {
    return RunLength(a) && RunLength(b) && std::max(a, b) <= kMostHalvesRatio * std::min(a, b);
}

// Labels full cycles, the sum of their two pulses.
class CycleLabeller {
  public:
    CycleLabeller(const std::vector<Pulse>& pulses, double tolerance)
        : pulses_(pulses), labeller_(std::min(kCycleLatitude * tolerance, kMostCycleTolerance)) {}
    // The label of the cycle at `i`, or -1.
    int Take(std::size_t i) {
        const double a = pulses_[i].length, b = pulses_[i + 1].length;
        return Halves(a, b) ? labeller_.Take(a + b) : -1;
    }

  private:
    const std::vector<Pulse>& pulses_;
    Labeller labeller_;
};

constexpr std::size_t kHeadCycles = kLeastRunPulses / 2;

// Whether the first cycles from `first` on fit; hiss fails within a few.
bool HeadFits(const std::vector<Pulse>& pulses, std::size_t first, std::size_t to,
              double tolerance) {
    CycleLabeller cycles(pulses, tolerance);
    std::size_t n = 0;
    for (std::size_t i = first; n < kHeadCycles && i + 1 < to; i += 2, ++n) {
        if (cycles.Take(i) < 0) return false;
    }
    return n == kHeadCycles;
}

bool CyclesStart(const std::vector<Pulse>& pulses, std::size_t from, std::size_t to,
                 double tolerance) {
    return HeadFits(pulses, from, to, tolerance) || HeadFits(pulses, from + 1, to, tolerance);
}

// The full cycles from `first` on labelled by their lengths until one fits
// neither.
std::vector<std::uint8_t> CycleLabels(const std::vector<Pulse>& pulses, std::size_t first,
                                      std::size_t to, double tolerance) {
    if (!HeadFits(pulses, first, to, tolerance)) return {};
    CycleLabeller cycles(pulses, tolerance);
    std::vector<std::uint8_t> labels;
    for (std::size_t i = first; i + 1 < to; i += 2) {
        const int label = cycles.Take(i);
        if (label < 0) break;
        labels.push_back(static_cast<std::uint8_t>(label));
    }
    return labels;
}

// A cycle's halves lie a sample apart at most, on one side of the middle
// between a zero's pulse and a one's; single pulses of data paired up
// straddle it wherever a bit changes.
bool HalvesAgree(const std::vector<Pulse>& pulses, const DataRun& run) {
    const double middle = (run.zero + run.one) / 2;
    std::size_t straddle = 0;
    for (std::size_t i = run.first; i + 1 < run.first + run.pulses; i += 2) {
        if ((pulses[i].length < middle) != (pulses[i + 1].length < middle)) ++straddle;
    }
    return straddle * kMostStraddles <= run.pulses / 2;
}

// Whether pulses from `from` on fit two lengths for a whole probe.
bool ProbeFits(const std::vector<Pulse>& pulses, std::size_t from, std::size_t to,
               double tolerance) {
    const std::size_t end = std::min(to, from + kProbePulses);
    return end == from + kProbePulses &&
           Labeller(tolerance).Run(pulses, from, end, nullptr) == end - from;
}

// Data by full cycles whose two halves differ, as at low sample rates,
// where a cycle of 4.9 samples plays as 2 and 3: the cycles' lengths still
// fall into two where their pulses' do not.
std::optional<DataRun> CycleData(const std::vector<Pulse>& pulses, std::size_t from, std::size_t to,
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

}  // namespace

std::optional<DataRun> DataAt(const std::vector<Pulse>& pulses, std::size_t from, std::size_t to,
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
