/*
 * The tape is resampled first, and the new samples then go through the filters. Noise as long as
 * the result goes through the same filters. Both gains are worked out from what leaves the
 * filters, since filtering changes the levels, and the scaled sum is rounded last. The noise comes
 * from the deck's seed, so the same tape and parameters repeat the recording.
 */
#include "tools/deck/DeckPlayer.h"

#include <algorithm>
#include <cmath>

#include "tools/deck/Biquad.h"
#include "tools/deck/DeckRandom.h"

namespace deck {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Reads the tape at a speed that swings, between its samples by straight lines.
std::vector<double> AtSwingingSpeed(const std::vector<float>& tape, const DeckParameters& deck) {
    std::vector<double> out;
    out.reserve(tape.size() + tape.size() / 100);
    double at = 0;
    // Stopping at the last sample keeps k + 1 in range, so a tape of fewer than two samples gives
    // nothing. At 2.25 the output is 0.75 of sample 2 plus 0.25 of sample 3.
    for (double t = 0; at + 1 < static_cast<double>(tape.size()); t += 1 / deck.rate) {
        const auto k = static_cast<std::size_t>(at);
        const double frac = at - static_cast<double>(k);
        out.push_back((1 - frac) * tape[k] + frac * tape[k + 1]);
        at += 1 + deck.wow * std::sin(2 * kPi * deck.wow_hz * t) +
              deck.flutter * std::sin(2 * kPi * deck.flutter_hz * t);
    }
    return out;
}

double Peak(const std::vector<double>& samples) {
    double peak = 0;
    for (double x : samples) peak = std::max(peak, std::abs(x));
    return peak;
}

short Quantised(double x, int bits) {
    // Hiss on top of the peak can pass full scale, which would overflow a short. In 8 bits, 0.5
    // rounds to 64 and is stored as 16384.
    x = std::clamp(x, -1.0, 1.0);
    if (bits == 8) return static_cast<short>(std::lround(x * 127) * 256);
    return static_cast<short>(std::lround(x * 32767));
}

}  // namespace

std::vector<double> ThroughFilters(std::vector<double> samples, const DeckParameters& deck) {
    Biquad::Highpass(deck.highpass_hz, kButterworthQ, deck.rate).Run(samples);
    Biquad::Lowpass(deck.lowpass_hz, kButterworthQ, deck.rate).Run(samples);
    for (const Allpass& section : deck.allpasses) {
        Biquad::Allpass(section.hz, section.q, deck.rate).Run(samples);
    }
    return samples;
}

std::vector<short> PlayThroughDeck(const std::vector<float>& tape, const DeckParameters& deck) {
    const std::vector<double> signal = ThroughFilters(AtSwingingSpeed(tape, deck), deck);
    // The hiss comes off the tape with the signal, so the same deck shapes it;
    // its level is then set against the signal's peak.
    DeckRandom random(deck.seed ^ 0x9E3779B97F4A7C15ull);
    std::vector<double> hiss(signal.size());
    for (double& x : hiss) x = random.Gauss();
    hiss = ThroughFilters(std::move(hiss), deck);
    double power = 0;
    for (double x : hiss) power += x * x;
    const double deviation =
        std::sqrt(power / static_cast<double>(std::max<std::size_t>(1, hiss.size())));

    // The floor avoids dividing by zero on a silent tape.
    const double peak = std::max(Peak(signal), 1e-12);
    const double signal_gain = deck.level / peak;
    // Level 0.5 with hiss_db 30 gives a deviation of about 0.0158.
    const double hiss_gain =
        deviation > 0 ? deck.level * std::pow(10.0, -deck.hiss_db / 20) / deviation : 0;
    std::vector<short> out(signal.size());
    for (std::size_t k = 0; k < signal.size(); ++k) {
        out[k] = Quantised(signal[k] * signal_gain + hiss[k] * hiss_gain, deck.bits);
    }
    return out;
}

}  // namespace deck
