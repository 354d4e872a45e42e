#pragma once
// Which pulses between the image's runs are a tape's: a long row of pulses
// of a tape's lengths, each near the one before. Hiss, hum and clicks make
// none, as they make no part of the image.

#include <cstddef>
#include <vector>

#include "voc2tzx/check/RecordingPulses.h"

namespace voc2tzx::check {

struct TapeStretch {
    std::size_t first = 0;   // its first pulse
    std::size_t pulses = 0;  // those outside its leaders
};

// The tape's stretches among pulses `first` to `end`, each with more than a
// few pulses outside its leaders.
std::vector<TapeStretch> TapeStretches(const RecordingPulses& recording, std::size_t first, std::size_t end);

}  // namespace voc2tzx::check
