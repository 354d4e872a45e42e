#include "tools/pulsecheck/PulseStream.h"

#include <sndfile.h>

#include <memory>
#include <stdexcept>

namespace pulsecheck {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// The players write two levels (and castool a middle one for silence); a
// level counts once the signal is past a quarter of full scale.
constexpr float kHysteresis = 0.25f;

}  // namespace

PulseStream ReadPulses(const std::filesystem::path& wav) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(wav.c_str(), SFM_READ, &info));
    if (!file || info.channels < 1 || info.samplerate <= 0) {
        throw std::runtime_error("Could not read the rendering '" + wav.string() +
                                 "' as sound: " + sf_strerror(nullptr));
    }
    PulseStream stream;
    stream.sample = kTStatesPerSecond / info.samplerate;
    stream.error = stream.sample / 2;
    std::vector<float> frames(65536 * static_cast<std::size_t>(info.channels));
    int level = 0;  // 0 until the first swing past the hysteresis
    std::size_t run = 0;
    // Pauses back to back (a block's pause, then a pause block) are one
    // silence, however a player flips the level between them.
    auto push = [&](std::size_t samples) {
        const double length = static_cast<double>(samples) * stream.sample;
        const bool pause = length >= kPauseTStates;
        if (pause && !stream.pulses.empty() && stream.pulses.back().pause) {
            stream.pulses.back().length += length;
        } else {
            stream.pulses.push_back({length, pause});
        }
    };
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), frames.data(), 65536);
        if (got <= 0) break;
        for (sf_count_t f = 0; f < got; ++f) {
            const float x = frames[static_cast<std::size_t>(f * info.channels)];
            const int now = x > kHysteresis ? 1 : x < -kHysteresis ? -1 : level;
            if (now != level && level != 0) {
                push(run);
                run = 0;
            }
            level = now;
            ++run;
        }
    }
    // What the tape holds at its end is a pause when it lasts long enough.
    if (run > 0 && static_cast<double>(run) * stream.sample >= kPauseTStates) push(run);
    if (!stream.pulses.empty()) stream.pulses.front().pause = true;
    return stream;
}

}  // namespace pulsecheck
