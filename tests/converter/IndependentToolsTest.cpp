// Our tape images checked by tools we did not write: Debian's
// fuse-emulator-utils (tzxlist, tape2wav) and sox.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "converter/ConverterFixture.h"
#include "converter/MasteredImage.h"
#include "support/HostTools.h"

namespace {

using testsupport::HaveTool;
using testsupport::ToolPath;

// Every test gets a new fixture, so the files one test writes are made afresh and the expected
// records always come from the same program.
class IndependentToolsTest : public testsupport::ConverterFixture {
protected:
    // The base set-up comes first because it moves the working directory, and in.voc is a relative
    // name that must land in the new one.
    void SetUp() override {
        ConverterFixture::SetUp();
        tapesynth::RenderOptions options;
        options.leader_pulses = 2048;
        options.noise = 0.02;
        Synthesise("in.voc", {file_}, options, tapesynth::Container::voc_type1, 8);
    }

    // The program is bigger than one 2048-byte firmware block, so it takes two; the "2 of 2
    // blocks" checks below count on that.
    tapesynth::CpcFile file_ = tapesynth::SampleProgram("CHECKED", 2500);
};

// A mode passes when tzxlist exits with 0 and its listing holds each block name given for that
// mode. Other blocks in the listing are not checked.
TEST_F(IndependentToolsTest, TzxlistAcceptsEveryKindOfImageWeWrite) {
    if (!HaveTool("tzxlist")) GTEST_SKIP() << "tzxlist (fuse-emulator-utils) is not installed";
    struct Mode {
        std::vector<std::string> words;
        std::vector<std::string> blocks;  // block names tzxlist must list
    };
    const Mode modes[] = {
        {{}, {"Comment", "Turbo Speed Data"}},
        {{"/slock2"}, {"Turbo Speed Data"}},
        {{"/slock2", "/slskip", "4"}, {"Pure Tone", "List of Pulses", "Pure Data"}},
        {{"/slock4"}, {"Pure Tone", "List of Pulses"}},
    };
    for (const Mode& mode : modes) {
        auto words = mode.words;
        // The mode's words go before the two file names; the first mode has none and so tests the
        // converter's defaults.
        words.insert(words.end(), {"in.voc", "out.cdt"});
        ASSERT_EQ(Convert(words), 0) << ReadFile("report.txt");
        ASSERT_EQ(testsupport::RunProgram(ToolPath("tzxlist"), {"out.cdt"}, "list.txt"), 0)
            << ReadFile("list.txt");
        const std::string listing = ReadFile("list.txt");
        for (const auto& block : mode.blocks) {
            EXPECT_NE(listing.find(block), std::string::npos) << block << "\n" << listing;
        }
    }
}

// The tape goes from in.voc to first.cdt, played.wav, played.voc and second.cdt. The result is
// compared with the records made from the program itself, not with first.cdt, so a mistake made in
// the first conversion fails too.
TEST_F(IndependentToolsTest, AnImagePlayedByTape2wavAndConvertedBySoxDecodesToTheSameData) {
    if (!HaveTool("tape2wav") || !HaveTool("sox")) {
        GTEST_SKIP() << "tape2wav (fuse-emulator-utils) or sox is not installed";
    }
    ASSERT_EQ(Convert({"in.voc", "first.cdt"}), 0) << ReadFile("report.txt");
    ASSERT_EQ(testsupport::RunProgram(ToolPath("tape2wav"), {"first.cdt", "played.wav"}), 0);
    ASSERT_EQ(testsupport::RunProgram(ToolPath("sox"), {"played.wav", "played.voc"}), 0);
    ASSERT_EQ(Convert({"played.voc", "second.cdt"}), 0) << ReadFile("report.txt");
    EXPECT_EQ(RecordData(Image("second.cdt")), tapesynth::FirmwareRecords(file_));
}

// The image is built straight from the records at a known speed, so in.voc is not used here, and
// what the converter reads back can be held against exact data.
TEST_F(IndependentToolsTest, TheFirstRecordAfterASteadyPauseIsFoundAtEverySpeed) {
    if (!HaveTool("tape2wav")) GTEST_SKIP() << "tape2wav (fuse-emulator-utils) is not installed";
    const auto records = tapesynth::FirmwareRecords(file_);
    for (double baud : {1000.0, 2000.0, 3000.0, 3600.0}) {
        SCOPED_TRACE(baud);
        WriteFile("mastered.cdt", testsupport::MasteredImage(records, baud));
        ASSERT_EQ(testsupport::RunProgram(ToolPath("tape2wav"), {"mastered.cdt", "played.wav"}), 0);
        ASSERT_EQ(Convert({"/cpc", "played.wav", "out.cdt"}), 0) << ReadFile("report.txt");
        EXPECT_EQ(RecordData(Image("out.cdt")), records) << ReadFile("report.txt");
        // tape2wav plays the first pulse 3.014 s in.
        EXPECT_TRUE(ReportHas("Record 1 at 3.01")) << ReadFile("report.txt");
        // The lead-in written to the new image must match the silence that was played: 3011 to
        // 3017 ms passes.
        EXPECT_NEAR(testsupport::LeadInMs(Image("out.cdt")), 3014, 3);
        EXPECT_TRUE(ReportHas("\"CHECKED\" (BASIC): 2 of 2 blocks found, all good"));
    }
}

// Mastering tools leave 10 ms between a header and its data: played at a low
// rate, band-limited, at full level and very quietly, each record stays its own.
TEST_F(IndependentToolsTest, RecordsTenMillisecondsApartStayApart) {
    if (!HaveTool("tape2wav") || !HaveTool("sox")) {
        GTEST_SKIP() << "tape2wav (fuse-emulator-utils) or sox is not installed";
    }
    const auto records = tapesynth::FirmwareRecords(file_);
    for (double baud : {1000.0, 2000.0}) {
        WriteFile("mastered.cdt", testsupport::MasteredImage(records, baud, 10));
        // At 11025 Hz the 10 ms gap is only about 110 samples long.
        ASSERT_EQ(testsupport::RunProgram(ToolPath("tape2wav"),
                                          {"-r", "11025", "mastered.cdt", "played.wav"}),
                  0);
        for (const char* volume : {"0.9", "0.02"}) {
            SCOPED_TRACE(std::to_string(baud) + " baud, volume " + volume);
            // -R keeps sox's random numbers, such as its dither, the same from run to run. At
            // volume 0.02 even a full-scale wave reaches only 0.02 * 128, about 2.6 steps of the
            // 8-bit file, so the quiet pass tests edges barely above the rounding.
            ASSERT_EQ(testsupport::RunProgram(ToolPath("sox"),
                                              {"-R", "played.wav", "-b", "8", "played.voc", "vol",
                                               volume, "lowpass", "4000"}),
                      0);
            ASSERT_EQ(Convert({"played.voc", "out.cdt"}), 0) << ReadFile("report.txt");
            EXPECT_EQ(RecordData(Image("out.cdt")), records) << ReadFile("report.txt");
            EXPECT_TRUE(ReportHas("\"CHECKED\" (BASIC): 2 of 2 blocks found, all good"))
                << ReadFile("report.txt");
        }
    }
}

}  // namespace
