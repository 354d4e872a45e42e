#pragma once
// One run of the image's pulses laid against the recording's: found near
// where the image says it lies, then followed pulse by pulse as the speed
// drifts, with a banded dynamic programme over a window wherever a pulse is
// missing or extra. A leader is judged as one, by its last pulses and its
// length.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "voc2tzx/check/ImagePlayer.h"
#include "voc2tzx/check/RecordingPulses.h"

namespace voc2tzx::check {

// A pulse of the recording this long is a pause, not a pulse of the tape.
inline constexpr double kGapTStates = 0.008 * kTStatesPerSecond;

struct Difference {
    enum class Kind {
        missing,        // pulses of the recording the image does not play
        extra,          // pulses the image plays that the recording has not
        leader,         // a leader of another length, or unlike the recording's
        pause_missing,  // the recording pauses where the image plays on
        pause_extra,    // the image pauses where the recording plays on
    };
    Kind kind = Kind::missing;
    std::size_t at = 0;        // the recording's pulse where it lies
    std::size_t until = 0;     // and the last of it
    std::uint32_t block = 0;   // the image's block where it lies
    std::size_t count = 0;     // pulses
    std::size_t splinters = 0; // of the recording's, far shorter than any of the run
    std::size_t image = 0, recording = 0;  // a leader's pulses in each
    bool inside = true;        // between pulses of the run that agree
};

struct RunAlignment {
    bool found = false;
    std::size_t first = 0, end = 0;  // the recording's pulses the run covers
    std::size_t agreed = 0;          // the first where the two agree
    std::size_t matched = 0, missing = 0, extra = 0;  // pulses outside leaders
    std::size_t leaders_differ = 0;
    std::vector<Difference> differences;
    std::size_t Cost() const { return (found ? 0 : 1000000) + missing + extra + 100 * leaders_differ; }
};

// Lays `run` against `recording` from pulse `from` on, looking for its
// start around `hint` seconds, or, with a `hint` below 0, from `from` on.
RunAlignment AlignRun(const RecordingPulses& recording, const ImageRun& run, std::size_t from,
                      double hint);

}  // namespace voc2tzx::check
