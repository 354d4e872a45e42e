#pragma once
// A tape played through a drawn deck: read at a swinging speed, through the
// coupling highpass, the head lowpass and the allpass sections, with hiss
// that the same deck shapes, brought to the drawn peak level and stored as
// the drawn bits.

#include <cstdint>
#include <vector>

#include "tools/deck/DeckParameters.h"

namespace deck {

// Q of a Butterworth section, as sox's two-pole highpass and lowpass take by default.
inline constexpr double kButterworthQ = 0.70710678118654752;

// The deck's filters, in the order the signal meets them.
std::vector<double> ThroughFilters(std::vector<double> samples, const DeckParameters& deck);

// `tape` as the deck plays it, as sample values of `deck.bits` bits
// (8-bit values in the top byte, as libsndfile takes them).
std::vector<short> PlayThroughDeck(const std::vector<float>& tape, const DeckParameters& deck);

}  // namespace deck
