/*
 * The files are made anew from the seed on each call to DeckFiles, and the rendering options
 * likewise from the deck. The rendered tape and the expected image therefore describe the same
 * records without sharing any state. A change to either helper reaches both.
 */
#include "tools/deck/DeckTape.h"

#include <cmath>
#include <string>

#include "tools/deck/DeckRandom.h"

namespace deck {

std::vector<tapesynth::CpcFile> DeckFiles(const DeckParameters& deck) {
    DeckRandom random(deck.seed + 1);
    std::vector<tapesynth::BasicLine> lines = {
        {10, "CLS"}, {20, "PRINT \"DECK " + std::to_string(deck.seed) + "\""}};
    // Two to nine remarks, so their numbers stay between 100 and 109, below the END at 1000. The
    // draws run in a fixed order: this count, the binary's size, then its bytes. One more draw in
    // between changes what a seed gives.
    const int remarks = 2 + random.Below(8);
    for (int n = 0; n < remarks; ++n) {
        lines.push_back({100 + n, "REM played through a drawn deck, remark " + std::to_string(n)});
    }
    lines.push_back({1000, "END"});
    // The size is 256 to 1279 bytes.
    tapesynth::CpcFile binary =
        tapesynth::SampleProgram("DECKBIN", 256 + static_cast<std::size_t>(random.Below(1024)));
    binary.type = 2;
    binary.load = 0x4000;
    for (auto& byte : binary.data) byte = static_cast<std::uint8_t>(byte ^ random.Below(256));
    return {tapesynth::BasicProgram("DECKBASIC", lines), binary};
}

tapesynth::RenderOptions DeckRendering(const DeckParameters& deck) {
    tapesynth::RenderOptions options;
    options.rate = deck.rate;
    options.baud = deck.baud;
    options.amplitude = 1.0;
    options.bandwidth = 1e12;  // the deck's own filters do the band limit
    options.lead_in = kLeadInSeconds;
    // Above 2000 baud the firmware needs the longer gap it writes itself.
    options.block_gap = deck.baud > 2000 ? 2.65 : 1.5;
    return options;
}

std::vector<float> RenderDeckTape(const DeckParameters& deck) {
    const auto options = DeckRendering(deck);
    std::vector<float> tape;
    // Samples reach the tape only through this callback, so the tape is returned after the closing
    // silence and the flush.
    tapesynth::Renderer renderer(options, [&](const std::vector<float>& samples) {
        tape.insert(tape.end(), samples.begin(), samples.end());
    });
    tapesynth::RenderFiles(DeckFiles(deck), renderer, options);
    renderer.Silence(0.5);
    renderer.Flush();
    return tape;
}

tapesynth::TzxTape ExpectedImage(const DeckParameters& deck) {
    const auto options = DeckRendering(deck);
    tapesynth::TzxTape image;
    image.Pause(static_cast<int>(std::lround(options.lead_in * 1000)));
    const auto timings = tapesynth::FirmwareTimings(deck.baud);
    for (const auto& file : DeckFiles(deck)) {
        const auto records = tapesynth::FirmwareRecords(file, options.trailer);
        for (std::size_t k = 0; k < records.size(); ++k) {
            // The count restarts with each file: its even records are followed by the record gap,
            // its odd ones by the block gap, which is 2650 ms at 3000 baud.
            const double gap = k % 2 == 0 ? options.record_gap : options.block_gap;
            image.Turbo(timings, records[k], static_cast<int>(std::lround(gap * 1000)));
        }
    }
    return image;
}

}  // namespace deck
