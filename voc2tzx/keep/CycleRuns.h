#pragma once
// Data by full cycles read by the cycles' lengths, the sum of their two
// pulses: at low sample rates a cycle's halves differ by a sample.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "voc2tzx/keep/PulseRuns.h"

namespace voc2tzx::runlabels {

// Whether the first few cycles from `from` (or a pulse later) fit; hiss
// fails within a few.
bool CyclesStart(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
                 double tolerance);

// The data by full cycles from `from` on (or a pulse later), at least
// `least_bits` of them, with its bits and timings.
std::optional<DataRun> CycleData(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
                                 int least_bits, double tolerance);

}  // namespace voc2tzx::runlabels
