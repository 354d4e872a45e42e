/*
 * Draws the settings of a simulated cassette deck from a seed and puts them into words. DrawDeck
 * takes its values one after another from a single random sequence, and some ranges depend on
 * values drawn earlier: the speed limits the rate, and both limit the lowpass. Adding, removing or
 * moving a draw therefore changes what later draws give for the same seed.
 */
#include "tools/deck/DeckParameters.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "tools/deck/DeckRandom.h"

namespace deck {

namespace {

template <typename T, std::size_t N>
T Pick(DeckRandom& random, const T (&choices)[N]) {
    return choices[random.Below(static_cast<int>(N))];
}

double LowestLowpass(double baud) {
    return std::max(Bounds::kLowestLowpass, Bounds::kLowpassOverZeroBit * ZeroBitHz(baud));
}

}  // namespace

DeckParameters DrawDeck(std::uint64_t seed, double baud) {
    DeckRandom random(seed);
    DeckParameters deck;
    deck.seed = seed;
    deck.baud = Pick(random, Bounds::kBauds);
    // The speed is drawn even when the caller gives one, so the draws that follow start at the
    // same point of the sequence either way.
    if (baud > 0) deck.baud = baud;
    // A rate too low for the lowpass this speed needs is drawn again.
    do {
        deck.rate = Pick(random, Bounds::kRates);
    } while (LowestLowpass(deck.baud) > Bounds::kLowpassOfRate * deck.rate);
    deck.bits = Pick(random, Bounds::kBits);

    // Wow and flutter share one total, so together they can't exceed the bound: a swing of 0.004
    // with a share of 0.25 gives 0.001 and 0.003.
    const double swing = random.Uniform(0, Bounds::kMostWowAndFlutter);
    const double share = random.Unit();
    deck.wow = swing * share;
    deck.flutter = swing * (1 - share);
    deck.wow_hz = random.Uniform(0.3, 1.5);
    deck.flutter_hz = random.Uniform(5, 20);

    deck.highpass_hz = random.LogUniform(Bounds::kLowestHighpass, Bounds::kHighestHighpass);
    // The loop above has already made sure that the part of this limit set by the rate isn't below
    // the lower bound.
    const double highest = std::min(Bounds::kHighestLowpass, Bounds::kLowpassOfRate * deck.rate);
    deck.lowpass_hz = random.LogUniform(LowestLowpass(deck.baud), highest);
    const int allpasses = random.Below(Bounds::kMostAllpasses + 1);
    for (int k = 0; k < allpasses; ++k) {
        // Inside braces the two draws happen from left to right, frequency before Q. As plain
        // function arguments their order would be open.
        deck.allpasses.push_back(
            {random.LogUniform(Bounds::kLowestAllpass, Bounds::kHighestAllpass),
             random.Uniform(Bounds::kLowestAllpassQ, Bounds::kHighestAllpassQ)});
    }
    const double quietest = deck.bits == 8 ? Bounds::kQuietest8 : Bounds::kQuietest16;
    deck.level = random.LogUniform(quietest, Bounds::kLoudest);
    deck.hiss_db = random.Uniform(Bounds::kMostHiss, Bounds::kLeastHiss);
    return deck;
}

std::string Describe(const DeckParameters& deck) {
    char line[512];
    int used = std::snprintf(
        line, sizeof line,
        "seed %llu: %.0f baud, %.0f Hz %d-bit, wow %.3f %% at %.2f Hz, flutter %.3f %% at "
        "%.1f Hz, highpass %.0f Hz, lowpass %.0f Hz, allpass",
        static_cast<unsigned long long>(deck.seed), deck.baud, deck.rate, deck.bits, 100 * deck.wow,
        deck.wow_hz, 100 * deck.flutter, deck.flutter_hz, deck.highpass_hz, deck.lowpass_hz);
    std::string text(line, static_cast<std::size_t>(used));
    if (deck.allpasses.empty()) text += " none";
    for (const Allpass& section : deck.allpasses) {
        used = std::snprintf(line, sizeof line, " %.0f Hz Q %.2f", section.hz, section.q);
        text.append(line, static_cast<std::size_t>(used));
    }
    used = std::snprintf(line, sizeof line, ", level %.1f %%, hiss %.1f dB below the peak",
                         100 * deck.level, deck.hiss_db);
    return text.append(line, static_cast<std::size_t>(used));
}

}  // namespace deck
