// Nothing on the tape is lost: every family of custom-loader tapes, played
// by tape2wav and recorded clean or through a worn deck, converts to an
// image that plays the source's pulses. And a tape of firmware records
// alone, however noisy, keeps the blocks it always had.

#include <gtest/gtest.h>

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
        // Every Speedlock mode keeps what it does not read, too.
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

// Hiss between the records makes no block: the image holds the blocks the
// converter has always written for firmware records, and nothing else.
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
    EXPECT_TRUE(std::includes(std::set<int>{0x11, 0x20, 0x30}.begin(),
                              std::set<int>{0x11, 0x20, 0x30}.end(), types.begin(), types.end()))
        << ReadFile("report.txt");
    // Down to 20 dB every record is read, so the image plays the whole tape.
    if (c.snr_db >= 20) {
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
