#pragma once
// The deck model's draws: numbers from a seed that are the same on every
// machine (the standard distributions are not), so a seed kept in a test
// repeats its draw anywhere.

#include <cmath>
#include <cstdint>
#include <random>

namespace deck {

class DeckRandom {
  public:
    explicit DeckRandom(std::uint64_t seed) : engine_(seed) {}

    // In [0, 1), from the engine's top 53 bits.
    double Unit() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }
    double Uniform(double low, double high) { return low + (high - low) * Unit(); }
    // Spread evenly on a logarithmic scale, as levels and frequencies are heard.
    double LogUniform(double low, double high) { return low * std::pow(high / low, Unit()); }
    int Below(int count) { return static_cast<int>(Unit() * count); }
    // Box and Muller's, one of the pair.
    double Gauss() {
        const double radius = std::sqrt(-2 * std::log(1 - Unit()));
        return radius * std::cos(2 * 3.14159265358979323846 * Unit());
    }

  private:
    std::mt19937_64 engine_;
};

}  // namespace deck
