// Nothing on the tape is lost: every family of custom-loader tapes, played
// by tape2wav and recorded clean or through a worn deck, converts to an
// image that plays the source's pulses. And a tape of firmware records
// alone, however noisy, keeps the blocks it always had.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "converter/ConverterFixture.h"
#include "converter/TapeChecks.h"
#include "tools/tapesynth/CustomLoaders.h"

namespace {

using testsupport::Recording;

struct KeptCase {
    std::string family;
    Recording recording;
    std::vector<std::string> mode;  // the converter's mode words; none: firmware records
};

std::string CaseName(const KeptCase& c) {
    return c.family + "_" + std::to_string(c.recording.rate) + "_" +
           std::to_string(c.recording.bits) + "bit" + (c.recording.worn ? "_worn" : "_clean") +
           (c.mode.empty() ? "" : "_" + c.mode.front().substr(1));
}

void PrintTo(const KeptCase& c, std::ostream* os) { *os << CaseName(c); }

std::vector<KeptCase> KeptCases() {
    std::vector<KeptCase> cases;
    unsigned seed = 1;
    for (const auto& family : tapesynth::LoaderFamilies()) {
        if (family.firmware_only) continue;
        for (const int rate : {22050, 48000}) {
            for (const int bits : {8, 16}) {
                for (const bool worn : {false, true}) {
                    Recording recording;
                    recording.rate = rate;
                    recording.bits = bits;
                    recording.worn = worn;
                    recording.seed = seed++;
                    cases.push_back({family.name, recording, {}});
                }
            }
        }
        // Every Speedlock mode keeps what it does not read, too, and a raw
        // record's odd sync as it plays.
        for (const std::vector<std::string>& mode : {std::vector<std::string>{"/slock1", "2"},
                                                     {"/slock2"},
                                                     {"/slock3", "2"},
                                                     {"/slock4"}}) {
            Recording recording;
            recording.rate = 44100;
            recording.seed = seed++;
            cases.push_back({family.name, recording, mode});
        }
    }
    return cases;
}

class KeptPartsTest : public testsupport::ConverterFixture,
                      public ::testing::WithParamInterface<KeptCase> {
  protected:
    void SetUp() override {
        if (!testsupport::HavePlayersAndSox())
            GTEST_SKIP() << "tape2wav, castool or sox is not installed";
        ConverterFixture::SetUp();
    }
};

TEST_P(KeptPartsTest, TheImagePlaysThePulsesOfEveryPart) {
    const KeptCase& c = GetParam();
    SCOPED_TRACE(c.family + ", " + testsupport::Describe(c.recording));
    std::vector<std::string> words = c.mode;
    words.insert(words.end(), {"in.voc", "out.cdt"});
    ASSERT_EQ(testsupport::SynthTape(c.family, "source.tzx"), 0);
    ASSERT_TRUE(testsupport::RecordTape("source.tzx", c.recording, "in.voc"));
    Convert(words);
    ASSERT_TRUE(Exists("out.cdt")) << ReadFile("report.txt");
    EXPECT_EQ(testsupport::PulseCheck("source.tzx", "out.cdt"), 0)
        << ReadFile("check.txt") << "\nThe converter's report:\n"
        << ReadFile("report.txt");
}

INSTANTIATE_TEST_SUITE_P(Families, KeptPartsTest, ::testing::ValuesIn(KeptCases()),
                         [](const auto& info) { return CaseName(info.param); });

struct StereoCase {
    std::string family;
    bool one_channel_worn;
};

void PrintTo(const StereoCase& c, std::ostream* os) {
    *os << c.family
        << (c.one_channel_worn ? ", worn, the left channel hissing" : ", both channels alike");
}

std::vector<StereoCase> StereoCases() {
    std::vector<StereoCase> cases;
    for (const auto& family : tapesynth::LoaderFamilies()) {
        if (family.firmware_only) continue;
        for (const bool worn : {false, true}) cases.push_back({family.name, worn});
    }
    return cases;
}

class KeptPartsStereoTest : public testsupport::ConverterFixture,
                            public ::testing::WithParamInterface<StereoCase> {
  protected:
    void SetUp() override {
        if (!testsupport::HavePlayersAndSox())
            GTEST_SKIP() << "tape2wav, castool or sox is not installed";
        ConverterFixture::SetUp();
    }
};

// The readings of both channels and the mix find the same parts: the image
// keeps each once (the check fails on an image that plays a part twice).
TEST_P(KeptPartsStereoTest, EachPartIsKeptOnce) {
    const StereoCase& c = GetParam();
    ASSERT_EQ(testsupport::SynthTape(c.family, "source.tzx"), 0);
    // One deck plays both channels, so both have its wow and flutter; the
    // left's head is worn and hisses.
    testsupport::Recording right;
    right.rate = 44100;
    right.bits = 16;
    right.worn = c.one_channel_worn;
    right.snr_db = 40;
    ASSERT_TRUE(testsupport::RecordTape("source.tzx", right, "right.wav"));
    testsupport::Recording left = right;
    left.snr_db = 15;
    left.seed = 2;
    ASSERT_TRUE(testsupport::RecordTape("source.tzx", left, "left.wav"));
    ASSERT_EQ(testsupport::RunProgram(testsupport::ToolPath("sox"),
                                      {"-M", "left.wav", "right.wav", "-b", "16", "in.voc"}),
              0);
    Convert({"in.voc", "out.cdt"});
    ASSERT_TRUE(Exists("out.cdt")) << ReadFile("report.txt");
    EXPECT_EQ(testsupport::PulseCheck("source.tzx", "out.cdt"), 0)
        << ReadFile("check.txt") << "\nThe converter's report:\n"
        << ReadFile("report.txt");
}

INSTANTIATE_TEST_SUITE_P(Stereo, KeptPartsStereoTest, ::testing::ValuesIn(StereoCases()),
                         [](const auto& info) {
                             return info.param.family +
                                    (info.param.one_channel_worn ? "_left_hissing" : "_alike");
                         });

struct NoiseCase {
    int rate;
    int bits;
    double snr_db;
};

void PrintTo(const NoiseCase& c, std::ostream* os) {
    *os << c.rate << " Hz, " << c.bits << "-bit, " << c.snr_db << " dB";
}

class FirmwareOnlyNoiseTest : public testsupport::ConverterFixture,
                              public ::testing::WithParamInterface<NoiseCase> {
  protected:
    void SetUp() override {
        if (!testsupport::HavePlayersAndSox())
            GTEST_SKIP() << "tape2wav, castool or sox is not installed";
        ConverterFixture::SetUp();
    }
};

// Where each turbo block of a tape plays, in seconds.
std::vector<std::pair<double, double>> RecordSpans(const testsupport::TzxFile& tape) {
    std::vector<std::pair<double, double>> spans;
    double at = 0;
    for (const auto& b : tape.blocks) {
        if (b.id == 0x20) at += b.pause / 1000.0;
        if (b.id != 0x11) continue;
        double tstates = 1.0 * b.pulses[0] * b.pilot_count + b.pulses[1] + b.pulses[2];
        for (std::size_t i = 0; i < b.data.size(); ++i) {
            const int bits = i + 1 == b.data.size() ? b.used_bits : 8;
            for (int k = 0; k < bits; ++k) tstates += 2.0 * ((b.data[i] & (0x80 >> k)) ? b.pulses[4] : b.pulses[3]);
        }
        spans.emplace_back(at, at + tstates / 3500000);
        at += tstates / 3500000 + b.pause / 1000.0;
    }
    return spans;
}

// Hiss between the records makes no block. Where the hiss is so loud that a
// record cannot be read, what it played is kept; a part anywhere but where
// the tape plays a record would be hiss kept as if it were tape.
TEST_P(FirmwareOnlyNoiseTest, HissMakesNoBlock) {
    const NoiseCase& c = GetParam();
    ASSERT_EQ(testsupport::SynthTape("firmware", "source.tzx"), 0);
    Recording recording;
    recording.rate = c.rate;
    recording.bits = c.bits;
    recording.worn = true;
    recording.snr_db = c.snr_db;
    ASSERT_TRUE(testsupport::RecordTape("source.tzx", recording, "in.voc"));
    Convert({"in.voc", "out.cdt"});
    const auto image = Image("out.cdt");
    ASSERT_TRUE(image.error.empty()) << image.error << "\n" << ReadFile("report.txt");
    std::set<int> types;
    int records = 0;
    for (const auto& block : image.blocks) {
        types.insert(block.id);
        records += block.id == 0x11;
    }
    // Wow moves the recording against the tape by a fraction of a second.
    constexpr double kSlack = 0.5;
    const auto spans = RecordSpans(Image("source.tzx"));
    for (const std::string& line : ReportLines()) {
        double start = 0, end = 0;
        int number = 0;
        if (std::sscanf(line.c_str(), "  - %lf s  kept part %d, to %lf s", &start, &number, &end) != 3) continue;
        EXPECT_TRUE(std::any_of(spans.begin(), spans.end(), [&](const auto& s) {
            return start < s.second + kSlack && s.first - kSlack < end;
        })) << line << "\n" << ReadFile("report.txt");
    }
    // Down to 20 dB every record is read, so the image plays the whole tape
    // with the blocks the converter has always written for firmware records.
    if (c.snr_db >= 20) {
        EXPECT_EQ(types, (std::set<int>{0x11, 0x20, 0x30})) << ReadFile("report.txt");
        EXPECT_EQ(records, 8) << ReadFile("report.txt");
        EXPECT_EQ(testsupport::PulseCheck("source.tzx", "out.cdt"), 0) << ReadFile("check.txt");
    }
}

INSTANTIATE_TEST_SUITE_P(Hiss, FirmwareOnlyNoiseTest,
                         ::testing::Values(NoiseCase{22050, 8, 30}, NoiseCase{44100, 16, 20},
                                           NoiseCase{48000, 8, 15}, NoiseCase{22050, 16, 15},
                                           NoiseCase{44100, 8, 10}, NoiseCase{48000, 16, 10}),
                         [](const auto& info) {
                             return std::to_string(info.param.rate) + "_" +
                                    std::to_string(info.param.bits) + "bit_" +
                                    std::to_string(static_cast<int>(info.param.snr_db)) + "dB";
                         });

}  // namespace
