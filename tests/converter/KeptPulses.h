#pragma once
// Pulse streams as a custom loader's tape plays them, built pulse by pulse
// for the tests of kept parts, and the pulses a part's blocks play back.

#include <cstdint>
#include <random>
#include <vector>

#include "voc2tzx/decode/KeptPart.h"
#include "voc2tzx/signal/Pulse.h"

namespace keptpulses {

using Bytes = std::vector<std::uint8_t>;

// `count` bytes of no pattern, the same for the same seed.
inline Bytes SomeBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random() & 0xFF);
    return bytes;
}

class PulseStream {
  public:
    explicit PulseStream(double jitter = 0, unsigned seed = 7) : jitter_(jitter), random_(seed) {}

    void Pulse(double length) {
        const double played = length * (1 + jitter_ * (2 * unit_(random_) - 1));
        pulses_.push_back({played, t_});
        t_ += played / voc2tzx::kTStatesPerSecond;
    }
    void Tone(double length, int count) {
        for (int i = 0; i < count; ++i) Pulse(length);
    }
    // Bits of `bytes` (the first `bits` of them, all where 0), most
    // significant first: two pulses each, or one where `single`.
    void Data(const Bytes& bytes, double zero, double one, bool single, std::size_t bits = 0) {
        if (bits == 0) bits = 8 * bytes.size();
        for (std::size_t b = 0; b < bits; ++b) {
            const double length = (bytes[b / 8] & (0x80 >> (b % 8))) ? one : zero;
            Pulse(length);
            if (!single) Pulse(length);
        }
    }
    // Silence as the edge detector gives it: one long pulse.
    void Silence(double seconds) { Pulse(seconds * voc2tzx::kTStatesPerSecond); }
    // Silence as a gap between two pulses.
    void Gap(double seconds) { t_ += seconds; }
    // Pulses of hiss: lengths of no rhythm.
    void Hiss(int count) {
        std::uniform_real_distribution<double> length(80, 2500);
        for (int i = 0; i < count; ++i) Pulse(length(random_));
    }

    const std::vector<voc2tzx::Pulse>& pulses() const { return pulses_; }
    double now() const { return t_; }

  private:
    double jitter_;
    std::mt19937 random_;
    std::uniform_real_distribution<double> unit_{0.0, 1.0};
    std::vector<voc2tzx::Pulse> pulses_;
    double t_ = 0.5;
};

// The pulses a part's blocks play, in T-states.
inline std::vector<double> Played(const voc2tzx::KeptPart& part) {
    std::vector<double> out;
    for (const auto& b : part.blocks) {
        switch (b.kind) {
            case voc2tzx::KeptBlock::Kind::tone:
                out.insert(out.end(), static_cast<std::size_t>(b.count), b.pulse);
                break;
            case voc2tzx::KeptBlock::Kind::pulses:
                out.insert(out.end(), b.pulses.begin(), b.pulses.end());
                break;
            case voc2tzx::KeptBlock::Kind::data: {
                const std::size_t bits =
                    b.bytes.empty() ? 0 : 8 * (b.bytes.size() - 1) + b.used_bits;
                for (std::size_t i = 0; i < bits; ++i) {
                    const int length = (b.bytes[i / 8] & (0x80 >> (i % 8))) ? b.one : b.zero;
                    out.insert(out.end(), b.single_pulse ? 1 : 2, length);
                }
                break;
            }
        }
    }
    return out;
}

}  // namespace keptpulses
