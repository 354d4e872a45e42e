#pragma once
// The parts of a stretch of the tape that holds no record the converter
// read: cut at silences, each gapless piece that holds a regular run (a
// tone, or data of two pulse lengths) becomes a part, with the irregular
// pulses around its runs (syncs, markers) kept as they stand. Hiss, hum and
// clicks hold no regular run and make nothing.

#include <span>
#include <vector>

#include "voc2tzx/decode/DecodeSettings.h"
#include "voc2tzx/decode/KeptPart.h"
#include "voc2tzx/keep/PulseRuns.h"
#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx {

// A pulse this long, or a gap this long between two, is silence.
inline constexpr double kSilencePulse = kParts.silence.t_states;

// `pulses` in order; the stretch ends at `end` seconds (the next record's
// start or the recording's end), which bounds the last part's pause.
// Pulses agree within settings.maxp per cent, at most 33. `broken_off`:
// where records' bits broke off, in order; from each on every pulse is
// kept, irregular ones too, as far as the rest of its record could reach,
// where most of them may be halves of its bits (hiss after a record's end
// is not). Where a firmware leader led to no record, its record's length is
// unknown: from the leader on, pulses are kept as long as they go on playing
// like its bits, a window at a time, up to where the longest record could
// reach; where not a window of them follows its tone, it led to a loader's
// block, which is kept as its runs are.
struct BrokenOff {
    double at = 0, reach = 0;  // seconds
    TwoLengths bit;            // the record's zero and one, T-states
    bool unread = false;       // a leader that led to no record, from its start
    double leader_end = 0;     // seconds, its tone's end
};
std::vector<KeptPart> FindParts(std::span<const Pulse> pulses, double end,
                                const DecodeSettings& settings,
                                const std::vector<BrokenOff>& broken_off = {});
// The same of pulses that lie in pieces, one after another: each gapless
// run is read where it lies, or from a copy where it runs on from one piece
// into the next.
std::vector<KeptPart> FindParts(const std::vector<std::span<const Pulse>>& pieces, double end,
                                const DecodeSettings& settings,
                                const std::vector<BrokenOff>& broken_off = {});

}  // namespace voc2tzx
