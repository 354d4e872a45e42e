// The deck model that the converter's decoding is measured with: its
// sections against sox's own filters on the same signal, its draws inside
// their bounds over many seeds and over the whole range, the same file for
// the same seed, and the level and hiss it promises.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HostTools.h"
#include "support/TempWorkDir.h"
#include "tools/deck/Biquad.h"
#include "tools/deck/DeckPlayer.h"
#include "tools/deck/DeckRandom.h"
#include "tools/deck/DeckTape.h"

namespace {

using deck::Biquad;
using deck::Bounds;

// A unique_ptr calls its deleter only for a non-null pointer, so a failed sf_open needs no guard
// here.
struct Closer {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// Writes mono 32-bit float, so the samples are not rounded to 16-bit steps. The handle closes on
// return, which completes the file before a child program opens it. ASSERT_TRUE leaves only this
// function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void WriteFloatWav(const std::string& name, const std::vector<double>& samples, int rate) {
    SF_INFO format{};
    format.samplerate = rate;
    format.channels = 1;
    format.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::unique_ptr<SNDFILE, Closer> file(sf_open(name.c_str(), SFM_WRITE, &format));
    ASSERT_TRUE(file);
    sf_writef_double(file.get(), samples.data(), static_cast<sf_count_t>(samples.size()));
}

// Gives an empty vector when the file cannot be opened, which the callers' checks on the size then
// catch. The buffer has room for one double a frame, so the file must be mono.
std::vector<double> ReadWav(const std::string& name) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, Closer> file(sf_open(name.c_str(), SFM_READ, &info));
    if (!file) return {};
    std::vector<double> samples(static_cast<std::size_t>(info.frames));
    sf_readf_double(file.get(), samples.data(), info.frames);
    return samples;
}

// One filter told twice, in sox's words and as our own factory. The factory takes the rate as an
// argument, so that the section is designed for the same rate as the WAV that sox reads.
struct SoxCase {
    std::string name;
    std::vector<std::string> effect;  // sox's words
    std::function<Biquad(double rate)> ours;
    int rate;
};

// GoogleTest finds this by the argument's type and prints the case's name instead of the struct's
// raw bytes.
void PrintTo(const SoxCase& c, std::ostream* os) { *os << c.name; }

class BiquadAgainstSox : public testsupport::TempWorkDir,
                         public ::testing::WithParamInterface<SoxCase> {};

// sox works in 32-bit integers between double arithmetic, so the two agree
// to far better than the tolerance, a hundred-thousandth of the input's peak.
TEST_P(BiquadAgainstSox, GivesSoxsOutputOnTheSameSignal) {
    if (!testsupport::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    const SoxCase& c = GetParam();
    deck::DeckRandom random(45);
    std::vector<double> noise(20000);
    // The clamp, at a little over three deviations, fixes the peak at 0.5 and leaves headroom for
    // a filter's overshoot, since sox clips at full scale and our section does not.
    for (double& x : noise) x = std::clamp(0.15 * random.Gauss(), -0.5, 0.5);
    ASSERT_NO_FATAL_FAILURE(WriteFloatWav("in.wav", noise, c.rate));
    // The format words stand before out.wav, so they apply to the output: float samples keep sox
    // from rounding its result to a coarser depth. The effect's words must follow the output's
    // name.
    std::vector<std::string> words = {"in.wav", "-e", "floating-point", "-b", "32", "out.wav"};
    words.insert(words.end(), c.effect.begin(), c.effect.end());
    ASSERT_EQ(testsupport::RunProgram(testsupport::ToolPath("sox"), words), 0);
    const std::vector<double> theirs = ReadWav("out.wav");
    // The loop below indexes theirs by the noise's length, so the sizes must agree first; an
    // unreadable out.wav stops here too, with size 0.
    ASSERT_EQ(theirs.size(), noise.size());

    // A section carries its past samples from Step to Step, so it starts fresh for the case and
    // takes each sample once, in order.
    Biquad ours = c.ours(c.rate);
    double worst = 0;
    std::size_t worst_at = 0;
    for (std::size_t k = 0; k < noise.size(); ++k) {
        const double difference = std::abs(ours.Step(noise[k]) - theirs[k]);
        if (difference > worst) worst = difference, worst_at = k;
    }
    EXPECT_LT(worst, 0.5e-5) << "at sample " << worst_at;
}

INSTANTIATE_TEST_SUITE_P(
    Sections, BiquadAgainstSox,
    ::testing::Values(
        SoxCase{"Highpass300",
                {"highpass", "300", "0.70710678q"},
                [](double rate) { return Biquad::Highpass(300, deck::kButterworthQ, rate); },
                44100},
        SoxCase{"Highpass120At11025",
                {"highpass", "120", "0.70710678q"},
                [](double rate) { return Biquad::Highpass(120, deck::kButterworthQ, rate); },
                11025},
        SoxCase{"Lowpass5000",
                {"lowpass", "5000", "0.70710678q"},
                [](double rate) { return Biquad::Lowpass(5000, deck::kButterworthQ, rate); },
                44100},
        SoxCase{"Lowpass4000At11025",
                {"lowpass", "4000", "0.70710678q"},
                [](double rate) { return Biquad::Lowpass(4000, deck::kButterworthQ, rate); },
                11025},
        SoxCase{"Allpass1200Q2",
                {"allpass", "1200", "2q"},
                [](double rate) { return Biquad::Allpass(1200, 2, rate); },
                48000},
        SoxCase{"Allpass2800Q07At22050",
                {"allpass", "2800", "0.7q"},
                [](double rate) { return Biquad::Allpass(2800, 0.7, rate); },
                22050}),
    [](const auto& info) { return info.param.name; });

constexpr std::uint64_t kManySeeds = 3000;

// The checks are not fatal, so one bad deck shows all the bounds it breaks, under the trace of its
// description.
void ExpectInsideTheBounds(const deck::DeckParameters& d) {
    SCOPED_TRACE(deck::Describe(d));
    EXPECT_GE(d.wow, 0);
    EXPECT_GE(d.flutter, 0);
    EXPECT_LE(d.wow + d.flutter, Bounds::kMostWowAndFlutter);
    EXPECT_GE(d.highpass_hz, Bounds::kLowestHighpass);
    EXPECT_LE(d.highpass_hz, Bounds::kHighestHighpass);
    EXPECT_GE(d.lowpass_hz, Bounds::kLowestLowpass);
    EXPECT_LE(d.lowpass_hz, Bounds::kHighestLowpass);
    // This floor moves with the speed: a cutoff allowed at a low baud may be too low at a higher
    // one. That is why decks drawn for a given baud are checked as well.
    EXPECT_GE(d.lowpass_hz, 1.5 * deck::ZeroBitHz(d.baud));
    // Strictly below half the sample rate, where a digital lowpass can still be designed; at
    // 11,025 Hz that is about 5.5 kHz.
    EXPECT_LT(d.lowpass_hz, d.rate / 2);
    EXPECT_LE(d.allpasses.size(), 2u);
    for (const deck::Allpass& a : d.allpasses) {
        EXPECT_GE(a.hz, Bounds::kLowestAllpass);
        EXPECT_LE(a.hz, Bounds::kHighestAllpass);
        EXPECT_GE(a.q, Bounds::kLowestAllpassQ);
        EXPECT_LE(a.q, Bounds::kHighestAllpassQ);
    }
    // An 8-bit step is 1/128 of full scale, so a level of 0.05 spans about six steps, while 0.02
    // would span fewer than three.
    EXPECT_GE(d.level, d.bits == 8 ? 0.05 : 0.02);
    EXPECT_LE(d.level, Bounds::kLoudest);
    EXPECT_GE(d.hiss_db, 24);
    EXPECT_LE(d.hiss_db, 40);
    EXPECT_GE(d.rate, 11025);
    EXPECT_LE(d.rate, 48000);
    EXPECT_TRUE(d.bits == 8 || d.bits == 16);
}

// Drawn speeds, and decks drawn for a tape of its own speed (the firmware's SAVE).
TEST(DeckDraw, StaysInsideItsBounds) {
    for (std::uint64_t seed = 1; seed <= kManySeeds; ++seed) {
        const deck::DeckParameters d = deck::DrawDeck(seed);
        EXPECT_TRUE(d.baud == 1000 || d.baud == 2000 || d.baud == 3000) << d.baud;
        ExpectInsideTheBounds(d);
        for (double baud : {1000.0, 2000.0}) {
            const deck::DeckParameters given = deck::DrawDeck(seed, baud);
            EXPECT_EQ(given.baud, baud);
            ExpectInsideTheBounds(given);
        }
        // Stops at the first failing seed, whose failures are already reported, instead of
        // repeating them over thousands of draws.
        if (::testing::Test::HasFailure()) return;
    }
}

// A draw that never reached a corner of the range would judge the decoder
// on less than the bounds claim.
TEST(DeckDraw, ReachesTheWholeRange) {
    std::set<double> bauds, rates;
    std::set<int> bits;
    std::set<std::size_t> allpasses;
    // Each extreme starts beyond the far end of its range, so that the first draw replaces it: a
    // minimum starts high, a maximum at 0.
    double least_highpass = 1e9, most_highpass = 0, least_level = 1, most_swing = 0;
    double least_hiss = 100, most_hiss = 0, least_q = 10, most_q = 0;
    for (std::uint64_t seed = 1; seed <= kManySeeds; ++seed) {
        const deck::DeckParameters d = deck::DrawDeck(seed);
        bauds.insert(d.baud);
        rates.insert(d.rate);
        bits.insert(d.bits);
        allpasses.insert(d.allpasses.size());
        least_highpass = std::min(least_highpass, d.highpass_hz);
        most_highpass = std::max(most_highpass, d.highpass_hz);
        least_level = std::min(least_level, d.level);
        most_swing = std::max(most_swing, d.wow + d.flutter);
        least_hiss = std::min(least_hiss, d.hiss_db);
        most_hiss = std::max(most_hiss, d.hiss_db);
        // A deck without allpass sections adds nothing to the extremes of q.
        for (const auto& a : d.allpasses)
            least_q = std::min(least_q, a.q), most_q = std::max(most_q, a.q);
    }
    EXPECT_EQ(bauds.size(), 3u);
    EXPECT_EQ(rates.size(), std::size(Bounds::kRates));
    EXPECT_EQ(bits.size(), 2u);
    // No deck may have more than two sections, so three different counts mean that none, one and
    // two were all drawn.
    EXPECT_EQ(allpasses.size(), 3u);
    // The limits from here on lie a little inside the bounds, since a random draw comes near an
    // end without hitting it: hiss may be 24 to 40 dB, and the draws must pass 25 and 39.
    EXPECT_LT(least_highpass, 110);
    EXPECT_GT(most_highpass, 450);
    EXPECT_LT(least_level, 0.025);
    EXPECT_GT(most_swing, 0.0045);
    EXPECT_LT(least_hiss, 25);
    EXPECT_GT(most_hiss, 39);
    EXPECT_LT(least_q, 0.8);
    EXPECT_GT(most_q, 2.9);
}

class DeckModelProgram : public testsupport::TempWorkDir {};

TEST_F(DeckModelProgram, TheSameSeedGivesTheSameFiles) {
    for (const char* run : {"a", "b"}) {
        ASSERT_EQ(
            testsupport::RunProgram(DECK_MODEL_PROGRAM,
                                    {"17", std::string(run) + ".wav", std::string(run) + ".tzx"},
                                    std::string(run) + ".txt"),
            0);
    }
    // Another seed must give another recording; otherwise a program that ignored its seed would
    // pass the comparisons of a with b.
    ASSERT_EQ(testsupport::RunProgram(DECK_MODEL_PROGRAM, {"18", "c.wav"}, "c.txt"), 0);
    // Two empty files would also compare equal.
    EXPECT_FALSE(ReadFile("a.wav").empty());
    EXPECT_EQ(ReadFile("a.wav"), ReadFile("b.wav"));
    EXPECT_EQ(ReadFile("a.tzx"), ReadFile("b.tzx"));
    EXPECT_EQ(ReadFile("a.txt"), ReadFile("b.txt"));
    // Ties the program to the library linked into this test: both must draw the same deck from
    // seed 17.
    EXPECT_EQ(ReadFile("a.txt"), deck::Describe(deck::DrawDeck(17)) + "\n");
    EXPECT_NE(ReadFile("a.wav"), ReadFile("c.wav"));
}

// Exit status 2 stands for a seed that is no number, refused before any output is created, and 1
// for a file that cannot be written.
TEST_F(DeckModelProgram, ABadSeedOrFolderIsSaid) {
    EXPECT_EQ(testsupport::RunProgram(DECK_MODEL_PROGRAM, {"seven", "a.wav"}), 2);
    EXPECT_FALSE(Exists("a.wav"));
    EXPECT_EQ(testsupport::RunProgram(DECK_MODEL_PROGRAM, {"7", "no/such/folder/a.wav"}), 1);
}

// What a CPC must find in memory: each file's bytes and where it loads.
TEST_F(DeckModelProgram, WritesTheFilesTheTapeHolds) {
    ASSERT_EQ(testsupport::RunProgram(DECK_MODEL_PROGRAM, {"23", "--contents", "."}, "files.txt"),
              0);
    std::string listed;
    // The listing is compared whole, so the files' order, the decimal load addresses and the
    // absence of any further line all count.
    for (const auto& file : deck::DeckFiles(deck::DrawDeck(23))) {
        EXPECT_EQ(ReadFile(file.name + ".bin"), std::string(file.data.begin(), file.data.end()));
        listed += file.name + " " + std::to_string(file.load) + "\n";
    }
    EXPECT_EQ(ReadFile("files.txt"), listed);
}

// Another player's tape is played at the drawn rate and refused at another.
TEST_F(DeckModelProgram, PlaysAnotherPlayersTapeAtTheDrawnRate) {
    // The test draws the same seed as the program will, to learn which rate the program expects.
    const deck::DeckParameters d = deck::DrawDeck(17);
    std::vector<double> square(static_cast<std::size_t>(d.rate));
    // One second of a square wave with 20 samples to each half, so a period is 40 samples: about
    // 1,100 Hz if the rate were 44,100.
    for (std::size_t k = 0; k < square.size(); ++k) square[k] = (k / 20) % 2 ? 0.5 : -0.5;
    ASSERT_NO_FATAL_FAILURE(WriteFloatWav("clean.wav", square, static_cast<int>(d.rate)));
    // The same samples with only the rate in the header 1 Hz off, so a refusal can come from
    // nothing but the rate.
    ASSERT_NO_FATAL_FAILURE(WriteFloatWav("other.wav", square, static_cast<int>(d.rate) + 1));
    ASSERT_EQ(testsupport::RunProgram(DECK_MODEL_PROGRAM, {"17", "out.wav", "--from", "clean.wav"}),
              0);
    const auto played = ReadWav("out.wav");
    // Wow and flutter change the playing time slightly, so the length may differ by 0.6 %: some
    // 265 samples in 44,100.
    EXPECT_NEAR(static_cast<double>(played.size()), static_cast<double>(square.size()),
                0.006 * static_cast<double>(square.size()));
    EXPECT_EQ(
        testsupport::RunProgram(DECK_MODEL_PROGRAM, {"17", "refused.wav", "--from", "other.wav"}),
        1);
    EXPECT_FALSE(Exists("refused.wav"));
}

// The output's peak is the drawn level, and the lead-in, where the tape is
// silent, holds the hiss alone at its drawn depth below that peak.
TEST(DeckPlayer, GivesTheDrawnLevelAndHiss) {
    int checked = 0;
    // The loop is bounded by the decks checked, not by the seed, so it ends only because the draws
    // keep giving 16-bit decks.
    for (std::uint64_t seed = 1; checked < 6; ++seed) {
        const deck::DeckParameters d = deck::DrawDeck(seed);
        // The faintest hiss, 40 dB below a level of 0.02, is 0.0002: over six 16-bit steps, but
        // far below a single 8-bit one, where it could not be measured.
        if (d.bits != 16) continue;
        ++checked;
        SCOPED_TRACE(deck::Describe(d));
        const std::vector<short> out = deck::PlayThroughDeck(deck::RenderDeckTape(d), d);
        // Decibels of amplitude, hence the 20: hiss 40 dB down is a hundredth of the level, so a
        // level of 0.5 gives a deviation of 0.005.
        const double deviation = d.level * std::pow(10.0, -d.hiss_db / 20);
        double peak = 0;
        for (short x : out) peak = std::max(peak, std::abs(x / 32767.0));
        // Hiss rides on the signal's peak and can raise or lower it, so five deviations are
        // allowed, and two 16-bit steps for rounding.
        EXPECT_NEAR(peak, d.level, 5 * deviation + 2 / 32767.0);

        // The deck's speed swings, so the hiss is measured well inside the lead-in.
        const auto from = static_cast<std::size_t>(0.5 * d.rate);
        const auto to = static_cast<std::size_t>(1.5 * d.rate);
        double power = 0;
        for (std::size_t k = from; k < to; ++k) power += (out[k] / 32767.0) * (out[k] / 32767.0);
        // The root mean square equals the deviation for hiss centred on zero. One second holds at
        // least 11,025 samples, enough to keep chance well within the 10 % allowed.
        EXPECT_NEAR(std::sqrt(power / static_cast<double>(to - from)), deviation, 0.1 * deviation);
    }
}

}  // namespace
