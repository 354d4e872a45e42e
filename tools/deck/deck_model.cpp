// Plays a firmware tape through a cassette deck drawn from a seed, and
// prints the draw:
//   deck_model SEED OUT.wav [EXPECTED.tzx]
// OUT.wav holds the recording at the drawn rate and bits; EXPECTED.tzx, when
// named, the records the tape holds as a clean image, for tape_score.

#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "tools/deck/DeckPlayer.h"
#include "tools/deck/DeckTape.h"

namespace {

struct Closer {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

bool WriteWav(const std::string& name, const std::vector<short>& samples,
              const deck::DeckParameters& deck) {
    SF_INFO format{};
    format.samplerate = static_cast<int>(deck.rate);
    format.channels = 1;
    format.format = SF_FORMAT_WAV | (deck.bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    std::unique_ptr<SNDFILE, Closer> file(sf_open(name.c_str(), SFM_WRITE, &format));
    const auto frames = static_cast<sf_count_t>(samples.size());
    return file && sf_writef_short(file.get(), samples.data(), frames) == frames;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: deck_model SEED OUT.wav [EXPECTED.tzx]\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long long seed = std::strtoull(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0') {
        std::fprintf(stderr, "deck_model: the seed '%s' is not a whole number.\n", argv[1]);
        return 2;
    }
    const deck::DeckParameters drawn = deck::DrawDeck(seed);
    if (!WriteWav(argv[2], deck::PlayThroughDeck(deck::RenderDeckTape(drawn), drawn), drawn)) {
        std::fprintf(stderr, "deck_model: could not write '%s': check that its folder is writable.\n",
                     argv[2]);
        return 1;
    }
    if (argc == 4) {
        try {
            deck::ExpectedImage(drawn).Save(argv[3]);
        } catch (const std::exception&) {
            std::fprintf(stderr,
                         "deck_model: could not write '%s': check that its folder is writable.\n",
                         argv[3]);
            return 1;
        }
    }
    std::printf("%s\n", deck::Describe(drawn).c_str());
    return 0;
}
