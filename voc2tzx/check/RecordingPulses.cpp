/*
 * Finds where a pulse begins, and which pulse lies at a given time, from lengths held in steps of
 * 4 T-states. A time as given is kept only for every 1024th pulse, so both look-ups go to a mark
 * and add up lengths from there. Pulses must be added in playing order, since the searches need
 * sorted lists.
 */
#include "voc2tzx/check/RecordingPulses.h"

#include <algorithm>
#include <cmath>

namespace voc2tzx::check {
namespace {
// More marks of damage say nothing more about a recording.
constexpr std::size_t kMostDamage = 100000;
}  // namespace

void RecordingPulses::Mark(double sample) {
    // Runs before the new pulse is stored, so end_ is still the end of the one before: where this
    // one begins.
    starts_.push_back(end_);
    samples_.push_back(static_cast<float>(sample));
}

void RecordingPulses::AddLong(double tstates) {
    // The index is taken before the marker goes in, so it is the pulse's own, and long_ stays
    // sorted for LongPulse.
    long_.push_back({quarters_.size(), tstates});
    quarters_.push_back(kLong);
}

void RecordingPulses::AddDamage(Damage::Kind kind, double start, double end) {
    if (!damage_.empty() && damage_.back().kind == kind && start <= damage_.back().end) {
        damage_.back().end = std::max(damage_.back().end, end);
        return;
    }
    if (damage_.size() < kMostDamage) damage_.push_back({kind, start, end});
}

double RecordingPulses::LongPulse(std::size_t i) const {
    const auto at = std::lower_bound(long_.begin(), long_.end(), i,
                                     [](const LongOne& l, std::size_t index) { return l.index < index; });
    return at != long_.end() && at->index == i ? at->tstates : kLong * kUnit;
}

double RecordingPulses::Start(std::size_t i) const {
    if (i >= size()) return end_;
    // Pulse 2500 starts from mark 2, which is pulse 2048, and adds 452 lengths; rounding errors do
    // not carry past a mark.
    const std::size_t mark = i / kMarkEvery;
    double t = starts_[mark];
    for (std::size_t k = mark * kMarkEvery; k < i; ++k) t += TStates(k) / kTStatesPerSecond;
    return t;
}

std::size_t RecordingPulses::IndexAt(double seconds) const {
    if (starts_.empty()) return 0;
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), seconds);
    // A time before the first mark would give -1 and is held at 0; one past the last pulse runs on
    // to size().
    std::size_t i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - starts_.begin() - 1, 0)) * kMarkEvery;
    double t = starts_[i / kMarkEvery];
    while (i < size() && t + TStates(i) / kTStatesPerSecond <= seconds) t += TStates(i++) / kTStatesPerSecond;
    return i;
}

const Damage* RecordingPulses::DamageIn(double start, double end) const {
    const auto at = std::lower_bound(damage_.begin(), damage_.end(), start,
                                     [](const Damage& d, double s) { return d.end < s; });
    return at != damage_.end() && at->start <= end ? &*at : nullptr;
}

}  // namespace voc2tzx::check
