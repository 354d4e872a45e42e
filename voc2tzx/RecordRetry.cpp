/*
 * Tries to repair a damaged record by decoding its stretch of the recording again under other
 * settings. RetryRecord copies the samples around the record once, then sends them through a fresh
 * edge detector and record decoder for each attempt, filtered first in some. What is found is
 * aligned and offered to the record segment by segment, and the attempts stop as soon as
 * AllSegmentsGood is satisfied.
 */
#include "voc2tzx/RecordRetry.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "voc2tzx/EdgeDetector.h"
#include "voc2tzx/FirmwareRecord.h"
#include "voc2tzx/RecordDecoder.h"
#include "voc2tzx/SegmentAlignment.h"

namespace voc2tzx {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Samples read again before the leader and after the last bit.
constexpr double kMarginSeconds = 0.05;

// A second-order section (a low- or high-pass at `hz`, Butterworth).
class Biquad {
public:
    Biquad(double hz, double rate, bool high) {
        // The corner is held below half the sample rate, where the filter's formulas stop being
        // usable.
        const double w = 2 * kPi * std::min(hz, 0.45 * rate) / rate;
        const double alpha = std::sin(w) / std::sqrt(2.0);
        const double c = std::cos(w);
        const double a0 = 1 + alpha;
        b0_ = (high ? (1 + c) / 2 : (1 - c) / 2) / a0;
        b1_ = (high ? -(1 + c) : 1 - c) / a0;
        b2_ = b0_;
        a1_ = -2 * c / a0;
        a2_ = (1 - alpha) / a0;
    }
    void Run(std::vector<float>& x) {
        for (float& v : x) {
            const double in = v;
            // Each output needs the last two inputs and outputs, so the samples must pass in
            // order; a new section starts from silence.
            const double out = b0_ * in + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
            x2_ = x1_;
            x1_ = in;
            y2_ = y1_;
            y1_ = out;
            v = static_cast<float>(out);
        }
    }

private:
    double b0_, b1_, b2_, a1_, a2_;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

struct Attempt {
    const char* how;
    int diff;
    int maxp;
    bool band_pass;
};

}  // namespace

bool AllSegmentsGood(const Record& record, std::optional<std::size_t> promised) {
    // A header is one segment, whatever the caller promised.
    if (!record.bytes.empty() && record.bytes[0] == kHeaderSync) promised = 1;
    const FirmwareRecord f = ReadFirmwareRecord(record.bytes, record.UsedBitsInLastByte(), promised);
    return f.Judge() == Verdict::whole || f.Judge() == Verdict::unchecked;
}

void RetryRecord(Record& record, const SampleWindow& window, const DecodeSettings& settings,
                 std::optional<std::size_t> promised) {
    if (record.raw || record.no_record || record.bytes.empty()) return;
    if (record.bytes[0] == kHeaderSync) promised = 1;
    // Alignment alone may be enough, and then no samples are read again.
    AlignSegments(record, promised);
    if (AllSegmentsGood(record, promised)) return;
    std::vector<float> own;
    double rate = 0, first = 0;
    // If the window cannot supply the whole stretch, the record stays as aligned.
    if (!window.Copy(record.start - kMarginSeconds, record.end + kMarginSeconds, own, rate, first)) {
        return;
    }
    const int diff = settings.diff;
    const int maxp = settings.maxp;
    // With diff 20 and maxp 25 the hysteresis becomes 10 or 35 and the tolerance 40; the limits
    // hold extreme settings in range.
    const Attempt attempts[] = {
        {"a lower hysteresis", std::max(5, diff / 2), maxp, false},
        {"a higher hysteresis", std::min(80, diff + diff / 2 + 5), maxp, false},
        {"a wider tolerance", diff, std::min(60, maxp + 15), false},
        {"a band-pass", diff, maxp, true},
        {"a band-pass and a wider tolerance", diff, std::min(60, maxp + 15), true},
    };
    // The record's own bit frequencies: a zero-bit's cycle and a one-bit's.
    const double zero_hz = 3500000.0 / (2 * std::max(record.zero_pulse, 1.0));
    for (const Attempt& a : attempts) {
        // A fresh copy, since the filters work in place and would otherwise colour later attempts.
        std::vector<float> samples = own;
        if (a.band_pass) {
            // A zero-pulse of 500 T-states is a cycle of 3500 Hz, so 875 to 8750 Hz passes.
            Biquad(zero_hz / 4, rate, true).Run(samples);
            Biquad(zero_hz * 2.5, rate, false).Run(samples);
        }
        DecodeSettings s = settings;
        s.diff = a.diff;
        s.maxp = a.maxp;
        std::vector<Record> found;
        RecordDecoder decoder(s, [&found](Record&& r) {
            if (!r.no_record) found.push_back(std::move(r));
        });
        EdgeDetector edges(s.diff, [&decoder](const Pulse& p) { decoder.Add(p); });
        edges.Feed(samples, rate);
        // The detector finishes first, so any pulse it still hands over reaches the decoder before
        // that closes its last record.
        edges.Finish();
        decoder.Finish(edges.Now());
        for (Record& r : found) {
            // Times found count from the start of the copy; they must be shifted before the
            // overlap test below.
            r.start += first;
            r.end += first;
            // The margins can take in a neighbouring record, so only one with the same sync byte
            // and overlapping times is used.
            if (r.raw || r.bytes.empty() || r.bytes[0] != record.bytes[0] ||
                !(r.start < record.end && record.start < r.end)) {
                continue;
            }
            AlignSegments(r, promised);
            TakeGoodSegments(record, r, promised, std::string("read again with ") + a.how);
        }
        // Judged on the record itself, which carries over what earlier attempts gave it.
        if (AllSegmentsGood(record, promised)) return;
    }
}

}  // namespace voc2tzx
