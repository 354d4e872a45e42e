// Plays a firmware tape through a cassette deck drawn from a seed, and
// prints the draw:
//   deck_model SEED OUT.wav [EXPECTED.tzx] [--from CLEAN.wav [--baud B]]
//   deck_model SEED --expected EXPECTED.tzx   the image alone, for another renderer
//   deck_model SEED --describe                the draw alone
//   deck_model SEED --contents DIR            each file's bytes as DIR/NAME.bin, and
//                                             "NAME ADDRESS" a line, where it loads
// OUT.wav holds the recording at the drawn rate and bits; EXPECTED.tzx the
// records the tape holds as a clean image, for tape_score. The tape is our
// synthesiser's, or CLEAN.wav (another player's rendering of EXPECTED.tzx,
// such as tape2wav's, at the drawn rate); --baud draws the deck for a tape
// of that speed instead of drawing the speed.

#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "tools/deck/DeckPlayer.h"
#include "tools/deck/DeckTape.h"

namespace {

struct Closer {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, Closer>;

struct Words {
    std::string seed, out, expected, from, contents, baud;
    bool describe = false;
};

std::optional<Words> Parse(int argc, char** argv) {
    Words words;
    std::string* positional[] = {&words.seed, &words.out, &words.expected};
    std::size_t next = 0;
    for (int k = 1; k < argc; ++k) {
        const std::string word = argv[k];
        if (word == "--describe") {
            words.describe = true;
        } else if (word == "--from" && k + 1 < argc) {
            words.from = argv[++k];
        } else if (word == "--baud" && k + 1 < argc) {
            words.baud = argv[++k];
        } else if (word == "--expected" && k + 1 < argc) {
            words.expected = argv[++k];
        } else if (word == "--contents" && k + 1 < argc) {
            words.contents = argv[++k];
        } else if (word.rfind("--", 0) != 0 && next < std::size(positional)) {
            *positional[next++] = word;
        } else {
            return std::nullopt;
        }
    }
    const int kinds =
        (!words.out.empty() || !words.expected.empty()) + words.describe + !words.contents.empty();
    if (words.seed.empty() || kinds != 1) return std::nullopt;
    return words;
}

int CannotWrite(const std::string& name) {
    std::fprintf(stderr, "deck_model: could not write '%s': check that its folder is writable.\n",
                 name.c_str());
    return 1;
}

bool WriteWav(const std::string& name, const std::vector<short>& samples,
              const deck::DeckParameters& deck) {
    SF_INFO format{};
    format.samplerate = static_cast<int>(deck.rate);
    format.channels = 1;
    format.format = SF_FORMAT_WAV | (deck.bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    SoundFile file(sf_open(name.c_str(), SFM_WRITE, &format));
    const auto frames = static_cast<sf_count_t>(samples.size());
    return file && sf_writef_short(file.get(), samples.data(), frames) == frames;
}

// Another player's clean tape, its first channel, at the drawn rate.
std::optional<std::vector<float>> ReadClean(const std::string& name,
                                            const deck::DeckParameters& deck) {
    SF_INFO info{};
    SoundFile file(sf_open(name.c_str(), SFM_READ, &info));
    if (!file) {
        std::fprintf(stderr, "deck_model: could not read '%s' as sound: %s\n", name.c_str(),
                     sf_strerror(nullptr));
        return std::nullopt;
    }
    if (info.samplerate != static_cast<int>(deck.rate)) {
        std::fprintf(stderr,
                     "deck_model: '%s' is at %d Hz; this draw plays at %.0f Hz, so render it "
                     "at that rate.\n",
                     name.c_str(), info.samplerate, deck.rate);
        return std::nullopt;
    }
    std::vector<float> frames(static_cast<std::size_t>(info.frames) *
                              static_cast<std::size_t>(info.channels));
    sf_readf_float(file.get(), frames.data(), info.frames);
    std::vector<float> tape(static_cast<std::size_t>(info.frames));
    for (std::size_t k = 0; k < tape.size(); ++k)
        tape[k] = frames[k * static_cast<std::size_t>(info.channels)];
    return tape;
}

int WriteContents(const std::string& folder, const deck::DeckParameters& deck) {
    for (const auto& file : deck::DeckFiles(deck)) {
        const std::string name = folder + "/" + file.name + ".bin";
        std::FILE* out = std::fopen(name.c_str(), "wb");
        const bool written =
            out && std::fwrite(file.data.data(), 1, file.data.size(), out) == file.data.size();
        if (out) std::fclose(out);
        if (!written) return CannotWrite(name);
        std::printf("%s %d\n", file.name.c_str(), file.load);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto words = Parse(argc, argv);
    if (!words) {
        std::fprintf(stderr,
                     "usage: deck_model SEED OUT.wav [EXPECTED.tzx] [--from CLEAN.wav [--baud B]]\n"
                     "       deck_model SEED --expected EXPECTED.tzx\n"
                     "       deck_model SEED --describe\n"
                     "       deck_model SEED --contents DIR\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long long seed = std::strtoull(words->seed.c_str(), &end, 10);
    if (end == words->seed.c_str() || *end != '\0') {
        std::fprintf(stderr, "deck_model: the seed '%s' is not a whole number.\n",
                     words->seed.c_str());
        return 2;
    }
    const double baud = words->baud.empty() ? 0 : std::atof(words->baud.c_str());
    if (!words->baud.empty() && !(baud >= 500 && baud <= 4000)) {
        std::fprintf(stderr,
                     "deck_model: a tape of '%s' baud is none the firmware writes; give "
                     "500 to 4000.\n",
                     words->baud.c_str());
        return 2;
    }
    const deck::DeckParameters drawn = deck::DrawDeck(seed, baud);
    if (!words->contents.empty()) return WriteContents(words->contents, drawn);
    if (!words->out.empty()) {
        const auto tape = words->from.empty() ? std::optional(deck::RenderDeckTape(drawn))
                                              : ReadClean(words->from, drawn);
        if (!tape) return 1;
        if (!WriteWav(words->out, deck::PlayThroughDeck(*tape, drawn), drawn))
            return CannotWrite(words->out);
    }
    if (!words->expected.empty()) {
        try {
            deck::ExpectedImage(drawn).Save(words->expected);
        } catch (const std::exception&) {
            return CannotWrite(words->expected);
        }
    }
    std::printf("%s\n", deck::Describe(drawn).c_str());
    return 0;
}
