#pragma once
// One level of the tape signal between two edges.

namespace voc2tzx {

inline constexpr double kTStatesPerSecond = 3500000.0;

struct Pulse {
    double length = 0;  // in T-states of the 3.5 MHz clock
    double start = 0;   // seconds from the start of the recording
};

// Seconds from the start of the recording at the pulse's end.
inline double EndOf(const Pulse& pulse) { return pulse.start + pulse.length / kTStatesPerSecond; }

}  // namespace voc2tzx
