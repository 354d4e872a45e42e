#pragma once
// Pulses of a run labelled as of one length or another, each followed as
// it drifts: shared by the readings of data by pulses and by full cycles.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "voc2tzx/decode/Follower.h"
#include "voc2tzx/decode/PulseLengths.h"
#include "voc2tzx/keep/PulseRuns.h"

namespace voc2tzx::runlabels {

// A length is followed as the part finder follows it.
inline constexpr int kFollowPulses = kParts.follow;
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

// A length followed over the last kFollowPulses pulses.
struct Follow {
    Follower follower{kFollowPulses};
    void Add(double pulse) { follower.Add(pulse); }
    double Length() const { return follower.Length(); }
    int Count() const { return follower.Count(); }
    bool Fits(double pulse, double tolerance) const { return Within(pulse, Length(), tolerance); }
    double Off(double pulse) const { return voc2tzx::Off(pulse, Length()); }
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
        while (i < to) {
            i = TakeSettled(pulses, i, to, labels, nullptr);
            if (i == to) break;
            const int label = Take(pulses[i].length);
            if (label < 0) break;
            if (labels) labels->push_back(static_cast<std::uint8_t>(label));
            ++i;
        }
        return i - from;
    }

    // The same, into `labels`, but stopping before kTonePulses pulses in a
    // row of the longer length: blocks back to back, the next one's tone
    // of its one's length.
    std::size_t RunToTone(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
                          std::vector<std::uint8_t>& labels) {
        std::size_t i = from;
        Row row;
        while (i < to && !row.tone) {
            i = TakeSettled(pulses, i, to, &labels, &row);
            if (i == to || row.tone) break;
            const int label = Take(pulses[i].length);
            if (label < 0) break;
            labels.push_back(static_cast<std::uint8_t>(label));
            ++i;
            row.Add(label & kLength);
            row.tone = row.same >= kTonePulses && IsLonger(row.last);
        }
        if (!row.tone) return i - from;
        labels.resize(labels.size() - row.same);
        return i - row.same - from;
    }

    // Whether `length` is the longer of the two, both known.
    bool IsLonger(int length) const {
        return lengths_[1].Count() > 0 && lengths_[length].Length() > lengths_[1 - length].Length();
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
    // The pulses of one length in a row, as RunToTone counts them.
    struct Row {
        std::size_t same = 0;
        int last = -1;
        bool tone = false;  // they make the next block's tone
        void Add(int length) {
            same = same * static_cast<std::size_t>(length == last) + 1;
            last = length;
        }
    };

    // Data's pulses once both lengths are followed over kFollowPulses each:
    // a pulse that fits just one of them is that one's, with no other rule
    // to weigh, the lengths and the labels kept in registers and a buffer
    // of its own. Takes pulses from `i` on until one is not so, or, given
    // `row`, until one makes a tone; returns where it stopped.
    std::size_t TakeSettled(std::span<const Pulse> pulses, std::size_t i, std::size_t to,
                            std::vector<std::uint8_t>* labels, Row* row) {
        if (lengths_[0].Count() < kFollowPulses || lengths_[1].Count() < kFollowPulses) return i;
        return row ? TakeSettled<true>(pulses, i, to, labels, row)
                   : TakeSettled<false>(pulses, i, to, labels, row);
    }

    template <bool kCountRow>
    std::size_t TakeSettled(std::span<const Pulse> pulses, std::size_t i, std::size_t to,
                            std::vector<std::uint8_t>* labels, Row* row) {
        constexpr double kShare = kFollowShares[kFollowPulses];
        constexpr std::size_t kChunk = 256;
        std::uint8_t chunk[kChunk];
        // Both lengths are means of run pulses, never 0: Within's test of
        // that is left out.
        const double tolerance = tolerance_;
        const auto fits = [tolerance](double p, double length) {
            return std::fabs(p - length) <= tolerance * length;
        };
        double zero = lengths_[0].Length(), one = lengths_[1].Length();
        Row here = kCountRow ? *row : Row{};
        const std::size_t start = i;
        bool going = true;
        while (going && i < to) {
            const std::size_t end = std::min(to, i + kChunk);
            std::size_t held = 0;
            for (; i < end; ++i) {
                const double p = pulses[i].length;
                const bool first = fits(p, zero);
                const bool second = fits(p, one);
                if (!RunLength(p) || first == second) {
                    going = false;
                    break;
                }
                const double length = second ? one : zero;
                const double moved = length + (p - length) * kShare;
                zero = second ? zero : moved;
                one = second ? moved : one;
                chunk[held++] = static_cast<std::uint8_t>(second);
                if constexpr (kCountRow) {
                    here.Add(second ? 1 : 0);
                    here.tone = here.same >= kTonePulses && (second ? one > zero : zero > one);
                    if (here.tone) {
                        ++i;
                        going = false;
                        break;
                    }
                }
            }
            if (labels) labels->insert(labels->end(), chunk, chunk + held);
        }
        if constexpr (kCountRow) *row = here;
        if (i == start) return i;
        lengths_[0].follower.Start(zero, kFollowPulses);
        lengths_[1].follower.Start(one, kFollowPulses);
        last_mended_ = false;
        return i;
    }

    int Label(double p) const {
        if (!RunLength(p)) return -1;
        if (lengths_[0].Count() == 0) return 0;
        const bool first = lengths_[0].Fits(p, tolerance_);
        const bool second = lengths_[1].Count() > 0 && lengths_[1].Fits(p, tolerance_);
        if (first && second) return lengths_[0].Off(p) <= lengths_[1].Off(p) ? 0 : 1;
        if (first) return 0;
        if (second || lengths_[1].Count() == 0) return 1;
        return Mended(p);
    }

    // Between two lengths of data, as a loader's threshold reads it: a
    // pulse a sample off at a low rate (650 T-states at 22,050 Hz play as
    // 4 or 5 samples). Beyond them, within twice the tolerance, only once
    // the lengths are well known and never twice in a row: hiss after the
    // data ends it.
    int Mended(double p) const {
        const int shorter = lengths_[0].Length() < lengths_[1].Length() ? 0 : 1;
        const Follow& low = lengths_[shorter];
        const Follow& high = lengths_[1 - shorter];
        const int nearer = (p * p < low.Length() * high.Length() ? shorter : 1 - shorter) | kMended;
        if (p > low.Length() && p < high.Length() && low.Count() >= kLeastKnown &&
            high.Count() >= kLeastKnown && high.Length() >= kLeastDataRatio * low.Length()) {
            return nearer;
        }
        if (last_mended_ || low.Count() < kFollowPulses || high.Count() < kFollowPulses) return -1;
        if (p < low.Length() * (1 - 2 * tolerance_) || p > high.Length() * (1 + 2 * tolerance_)) {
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
