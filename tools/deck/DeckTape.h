#pragma once
// What a drawn deck plays: two firmware files whose contents come from the
// seed (a BASIC program of one block and a binary of one block), rendered
// by our synthesiser as a clean square wave at the drawn speed and rate.

#include <vector>

#include "tools/deck/DeckParameters.h"
#include "tools/tapesynth/TapeSynth.h"
#include "tools/tapesynth/TzxTape.h"

namespace deck {

// Silence before the first record, long enough for a CPC to settle (a CPC
// test plays these with it).
inline constexpr double kLeadInSeconds = 2.0;

std::vector<tapesynth::CpcFile> DeckFiles(const DeckParameters& deck);

tapesynth::RenderOptions DeckRendering(const DeckParameters& deck);

// The clean tape, ±1.
std::vector<float> RenderDeckTape(const DeckParameters& deck);

// The same records as a clean image: what a reading must give.
tapesynth::TzxTape ExpectedImage(const DeckParameters& deck);

}  // namespace deck
