#include "voc2tzx/EdgeDetector.h"

#include <cmath>

namespace voc2tzx {
namespace {

// The DC level follows over about 20 ms, far longer than any pulse; the peak
// level decays over about 20 ms, so a fading tape keeps its edges.
constexpr double kDcSeconds = 0.020;
constexpr double kPeakSeconds = 0.020;
// Below this the signal counts as silence, whatever the hysteresis.
constexpr double kFloor = 0.004;

}  // namespace

EdgeDetector::EdgeDetector(int diff_percent, PulseSink sink)
    : hysteresis_(diff_percent / 100.0), sink_(std::move(sink)) {}

void EdgeDetector::Feed(const std::vector<float>& samples, double rate) {
    if (rate != rate_) {
        rate_ = rate;
        dc_keep_ = std::exp(-1.0 / (kDcSeconds * rate));
        peak_keep_ = std::exp(-1.0 / (kPeakSeconds * rate));
    }
    const double step = kTStatesPerSecond / rate;
    for (const float sample : samples) {
        dc_ = dc_keep_ * dc_ + (1.0 - dc_keep_) * sample;
        const double value = sample - dc_;
        const double magnitude = std::fabs(value);
        peak_ = std::max(magnitude, peak_ * peak_keep_);
        const double threshold = std::max(kFloor, hysteresis_ * peak_);

        if ((previous_ <= 0 && value > 0) || (previous_ >= 0 && value < 0)) {
            // Where the line between the two samples meets zero.
            const double fraction = previous_ / (previous_ - value);
            last_crossing_ = previous_clock_ + fraction * (clock_ - previous_clock_);
        }
        const int wanted = value > threshold ? 1 : value < -threshold ? -1 : level_;
        if (wanted != level_) {
            if (level_ != 0) {
                const double edge = last_crossing_ > last_edge_ ? last_crossing_ : clock_;
                if (last_edge_ >= 0) {
                    sink_(Pulse{edge - last_edge_, last_edge_ / kTStatesPerSecond});
                }
                last_edge_ = edge;
            }
            level_ = wanted;
        }
        previous_ = value;
        previous_clock_ = clock_;
        clock_ += step;
    }
}

void EdgeDetector::Finish() {
    if (last_edge_ >= 0 && clock_ > last_edge_) {
        sink_(Pulse{clock_ - last_edge_, last_edge_ / kTStatesPerSecond});
    }
    last_edge_ = -1;
}

}  // namespace voc2tzx
