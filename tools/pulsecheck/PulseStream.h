#pragma once
// The pulses a rendered tape plays: the lengths between the level changes
// of its WAV file, in T-states of the 3.5 MHz clock.

#include <filesystem>
#include <vector>

namespace pulsecheck {

inline constexpr double kTStatesPerSecond = 3500000.0;
// A level held this long is a pause, not a pulse (the longest marker pulse
// of a tape is a few milliseconds).
inline constexpr double kPauseTStates = 0.008 * kTStatesPerSecond;

struct Pulse {
    double length = 0;  // T-states
    bool pause = false;
};

struct PulseStream {
    std::vector<Pulse> pulses;
    double sample = 0;  // T-states per sample of the rendering
    // How far the player may render a pulse from its length: both players
    // round each pulse to whole samples, so half a sample.
    double error = 0;
};

// How far two renderings of one pulse may differ.
inline double Slack(const PulseStream& a, const PulseStream& b) { return a.error + b.error; }

// Throws std::runtime_error when the file cannot be read as sound.
PulseStream ReadPulses(const std::filesystem::path& wav);

}  // namespace pulsecheck
