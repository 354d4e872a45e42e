#pragma once
// The faults of real transfers, put into a synthesised recording: clicks,
// uneven halves, hum, spikes, dropouts, a second channel out of step or
// inverted, whistles, noise bursts, speed jumps; and a WAV writer for the
// damaged samples.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tools/tapesynth/TapeSynth.h"

namespace tapefaults {

using tapesynth::Bytes;
using tapesynth::PulseHook;
using Samples = std::vector<float>;

constexpr double kPi = 3.14159265358979323846;

// When byte `byte` of record `record` of `records` begins, in seconds, as
// RenderFiles lays the records out.
inline double SecondsAt(const tapesynth::RenderOptions& o, const std::vector<Bytes>& records,
                        std::size_t record, std::size_t byte) {
    const double zero = 1.0 / (3 * o.baud);
    const auto length = [&](const Bytes& bytes, std::size_t upto) {
        double t = o.leader_pulses * 2 * zero + 2 * zero;
        for (std::size_t i = 0; i < upto; ++i) {
            for (int bit = 7; bit >= 0; --bit) t += ((bytes[i] >> bit) & 1 ? 4 : 2) * zero;
        }
        return t;
    };
    double t = o.lead_in;
    for (std::size_t r = 0; r < record; ++r) {
        t += length(records[r], records[r].size()) + (r % 2 == 0 ? o.record_gap : o.block_gap);
    }
    return t + length(records[record], byte);
}

using Hooks = std::function<PulseHook(std::size_t record)>;

// Pulses `pulses` of record `record` split by a click into 45, 10 and 45 %.
inline Hooks Clicks(std::size_t record, std::vector<std::size_t> pulses) {
    return [=](std::size_t number) -> PulseHook {
        if (number != record) return nullptr;
        return [=](std::size_t i, double length, std::vector<double>& played) {
            if (std::find(pulses.begin(), pulses.end(), i) != pulses.end()) {
                played.insert(played.end(), {0.45 * length, 0.1 * length, 0.45 * length});
            } else {
                played.push_back(length);
            }
        };
    };
}

// The first half of every cycle longer by `shift` T-states, the second shorter.
inline Hooks ShiftedHalves(double shift) {
    return [=](std::size_t) -> PulseHook {
        return [=](std::size_t i, double length, std::vector<double>& played) {
            played.push_back(length + (i % 2 == 0 ? shift : -shift));
        };
    };
}

struct Tape {
    Samples left, right;        // right empty: mono
    std::vector<Bytes> records;  // as rendered, to find places in them
};

using Fault = std::function<void(Tape&, const tapesynth::RenderOptions&)>;

inline Fault Hum(double share) {
    return [=](Tape& t, const tapesynth::RenderOptions& o) {
        for (std::size_t i = 0; i < t.left.size(); ++i) {
            t.left[i] += static_cast<float>(share * o.amplitude * std::sin(2 * kPi * 50 * i / o.rate));
        }
    };
}

// One full-scale sample at byte `byte` of the data record.
inline Fault Spike(std::size_t byte) {
    return [=](Tape& t, const tapesynth::RenderOptions& o) {
        t.left[static_cast<std::size_t>(SecondsAt(o, t.records, 1, byte) * o.rate)] = 1.0f;
    };
}

inline Fault Dropout(std::size_t byte, double seconds, double gain) {
    return [=](Tape& t, const tapesynth::RenderOptions& o) {
        const auto first = static_cast<std::size_t>(SecondsAt(o, t.records, 1, byte) * o.rate);
        const auto count = static_cast<std::size_t>(seconds * o.rate);
        for (std::size_t i = first; i < first + count; ++i) t.left[i] *= static_cast<float>(gain);
    };
}

// The right channel `seconds` behind the left, as a head out of square plays it.
inline Fault Delayed(double seconds) {
    return [=](Tape& t, const tapesynth::RenderOptions& o) {
        const auto shift = static_cast<std::size_t>(std::lround(seconds * o.rate));
        t.right.assign(t.left.size(), 0.0f);
        for (std::size_t i = shift; i < t.left.size(); ++i) t.right[i] = t.left[i - shift];
    };
}

// Bytes `first` to `first + count` of the data record played `factor` times slower.
inline Hooks SlowStretch(std::size_t first, std::size_t count, double factor) {
    return [=](std::size_t record) -> PulseHook {
        if (record != 1) return nullptr;
        const std::size_t from = 4096 + 2 + 16 * first;
        return [=](std::size_t i, double length, std::vector<double>& played) {
            played.push_back(i >= from && i < from + 16 * count ? length * factor : length);
        };
    };
}

// For 50 ms from byte `byte` of the data record: a tone of `hz` at `share` of the signal.
inline Fault Whistle(std::size_t byte, double hz, double share) {
    return [=](Tape& t, const tapesynth::RenderOptions& o) {
        const auto first = static_cast<std::size_t>(SecondsAt(o, t.records, 1, byte) * o.rate);
        for (std::size_t i = first; i < first + static_cast<std::size_t>(0.05 * o.rate); ++i) {
            t.left[i] += static_cast<float>(share * o.amplitude * std::sin(2 * kPi * hz * i / o.rate));
        }
    };
}

// For 100 ms from byte `byte` of the data record: white noise at `share` of the signal.
inline Fault NoiseBurst(std::size_t byte, double share) {
    return [=](Tape& t, const tapesynth::RenderOptions& o) {
        std::mt19937 random(5);
        std::normal_distribution<double> gauss(0, 1);
        const auto first = static_cast<std::size_t>(SecondsAt(o, t.records, 1, byte) * o.rate);
        for (std::size_t i = first; i < first + static_cast<std::size_t>(0.1 * o.rate); ++i) {
            t.left[i] += static_cast<float>(share * o.amplitude * gauss(random));
        }
    };
}

// The right channel inverted, so that the mix holds nothing; each channel
// loses `seconds` of signal in a different segment of the data record.
inline Fault EachChannelLoses(double seconds) {
    return [=](Tape& t, const tapesynth::RenderOptions& o) {
        t.right = t.left;
        for (float& s : t.right) s = -s;
        const auto left = static_cast<std::size_t>(SecondsAt(o, t.records, 1, 300) * o.rate);
        const auto right = static_cast<std::size_t>(SecondsAt(o, t.records, 1, 1300) * o.rate);
        for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * o.rate); ++i) {
            t.left[left + i] = 0;
            t.right[right + i] = 0;
        }
    };
}

inline const Fault kInvertedRight = [](Tape& t, const tapesynth::RenderOptions&) {
    t.right = t.left;
    for (float& s : t.right) s = -s;
};

// A WAV of 16- or 8-bit samples, one or two channels.
inline void WriteWav(const std::string& name, const Tape& t, double rate, int bits) {
    const int channels = t.right.empty() ? 1 : 2;
    const int bytes = bits / 8;
    std::ofstream out(name, std::ios::binary);
    const auto u16 = [&](unsigned v) { out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>((v >> 8) & 0xFF)); };
    const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    const auto data = static_cast<std::uint32_t>(t.left.size() * static_cast<std::size_t>(bytes * channels));
    out.write("RIFF", 4);
    u32(36 + data);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<unsigned>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * static_cast<std::uint32_t>(bytes * channels));
    u16(static_cast<unsigned>(bytes * channels));
    u16(static_cast<unsigned>(bits));
    out.write("data", 4);
    u32(data);
    const auto put = [&](float s) {
        if (bits == 8) {
            out.put(static_cast<char>(std::clamp(128L + std::lround(s * 127.0f), 0L, 255L)));
            return;
        }
        const long v = std::clamp(std::lround(s * 32767.0f), -32768L, 32767L);
        u16(static_cast<unsigned>(v & 0xFFFF));
    };
    for (std::size_t i = 0; i < t.left.size(); ++i) {
        put(t.left[i]);
        if (channels == 2) put(t.right[i]);
    }
}

}  // namespace tapefaults
