// How long the part finder takes over an hour of what lies between
// firmware records (hiss at 10 dB from the signal, as the edge detector
// gives it), and over an hour of custom loaders' parts.
//   kept_parts [MINUTES]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/tapesynth/TapeSynth.h"
#include "voc2tzx/keep/PartFinder.h"
#include "voc2tzx/signal/EdgeDetector.h"

namespace {

using Clock = std::chrono::steady_clock;

// `seconds` of hiss, its pulses as the edge detector finds them.
std::vector<voc2tzx::Pulse> Hiss(double seconds) {
    tapesynth::RenderOptions options;
    options.noise = options.amplitude / std::pow(10, 0.5);
    std::vector<float> samples;
    {
        tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) {
            samples.insert(samples.end(), s.begin(), s.end());
        });
        renderer.Silence(seconds);
    }
    voc2tzx::EdgeDetector edges(30);
    edges.Feed(samples, options.rate);
    edges.Finish();
    return edges.Pulses();
}

// A minute of custom parts: tone, syncs, 2,000 bytes by full cycles at
// 3,000 baud, then the same by single pulses, each followed by silence.
std::vector<voc2tzx::Pulse> CustomMinute() {
    std::vector<voc2tzx::Pulse> out;
    double t = 0;
    const auto pulse = [&](double length) {
        out.push_back({length, t});
        t += length / voc2tzx::kTStatesPerSecond;
    };
    unsigned seed = 1;
    while (t < 60) {
        for (int i = 0; i < 1000; ++i) pulse(778);
        pulse(300);
        pulse(450);
        for (const bool single : {false, true}) {
            for (int b = 0; b < 16000; ++b) {
                seed = seed * 1103515245 + 12345;
                const double length = (seed >> 16) & 1 ? 778 : 389;
                pulse(length);
                if (!single) pulse(length);
            }
            pulse(0.5 * voc2tzx::kTStatesPerSecond);
            for (int i = 0; i < 1000; ++i) pulse(778);
            pulse(300);
            pulse(450);
        }
    }
    return out;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void Time(const char* what, const std::vector<voc2tzx::Pulse>& minute, int minutes) {
    std::size_t parts = 0;
    const auto start = Clock::now();
    for (int m = 0; m < minutes; ++m) {
        parts += voc2tzx::FindParts(minute, minute.back().start + 1, voc2tzx::DecodeSettings{}).size();
    }
    const double took = Seconds(start);
    std::printf("%-44s %d min, %zu pulses, %zu parts: %.3f s (%.1f ns a pulse)\n", what, minutes,
                minute.size() * static_cast<std::size_t>(minutes), parts, took,
                1e9 * took / static_cast<double>(minute.size()) / minutes);
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    if (argc <= 2) Time("hiss at 10 dB, found by the edge detector", Hiss(60), minutes);
    Time("custom parts (full cycles, single pulses)", CustomMinute(), minutes);
    return 0;
}
