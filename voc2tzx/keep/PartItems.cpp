#include "voc2tzx/keep/PartItems.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "voc2tzx/decode/PulseLengths.h"
#include "voc2tzx/keep/RunLabels.h"

namespace voc2tzx {
namespace {

// The least pulses of a tone. Hiss between records at 10 dB from the
// signal gives runs of at most 7 agreeing pulses, and no 16 pulses of two
// lengths; custom loaders' shortest tones have some dozens.
constexpr std::size_t kLeastTone = 32;
// The least bits of data close behind a tone or data, and of data on its
// own, which must stand out from hiss by its length alone.
constexpr int kLeastBitsAfterARun = 8;
constexpr int kLeastLoneBits = 32;
// The least pulses of a tone that goes on behind another of its length.
constexpr std::size_t kLeastToneGoingOn = 8;
// Data's two lengths are 1:2; closer than this they are a tone's. Further
// apart than the other bound, they are a few short pulses (a marker's,
// syncs) before a tone, whose pulses are no data's ones.
constexpr double kLeastDataRatio = 1.4;
constexpr double kMostDataRatio = 3;

bool DataRatio(const DataRun& data) {
    return data.one >= kLeastDataRatio * data.zero && data.one <= kMostDataRatio * data.zero;
}
// Data behind a tone ending within this many pulses is looked at again.
constexpr std::size_t kShortData = 160;
// A tone among data's first kShortData pulses: so many pulses of one
// length, 4 bytes of zeros by full cycles.
constexpr std::size_t kLeastToneInData = 64;
constexpr std::size_t kNoRun = std::numeric_limits<std::size_t>::max();
// How far data's pulses lie from their lengths is measured over this many,
// and a sync lies at least so far from them.
constexpr std::size_t kSpreadPulses = 256;
constexpr double kLeastSyncOff = 0.05;

class ItemReader {
  public:
    ItemReader(std::span<const Pulse> pulses, double tolerance)
        : pulses_(pulses), tolerance_(tolerance) {}

    std::vector<PartItem> Read(std::size_t from, std::size_t to) {
        std::size_t i = from;
        while (i < to) {
            // Hiss is mostly pulses too short or too long for any run:
            // where one lies within the least run's length, no run starts
            // before it.
            const std::size_t misfit = NextMisfit(i, to);
            if (misfit - i >= kLeastRunPulses) {
                i = Next(i, to);
                continue;
            }
            const std::size_t past = std::min(misfit + 1, to);
            Stray(i, past - i);
            i = past;
        }
        return std::move(items_);
    }

  private:
    // The first pulse from `i` on that no run may hold, or `to`.
    std::size_t NextMisfit(std::size_t i, std::size_t to) {
        if (!misfit_known_ || misfit_ < i) {
            misfit_known_ = true;
            misfit_ = i;
            while (misfit_ < to && RunLength(pulses_[misfit_].length)) ++misfit_;
        }
        return std::min(misfit_, to);
    }

    // Reads the item at `i`; returns where the next one starts.
    std::size_t Next(std::size_t i, std::size_t to) {
        const ToneRun tone = ToneAt(pulses_, i, to, tolerance_);
        if (tone.count >= kLeastTone) return AddTone(i, tone);
        // Close behind a run, less makes data: a tone's data, or the rest
        // of data after a pulse that fitted neither bit.
        const bool led = run_end_ != kNoRun && i - run_end_ <= kMostSyncPulses;
        if (i == tone_end_) {
            std::optional<DataRun> rest = BehindSync(i, to);
            if (rest) return AddData(i, std::move(*rest), to);
        }
        std::optional<DataRun> data =
            DataAt(pulses_, i, to, tolerance_, led ? kLeastBitsAfterARun : kLeastLoneBits);
        if (data && DataRatio(*data)) {
            const std::size_t tone_at = ToneInHead(*data, to);
            if (tone_at != kNoRun) {
                Stray(i, tone_at - i);
                return tone_at;
            }
            return AddData(i, std::move(*data), to);
        }
        if (data && data->one < kLeastDataRatio * data->zero) {
            // Two lengths this close are one, jittering: a tone whose pulses
            // lie between whole samples (780 T-states at 22,050 Hz play as 4,
            // 5 or 6 samples), and its first pulses with them.
            const ToneRun jittered = ToneOver(i, data->first + data->pulses);
            if (jittered.count >= kLeastTone) return AddTone(i, jittered);
        }
        if (led && tone.count >= kLeastToneGoingOn && tone_end_ == run_end_ &&
            Within(tone.mean, tone_mean_, tolerance_)) {
            // A tone going on after a pulse or two that noise moved.
            return AddTone(i, tone);
        }
        Stray(i, 1);
        return i + 1;
    }

    // Where a tone starts among the first pulses of `data`: the pulses
    // before it are a marker or syncs that fell into two lengths with the
    // tone's, not data (kept as they play either way).
    std::size_t ToneInHead(const DataRun& data, std::size_t to) const {
        const std::size_t end = std::min(data.first + data.pulses, data.first + kShortData);
        for (std::size_t j = data.first + 1; j < end; ++j) {
            if (ToneAt(pulses_, j, to, tolerance_).count >= kLeastToneInData) return j;
        }
        return kNoRun;
    }

    ToneRun ToneOver(std::size_t from, std::size_t to) const {
        double sum = 0;
        for (std::size_t k = from; k < to; ++k) sum += pulses_[k].length;
        return {to - from, sum / static_cast<double>(std::max<std::size_t>(to - from, 1))};
    }

    std::size_t AddTone(std::size_t i, const ToneRun& tone) {
        items_.push_back({PartItem::Kind::tone, i, tone.count, tone.mean, {}});
        tone_end_ = run_end_ = i + tone.count;
        tone_mean_ = tone.mean;
        return tone_end_;
    }

    // As the firmware writes it: a zero bit right behind the tone is its
    // sync, and the bytes start after it. Told from a probe of the data, so
    // that the data is read once, from behind the sync.
    static bool FirmwareSync(const DataRun& data, std::size_t i) {
        return data.first == i && !data.single_pulse && (data.bytes[0] & 0x80) == 0;
    }

    std::optional<DataRun> BehindSync(std::size_t i, std::size_t to) const {
        const std::size_t probe_end = std::min(to, i + 2 * runlabels::kProbePulses);
        std::optional<DataRun> probe = DataAt(pulses_, i, probe_end, tolerance_, kLeastBitsAfterARun);
        if (!probe || !DataRatio(*probe) || !FirmwareSync(*probe, i)) {
            return std::nullopt;
        }
        return DataAt(pulses_, i + 2, to, tolerance_, kLeastBitsAfterARun);
    }

    std::size_t AddData(std::size_t i, DataRun data, std::size_t to) {
        const bool after_tone = tone_end_ != kNoRun && i - tone_end_ <= kMostSyncPulses;
        if (after_tone && i == tone_end_ && FirmwareSync(data, i)) {
            std::optional<DataRun> rest =
                DataAt(pulses_, i + 2, to, tolerance_, kLeastBitsAfterARun);
            if (rest) data = std::move(*rest);
        }
        if (after_tone && data.single_pulse) TrimSync(data, to);
        if (after_tone) SkipSyncs(data, to);
        if (!data.single_pulse && data.first + data.pulses + 1 == to) EndLastBit(data);
        Stray(i, data.first - i);
        run_end_ = data.first + data.pulses;
        items_.push_back({PartItem::Kind::data, data.first, data.pulses, 0, std::move(data)});
        return run_end_;
    }

    // Data behind a tone that ends soon may have started at a sync pulse
    // (at low rates a sync and a bit's pulse fit as one length): the data
    // that goes on longest behind a few more syncs is the tone's.
    void SkipSyncs(DataRun& data, std::size_t to) const {
        const std::size_t start = data.first;
        for (std::size_t k = 1; k <= kMostSyncPulses; ++k) {
            if (data.first + data.pulses >= std::min(to, start + kShortData)) return;
            std::optional<DataRun> rest =
                DataAt(pulses_, start + k, to, tolerance_, kLeastBitsAfterARun);
            if (rest && rest->first + rest->pulses > data.first + data.pulses)
                data = std::move(*rest);
        }
    }

    // The second half of the last full cycle is heard as the silence that
    // follows: the bit is judged by its first half.
    void EndLastBit(DataRun& data) const {
        const double p = pulses_[data.first + data.pulses].length;
        const bool zero = Within(p, data.zero, tolerance_);
        const bool one = Within(p, data.one, tolerance_);
        if (!zero && !one) return;
        if (data.bits % 8 == 0) data.bytes.push_back(0);
        if (one && !zero) data.bytes.back() |= static_cast<std::uint8_t>(0x80 >> (data.bits % 8));
        ++data.bits;
        ++data.pulses;
    }

    // How far a pulse lies from its bit's measured length, as a share of it.
    static double Off(double p, const DataRun& data) { return TwoLengths{data.zero, data.one}.Off(p); }

    // A sync pulse may come within the tolerance of a bit's length: the
    // pulses at the start of the data that lie further from their bit's
    // measured length than half of it, or than the data's pulses lie
    // (3 times their mean distance, at least 5 %), are taken for syncs.
    // One taken so that is kept as it played either way.
    void TrimSync(DataRun& data, std::size_t to) {
        const std::size_t from = data.first + kMostSyncPulses;
        const std::size_t end = std::min(data.first + data.pulses, from + kSpreadPulses);
        double spread = 0;
        for (std::size_t i = from; i < end; ++i) spread += Off(pulses_[i].length, data);
        const double mean_off = end > from ? spread / static_cast<double>(end - from) : 1;
        const double sync_off = std::min(tolerance_ / 2, std::max(kLeastSyncOff, 3 * mean_off));
        std::size_t k = 0;
        for (; k < kMostSyncPulses && k + 1 < data.pulses; ++k) {
            if (Off(pulses_[data.first + k].length, data) <= sync_off) break;
        }
        if (k == 0) return;
        std::optional<DataRun> rest =
            DataAt(pulses_, data.first + k, to, tolerance_, kLeastBitsAfterARun);
        if (rest) data = std::move(*rest);
    }

    void Stray(std::size_t i, std::size_t count) {
        if (count == 0) return;
        PartItem* last = items_.empty() ? nullptr : &items_.back();
        if (last && last->kind == PartItem::Kind::stray && last->first + last->count == i) {
            last->count += count;
        } else {
            items_.push_back({PartItem::Kind::stray, i, count, 0, {}});
        }
    }

    std::span<const Pulse> pulses_;
    double tolerance_;
    std::vector<PartItem> items_;
    std::size_t tone_end_ = kNoRun;  // where the last tone ended
    std::size_t run_end_ = kNoRun;   // where the last tone or data ended
    double tone_mean_ = 0;
    std::size_t misfit_ = 0;
    bool misfit_known_ = false;
};

}  // namespace

std::vector<PartItem> ReadItems(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
                                double tolerance) {
    return ItemReader(pulses, tolerance).Read(from, to);
}

}  // namespace voc2tzx
