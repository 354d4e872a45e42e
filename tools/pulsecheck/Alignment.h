#pragma once
// Which pulses of the source the image plays, in order: the two streams
// aligned by sequence, so that a shifted timeline (another lead-in, pauses
// measured) costs nothing and a lost or damaged stretch shows as source
// pulses with no partner.

#include <cstddef>
#include <vector>

#include "tools/pulsecheck/PulseStream.h"

namespace pulsecheck {

inline constexpr double kTolerance = 0.10;

// Two pulses agree when within 10 % of the source's length (plus the slack
// of the two renderings, which is all the players can place a pulse to);
// two pauses always agree, whatever their lengths.
bool Agree(const Pulse& source, const Pulse& image, double slack);

// Runs of at least this many pulses of one length are tones (leaders).
inline constexpr std::size_t kToneMinimum = 256;

// For each pulse of `stream`: the index of the first pulse of the tone it
// belongs to, or -1.
std::vector<long> FindTones(const std::vector<Pulse>& pulses, double slack);

inline constexpr std::size_t kNoPartner = static_cast<std::size_t>(-1);

struct Alignment {
    std::vector<bool> found;  // the image reproduces the source pulse at its place
    // The image pulse in each source pulse's place (reproduced or of another
    // length), or kNoPartner where the image has none.
    std::vector<std::size_t> partner;
};

Alignment Align(const PulseStream& source, const PulseStream& image);

}  // namespace pulsecheck
