// The one second-order section the retry's band-pass and the phase undo
// run, against sox's filters of the same kind on the same samples: a
// Butterworth low- and high-pass and an allpass forwards, the allpass run
// backwards as sox runs it between two reverses, and that run undoing what
// sox's allpass turned.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HostTools.h"
#include "support/TempWorkDir.h"
#include "voc2tzx/recover/Biquad.h"

namespace {

using testsupport::HaveTool;
using testsupport::ToolPath;
using voc2tzx::Biquad;

constexpr double kRate = 44100;
// sox works in 32-bit integers between its stages: a float sample comes
// back within a few of 2^-31 of the double it computed, and a section adds
// little to that.
constexpr double kSameSample = 1e-5;

// A second of tape-like sound: tones of a zero's and a one's length at
// 2000 baud, with hiss, well within full scale through any of the sections.
std::vector<float> Sound() {
    std::mt19937 random(44);
    std::normal_distribution<double> hiss(0, 0.02);
    std::vector<float> samples(static_cast<std::size_t>(kRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double zero = std::sin(2 * std::numbers::pi * 2000 * t);
        const double one = std::sin(2 * std::numbers::pi * 1000 * t + 0.3);
        samples[i] = static_cast<float>(0.2 * zero + 0.15 * one + hiss(random));
    }
    return samples;
}

void WriteRaw(const std::string& name, const std::vector<float>& samples) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

std::vector<float> ReadRaw(const std::string& name) {
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    std::vector<float> samples(static_cast<std::size_t>(in.tellg()) / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

// `samples` through sox's `effects`, as raw 32-bit floats at kRate.
std::vector<float> ThroughSox(const std::vector<float>& samples,
                              const std::vector<std::string>& effects) {
    WriteRaw("in.raw", samples);
    const std::vector<std::string> raw = {"-t", "raw", "-e", "floating-point", "-b", "32",
                                          "-r", "44100", "-c", "1"};
    std::vector<std::string> words = raw;
    words.push_back("in.raw");
    words.insert(words.end(), raw.begin(), raw.end());
    words.push_back("out.raw");
    words.insert(words.end(), effects.begin(), effects.end());
    if (testsupport::RunProgram(ToolPath("sox"), words) != 0) return {};
    return ReadRaw("out.raw");
}

// The largest difference between the two over their first `count` samples.
double MostApart(const std::vector<float>& a, const std::vector<float>& b, std::size_t count) {
    double most = 0;
    for (std::size_t i = 0; i < count; ++i) {
        most = std::max(most, std::fabs(static_cast<double>(a[i]) - b[i]));
    }
    return most;
}

struct SectionCase {
    std::string name;
    std::vector<std::string> sox;
    std::function<void(std::vector<float>&)> ours;
};

void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }

class BiquadTest : public testsupport::TempWorkDir,
                   public ::testing::WithParamInterface<SectionCase> {};

TEST_P(BiquadTest, FiltersAsSoxDoes) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    const SectionCase& c = GetParam();
    const std::vector<float> sound = Sound();
    const std::vector<float> theirs = ThroughSox(sound, c.sox);
    ASSERT_EQ(theirs.size(), sound.size()) << "sox " << c.name;
    std::vector<float> ours = sound;
    c.ours(ours);
    EXPECT_LT(MostApart(ours, theirs, ours.size()), kSameSample);
}

const std::string kButterworth = "0.70710678q";

INSTANTIATE_TEST_SUITE_P(
    Sections, BiquadTest,
    ::testing::Values(
        SectionCase{"LowPass", {"lowpass", "-2", "5000", kButterworth},
                    [](std::vector<float>& s) { Biquad::LowPass(5000, kRate).Run(s); }},
        SectionCase{"HighPass", {"highpass", "-2", "500", kButterworth},
                    [](std::vector<float>& s) { Biquad::HighPass(500, kRate).Run(s); }},
        // Past 0.45 of the rate a section is held there.
        SectionCase{"LowPassAboveItsLimit", {"lowpass", "-2", "19845", kButterworth},
                    [](std::vector<float>& s) { Biquad::LowPass(30000, kRate).Run(s); }},
        SectionCase{"Allpass", {"allpass", "1200", "0.7q"},
                    [](std::vector<float>& s) { Biquad::Allpass(1200, 0.7, kRate).Run(s); }},
        SectionCase{"AllpassBackwards", {"reverse", "allpass", "2500", "2.8q", "reverse"},
                    [](std::vector<float>& s) {
                        Biquad::Allpass(2500, 2.8, kRate).RunBackwards(s);
                    }}),
    [](const ::testing::TestParamInfo<SectionCase>& info) { return info.param.name; });

class AllpassUndoTest : public testsupport::TempWorkDir {};

// The phase undo's ground: an allpass run backwards in time after the same
// run forwards gives back what went in, but for the end, where the forward
// run's ringing was cut off with the recording.
TEST_F(AllpassUndoTest, TheSectionRunBackwardsUndoesSoxsAllpass) {
    if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    const std::vector<float> sound = Sound();
    std::vector<float> turned = ThroughSox(sound, {"allpass", "1800", "1.4q"});
    ASSERT_EQ(turned.size(), sound.size());
    const std::size_t before_the_end = sound.size() - static_cast<std::size_t>(0.05 * kRate);
    // Turned, the sound is far from what it was.
    EXPECT_GT(MostApart(turned, sound, before_the_end), 0.05);
    Biquad::Allpass(1800, 1.4, kRate).RunBackwards(turned);
    EXPECT_LT(MostApart(turned, sound, before_the_end), 1e-4);
}

}  // namespace
