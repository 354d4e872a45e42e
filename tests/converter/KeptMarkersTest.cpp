// The edges of kept parts, through tape2wav, a model of a deck and the real
// converter, the image played back by tape2wav: a marker of 40 pulses
// before a short tone is in the image pulse by pulse, no hiss of the
// silence before a part is, and a sync of two short pulses that the
// recording merged with the next is reported, with exit status 4.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "converter/ConverterFixture.h"
#include "converter/TapeChecks.h"
#include "tools/pulsecheck/Player.h"
#include "tools/pulsecheck/PulseStream.h"
#include "tools/tapesynth/CustomLoaders.h"
#include "tools/tapesynth/TzxTape.h"

namespace {

using testsupport::RunProgram;
using testsupport::ToolPath;

constexpr int kRendering = 175000;  // tape2wav steps exactly 20 T-states a sample
constexpr double kMarkerPulses = 40;
constexpr double kToneOfMarkers = 2000;  // long_markers' tone, 200 pulses

// A deck drawn inside its bounds: the highpass of its coupling, the lowpass
// of head and amplifier, hiss, wow and flutter, the rate and depth of the
// recording.
struct Deck {
    int rate = 44100;
    int bits = 16;
    bool worn = false;
    double highpass = 0, lowpass = 0, snr_db = 0, wow = 0, flutter = 0;
    unsigned seed = 1;
};

std::string Describe(const Deck& d) {
    std::ostringstream text;
    text << d.rate << " Hz, " << d.bits << "-bit";
    if (d.worn) {
        text << ", highpass " << d.highpass << " Hz, lowpass " << d.lowpass << " Hz, hiss "
             << d.snr_db << " dB down, wow " << d.wow << ", flutter " << d.flutter << ", seed "
             << d.seed;
    }
    return text.str();
}

Deck Draw(std::mt19937& random, unsigned seed) {
    const auto in = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    Deck d;
    // At 22,050 Hz a sample is 40 % of the marker's shortest pulse, and the
    // edge search after a silence places such pulses a sample or more off.
    d.rate = std::vector<int>{32000, 44100, 48000}[random() % 3];
    d.bits = random() % 2 ? 16 : 8;
    d.worn = true;
    // A coupling above 250 Hz moves the first 3,500 T-state pulse after a
    // run of shorter ones by more than a tenth: the recording itself no
    // longer holds it.
    d.highpass = in(100, 250);
    // At least 1.5 times the frequency of the data's zero (1,500 baud) and
    // above a marker's shortest pulse (400 T-states, 4.4 kHz).
    d.lowpass = in(5500, 8000);
    d.snr_db = in(24, 40);
    d.wow = in(0, 0.005);
    d.flutter = in(0, 0.002);
    d.seed = seed;
    return d;
}

bool Record(const std::string& tape, const Deck& d, const std::string& voc) {
    constexpr int kLimit = testsupport::kToolTimeLimitMs;
    if (RunProgram(ToolPath("tape2wav"), {"-r", std::to_string(d.rate), tape, "played.wav"},
                   "/dev/null", kLimit))
        return false;
    if (!d.worn)
        return RunProgram(ToolPath("sox"), {"-R", "played.wav", "-b", std::to_string(d.bits), voc},
                          "/dev/null", kLimit) == 0;
    if (RunProgram(WORN_DECK_PROGRAM,
                   {"played.wav", "worn.wav", "--snr", std::to_string(d.snr_db), "--wow",
                    std::to_string(d.wow), "--flutter", std::to_string(d.flutter), "--seed",
                    std::to_string(d.seed)},
                   "/dev/null", kLimit)) {
        return false;
    }
    return RunProgram(
               ToolPath("sox"),
               {"-R", "worn.wav", "-b", std::to_string(d.bits), voc, "gain", "-6", "highpass",
                std::to_string(d.highpass), "lowpass", std::to_string(d.lowpass)},
               "/dev/null", kLimit) == 0;
}

// The pulses a tape plays, as tape2wav renders it, cut at its pauses.
std::vector<std::vector<double>> Played(const std::string& tape) {
    const pulsecheck::ScratchDir scratch;
    const auto wav = scratch.path() / "played.wav";
    pulsecheck::Render(pulsecheck::Player::tape2wav, tape, wav, kRendering, scratch);
    std::vector<std::vector<double>> stretches(1);
    for (const auto& p : pulsecheck::ReadPulses(wav).pulses) {
        if (p.pause) {
            if (!stretches.back().empty()) stretches.emplace_back();
        } else {
            stretches.back().push_back(p.length);
        }
    }
    if (stretches.back().empty()) stretches.pop_back();
    return stretches;
}

bool Agree(double image, double source, double sample) {
    return std::fabs(image - source) <= 0.1 * source + sample + 20;
}

// Where the first tone of `tone`'s length in `pulses` ends: 100 of its pulses in a row.
std::size_t ToneEnd(const std::vector<double>& pulses, double tone) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < pulses.size(); ++i) {
        run = std::fabs(pulses[i] - tone) <= 0.1 * tone ? run + 1 : 0;
        if (run >= 100 && (i + 1 == pulses.size() || std::fabs(pulses[i + 1] - tone) > 0.1 * tone))
            return i + 1;
    }
    return pulses.size();
}

struct MarkerCount {
    std::size_t kept = 0;   // of the marker's pulses, those the image plays in their places
    std::size_t extra = 0;  // pulses the image plays before the marker's first
    // Where there is one, whether it is of the marker's first pulse's length:
    // the edge search may end a pulse there at the first edge of a burst
    // after a silence, which a deck's coupling makes the marker's twin.
    bool extra_is_twin = false;
};

// The image's stretch against the source's, both lined up at the end of the tone.
MarkerCount CountMarker(const std::vector<double>& source, const std::vector<double>& image,
                        double sample) {
    const std::size_t s_end = ToneEnd(source, kToneOfMarkers),
                      i_end = ToneEnd(image, kToneOfMarkers);
    MarkerCount count;
    if (i_end > s_end) count.extra = i_end - s_end;
    count.extra_is_twin = count.extra == 1 && std::fabs(image[0] - source[0]) <= 0.15 * source[0];
    for (std::size_t k = 0; k < s_end && k < i_end; ++k) {
        const std::size_t s = s_end - 1 - k;
        if (s < kMarkerPulses && Agree(image[i_end - 1 - k], source[s], sample)) ++count.kept;
    }
    return count;
}

void PrintTo(const Deck& d, std::ostream* os) { *os << Describe(d); }

// The first pulses of both stretches, lined up at the tone's end, for a failure's message.
std::string Side(const std::vector<double>& source, const std::vector<double>& image) {
    const std::size_t s_end = ToneEnd(source, kToneOfMarkers),
                      i_end = ToneEnd(image, kToneOfMarkers);
    std::ostringstream text;
    text << "source / image, from the first of the source's pulses:";
    for (std::size_t s = 0; s < s_end && s < 48; ++s) {
        text << " " << source[s] << "/";
        if (s + i_end >= s_end) text << image[s + i_end - s_end];
    }
    if (i_end > s_end) {
        text << "; before them in the image:";
        for (std::size_t i = 0; i < i_end - s_end; ++i) text << " " << image[i];
    }
    return text.str();
}

class KeptMarkersTest : public testsupport::ConverterFixture,
                        public ::testing::WithParamInterface<Deck> {
  protected:
    void SetUp() override {
        if (!testsupport::HavePlayersAndSox())
            GTEST_SKIP() << "tape2wav, castool or sox is not installed";
        ConverterFixture::SetUp();
    }
};

TEST_P(KeptMarkersTest, EveryPulseOfAMarkerAndNoHissIsKept) {
    const Deck& deck = GetParam();
    SCOPED_TRACE(Describe(deck));
    ASSERT_EQ(testsupport::SynthTape("long_markers", "source.tzx"), 0);
    ASSERT_TRUE(Record("source.tzx", deck, "in.voc"));
    Convert({"in.voc", "out.cdt"});
    ASSERT_TRUE(Exists("out.cdt")) << ReadFile("report.txt");
    const auto source = Played("source.tzx"), image = Played("out.cdt");
    // The loader's two records, then three parts: each begins at a silence.
    ASSERT_EQ(source.size(), 5u);
    ASSERT_EQ(image.size(), source.size()) << ReadFile("report.txt");
    const double sample = 3.5e6 / deck.rate;
    for (std::size_t part = 2; part < source.size(); ++part) {
        const MarkerCount count = CountMarker(source[part], image[part], sample);
        // A deck's highpass, settling after the silence, moves the first
        // few pulses of a burst: those the recording itself holds wrong.
        const std::size_t settling = deck.worn ? 4 : 0;
        EXPECT_GE(count.kept + settling, kMarkerPulses) << "marker " << part - 1 << "\n"
                                                        << Side(source[part], image[part]) << "\n"
                                                        << ReadFile("report.txt");
        EXPECT_TRUE(count.extra == 0 || (deck.worn && count.extra_is_twin))
            << "marker " << part - 1 << ": hiss before it\n"
            << Side(source[part], image[part]) << "\n"
            << ReadFile("report.txt");
    }
}

std::vector<Deck> Decks() {
    std::vector<Deck> decks;
    for (const int rate : {32000, 44100, 48000}) {
        for (const int bits : {8, 16}) decks.push_back({.rate = rate, .bits = bits});
    }
    // Fixed seeds, so that a failure repeats.
    std::mt19937 random(4301);
    for (unsigned seed = 1; seed <= 12; ++seed) decks.push_back(Draw(random, seed));
    return decks;
}

INSTANTIATE_TEST_SUITE_P(Decks, KeptMarkersTest, ::testing::ValuesIn(Decks()),
                         [](const auto& info) {
                             const Deck& d = info.param;
                             return std::to_string(d.rate) + "_" + std::to_string(d.bits) + "bit" +
                                    (d.worn ? "_deck" + std::to_string(d.seed) : "_clean");
                         });

// A custom loader's blocks whose sync is two pulses of 190 T-states: a
// deck's lowpass and hiss may swallow the second, and the edge search then
// merges both with the data's first pulse.
void WriteShortSyncs(const std::string& name) {
    tapesynth::TzxTape tape;
    tape.Pause(1000);
    for (unsigned block = 0; block < 3; ++block) {
        tape.Turbo({.pilot = 1400,
                    .sync1 = 190,
                    .sync2 = 190,
                    .zero = 500,
                    .one = 1000,
                    .pilot_count = 600},
                   tapesynth::GameBytes(500, 40 + block), 1000);
    }
    tape.Save(name);
}

class ShortSyncTest : public KeptMarkersTest {};

// Whether the image's stretch plays the sync's two short pulses behind its tone.
bool SyncPlayed(const std::vector<double>& stretch) {
    const std::size_t end = ToneEnd(stretch, 1400);
    return end + 2 <= stretch.size() && stretch[end] < 300 && stretch[end + 1] < 300;
}

// The report's line that kept part `number` may be incomplete:
// "kept part N, T s: a (lone) pulse of P T-states ...; the part may be incomplete".
bool HasDoubtLine(const std::string& report, std::size_t number) {
    const std::string head = "kept part " + std::to_string(number) + ", ";
    const std::string tail = "; the part may be incomplete";
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(head);
        if (at == std::string::npos) continue;
        const std::string rest = line.substr(at + head.size());
        const std::size_t pulse = rest.find(" s: a ");
        const std::size_t states = rest.find(" T-states ");
        const std::size_t end = rest.find(tail);
        if (pulse != std::string::npos && states != std::string::npos && end != std::string::npos &&
            pulse < states && states < end && rest.find("pulse of ", pulse) < states) {
            return true;
        }
    }
    return false;
}

TEST_P(ShortSyncTest, APartWhoseSyncWasMergedIsReportedAsMayBeIncomplete) {
    const Deck& deck = GetParam();
    SCOPED_TRACE(Describe(deck));
    WriteShortSyncs("source.tzx");
    ASSERT_TRUE(Record("source.tzx", deck, "in.voc"));
    const int status = Convert({"in.voc", "out.cdt"});
    ASSERT_TRUE(Exists("out.cdt")) << ReadFile("report.txt");
    const auto image = Played("out.cdt");
    ASSERT_EQ(image.size(), 3u) << ReadFile("report.txt");
    const std::string report = Unwrapped(ReadFile("report.txt"));
    int merged = 0;
    for (std::size_t part = 0; part < image.size(); ++part) {
        // No hiss of the silence before it: the part starts at its tone.
        EXPECT_LT(std::fabs(image[part].front() - 1400), 0.1 * 1400) << "part " << part + 1 << "\n"
                                                                     << report;
        const bool played = SyncPlayed(image[part]);
        merged += !played;
        const std::size_t end = ToneEnd(image[part], 1400);
        std::ostringstream after;
        for (std::size_t i = end; i < end + 4 && i < image[part].size(); ++i)
            after << " " << image[part][i];
        EXPECT_EQ(HasDoubtLine(report, part + 1), !played)
            << "part " << part + 1 << ", its pulses after the tone:" << after.str() << "\n"
            << report;
    }
    EXPECT_EQ(status, merged > 0 ? voc2tzx::kExitDamaged : voc2tzx::kExitConverted) << report;
    // The deck swallows some of the syncs; a clean recording keeps them all.
    EXPECT_EQ(merged > 0, deck.worn) << report;
}

INSTANTIATE_TEST_SUITE_P(Decks, ShortSyncTest,
                         ::testing::Values(Deck{.rate = 44100, .bits = 16}, Deck{.rate = 44100,
                                                                                 .bits = 16,
                                                                                 .worn = true,
                                                                                 .highpass = 200,
                                                                                 .lowpass = 6000,
                                                                                 .snr_db = 30,
                                                                                 .seed = 2}),
                         [](const auto& info) {
                             return info.param.worn ? std::string("deck") : std::string("clean");
                         });

}  // namespace
