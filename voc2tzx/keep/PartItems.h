#pragma once
// A gapless stretch of pulses read as a row of items: tones, data, and the
// stray pulses between them.

#include <cstddef>
#include <span>
#include <vector>

#include "voc2tzx/keep/PulseRuns.h"

namespace voc2tzx {

// Sync pulses between a tone and its data, at most: more are no sync.
inline constexpr std::size_t kMostSyncPulses = 8;

struct PartItem {
    enum class Kind { tone, data, stray };
    Kind kind = Kind::stray;
    std::size_t first = 0, count = 0;  // the pulses it spans
    double mean = 0;                   // a tone's pulse, T-states
    DataRun data;
};

// The items of pulses [from, to), none of them silence; `tolerance` a fraction.
std::vector<PartItem> ReadItems(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
                                double tolerance);

}  // namespace voc2tzx
