#pragma once
// One cassette deck and recording, drawn from a seed inside stated bounds:
// the tape's speed in baud, the deck's wow and flutter, its coupling
// highpass, head lowpass and the allpass sections of a head out of square,
// the level, the hiss and the sound file's rate and bits.

#include <cstdint>
#include <string>
#include <vector>

namespace deck {

struct Bounds {
    static constexpr double kMostWowAndFlutter = 0.005;  // both swings together, of the speed
    static constexpr double kLowestHighpass = 100, kHighestHighpass = 500;  // Hz
    static constexpr double kLowestLowpass = 3500, kHighestLowpass = 8000;  // Hz
    // The lowpass lies at least this far above a zero bit's frequency...
    static constexpr double kLowpassOverZeroBit = 1.5;
    // ... and below this share of the rate, where a biquad is still a lowpass.
    static constexpr double kLowpassOfRate = 0.45;
    static constexpr int kMostAllpasses = 2;
    static constexpr double kLowestAllpass = 500, kHighestAllpass = 3000;  // Hz
    static constexpr double kLowestAllpassQ = 0.7, kHighestAllpassQ = 3;
    static constexpr double kQuietest16 = 0.02, kQuietest8 = 0.05,
                            kLoudest = 0.8;                   // peak, of full scale
    static constexpr double kLeastHiss = 40, kMostHiss = 24;  // dB below the peak
    static constexpr double kBauds[] = {1000, 2000, 3000};
    static constexpr double kRates[] = {11025, 16000, 22050, 32000, 44100, 48000};
    static constexpr int kBits[] = {8, 16};
};

struct Allpass {
    double hz = 0;
    double q = 0;
};

struct DeckParameters {
    std::uint64_t seed = 0;
    double baud = 1000;
    double rate = 44100;
    int bits = 16;
    double wow = 0, wow_hz = 0.5;        // a slow swing of the speed, as a fraction
    double flutter = 0, flutter_hz = 8;  // a quick one
    double highpass_hz = 0;              // Butterworth biquads (Q 1/sqrt 2)
    double lowpass_hz = 0;
    std::vector<Allpass> allpasses;
    double level = 0.5;   // the recording's peak, of full scale
    double hiss_db = 30;  // the hiss's deviation, this far below the peak
};

// A zero bit's frequency: a full cycle of two zero pulses, a third of a
// millisecond each at 1000 baud.
inline double ZeroBitHz(double baud) { return 1.5 * baud; }

// `baud`, when above 0, stands for the drawn speed: a tape of its own speed
// (the firmware's SAVE) meets a deck drawn for it; the rest is drawn as for
// any other.
DeckParameters DrawDeck(std::uint64_t seed, double baud = 0);

// The draw as one line, to repeat it: "seed 7: 2000 baud, 22050 Hz 8-bit, ...".
std::string Describe(const DeckParameters& deck);

}  // namespace deck
