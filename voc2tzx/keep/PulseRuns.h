#pragma once
// The regular runs in a stretch of pulses: a tone (pulses of one length)
// and data (bits of two pulse lengths, a bit by a full cycle of two equal
// pulses or by a single pulse).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "voc2tzx/decode/PulseLengths.h"
#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx {

// How the part finder tells pulses, by the rules the records' decoder
// tells them by (decode/PulseLengths.h, decode/Follower.h), with values of
// its own: it looks for any loader's runs, not the firmware's.
struct PartTimings {
    // Regular runs are made of pulses within these lengths: shorter ones are
    // hiss at any usual rate (two samples at 44,100 Hz), longer ones hum.
    LengthRange run;
    // A length is followed over the last so many pulses, so that a slow
    // change of speed (wow) keeps a run going while a wrong pulse ends it.
    int follow;
    // A pulse this long, or a gap this long between two, is silence (a 50
    // or 60 Hz hum's half cycles are longer still), whatever the speed.
    SilenceRule silence;
};

inline constexpr PartTimings kParts{
    .run = {150, 12000},
    .follow = 16,
    .silence = {.ones = 0, .t_states = 24000},
};

// No run is shorter: fewer pulses make neither a tone nor data.
inline constexpr std::size_t kLeastRunPulses = 16;

inline bool RunLength(double pulse) { return kParts.run.Holds(pulse); }

struct ToneRun {
    std::size_t count = 0;
    double mean = 0;  // T-states
};

// The tone from `from` on (before `to`): pulses within `tolerance` (a
// fraction) of the mean of those before them.
ToneRun ToneAt(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
               double tolerance);

struct DataRun {
    std::size_t first = 0;   // its first pulse
    std::size_t pulses = 0;  // how many it spans
    bool single_pulse = false;
    double zero = 0, one = 0;  // T-states, the mean of the shorter and of the longer pulses
    int bits = 0;
    std::vector<std::uint8_t> bytes;  // a long pulse is a one, most significant bit first
};

// The data from `from` on (before `to`), if the pulses there fall into two
// lengths each within `tolerance` for at least `least_bits` bits; it may
// start a pulse later where that pulse is the odd one out of full cycles.
std::optional<DataRun> DataAt(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
                              double tolerance, int least_bits);

}  // namespace voc2tzx
