#include "voc2tzx/check/TapeLike.h"

#include <cmath>

#include "voc2tzx/check/ImagePlayer.h"

namespace voc2tzx::check {
namespace {

// A tape's pulses lie within these lengths (T-states): shorter ones are
// hiss at the usual rates, longer ones hum.
constexpr double kShortest = 150;
constexpr double kLongest = 12000;
// Each is within this factor of the one before (a one and a zero are two).
constexpr double kMostStep = 3;
// Fewer in a row are no tape's; fewer outside leaders say nothing of one.
constexpr std::size_t kLeastRow = 64;
constexpr std::size_t kLeastOutsideLeaders = 32;
constexpr double kToneTolerance = 0.12;

bool TapeLength(double t) { return t >= kShortest && t <= kLongest; }

// Pulses of the row from `first` to `end` that lie outside its leaders.
std::size_t OutsideLeaders(const RecordingPulses& rec, std::size_t first, std::size_t end) {
    std::size_t outside = 0, tone = 0;
    double mean = 0;
    for (std::size_t i = first; i < end; ++i) {
        const double t = rec.TStates(i);
        if (tone > 0 && std::fabs(t - mean) <= kToneTolerance * mean) {
            mean += (t - mean) / static_cast<double>(++tone);
            continue;
        }
        // A cycle of the tone whose halves a turned phase made uneven.
        if (tone > 0 && i + 1 < end && std::fabs(t + rec.TStates(i + 1) - 2 * mean) <= kToneTolerance * 2 * mean) {
            tone += 2;
            ++i;
            continue;
        }
        if (tone < kLeaderPulses) outside += tone;
        tone = 1;
        mean = t;
    }
    if (tone < kLeaderPulses) outside += tone;
    return outside;
}

}  // namespace

std::vector<TapeStretch> TapeStretches(const RecordingPulses& rec, std::size_t first, std::size_t end) {
    std::vector<TapeStretch> out;
    std::size_t row = first;
    for (std::size_t i = first; i <= end; ++i) {
        const bool goes_on = i < end && TapeLength(rec.TStates(i)) &&
                             (i == row || (rec.TStates(i) <= kMostStep * rec.TStates(i - 1) &&
                                           rec.TStates(i - 1) <= kMostStep * rec.TStates(i)));
        if (goes_on) continue;
        if (i - row >= kLeastRow) {
            const std::size_t outside = OutsideLeaders(rec, row, i);
            if (outside >= kLeastOutsideLeaders) out.push_back({row, outside});
        }
        row = i + 1;
        if (i < end && TapeLength(rec.TStates(i))) row = i;
    }
    return out;
}

}  // namespace voc2tzx::check
