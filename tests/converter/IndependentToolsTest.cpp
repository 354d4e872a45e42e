// Our tape images checked by tools we did not write: Debian's
// fuse-emulator-utils (tzxlist, tape2wav) and sox.

#include <gtest/gtest.h>

#include "converter/ConverterFixture.h"
#include "support/HostTools.h"

namespace {

using testsupport::HaveTool;
using testsupport::ToolPath;

class IndependentToolsTest : public testsupport::ConverterFixture {
protected:
    void SetUp() override {
        ConverterFixture::SetUp();
        tapesynth::RenderOptions options;
        options.leader_pulses = 2048;
        options.noise = 0.02;
        Synthesise("in.voc", {file_}, options, tapesynth::Container::voc_type1, 8);
    }

    tapesynth::CpcFile file_ = tapesynth::SampleProgram("CHECKED", 2500);
};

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

}  // namespace
