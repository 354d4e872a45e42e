#pragma once
// Where a part begins and ends: of the irregular pulses between a silence
// and a part's first run (or its last run and a silence), those of a
// marker belong to the tape and the hiss around it does not. And where a
// part shows that the recording may have lost pulses.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "voc2tzx/decode/KeptPart.h"
#include "voc2tzx/keep/PulseRuns.h"

namespace voc2tzx {

// How many of the pulses [from, to) are a marker: counted back from `to`
// where a run starts there (`before_run`), else on from `from` where a run
// ends there. None where they are hiss.
std::size_t MarkerPulses(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
                         bool before_run);

// The sync between a tone and data by full cycles, pulses [from, to), where
// its last pulse is a lone half of one of the data's cycles and either
// stands alone or follows one longer than such a half by the length of two
// short pulses: a sync of short pulses under hiss merged with its
// neighbours.
std::optional<KeptPart::Doubt> MergedSync(std::span<const Pulse> pulses, std::size_t from,
                                          std::size_t to, const DataRun& data, double tolerance);

}  // namespace voc2tzx
