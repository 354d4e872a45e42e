// The front end's conversion command driving the real converter.

#include <gtest/gtest.h>

#include "convert/ConversionCommand.h"
#include "converter/ConverterFixture.h"
#include "support/FakeWindow.h"

namespace {

using convert::CommandButton;

// Presses the front end's buttons against a fake window and lets it start the installed converter
// on a synthesised recording. Convert is not used here, so these tests do not get its comparison
// with the reference; they check the window's log and the files left behind.
class EndToEndTest : public testsupport::ConverterFixture {
protected:
    void SetUp() override {
        ConverterFixture::SetUp();
        // The program is installed under its own file name, before any test presses a button that
        // needs it.
        InstallProgram(VOC2TZX_PROGRAM, std::filesystem::path(VOC2TZX_PROGRAM).filename().string());
        tapesynth::RenderOptions options;
        options.noise = 0.01;
        Synthesise("game.voc", {file_}, options, tapesynth::Container::voc_type1, 8);
    }

    // 3000 bytes exceed one tape block of 2048, so the program takes two blocks, each a header and
    // a data record: the 2 blocks and 4 records the tests expect.
    tapesynth::CpcFile file_ = tapesynth::SampleProgram("GAME", 3000);
    testsupport::FakeWindow window;
    convert::FormBuffers buffers;
};

TEST_F(EndToEndTest, TrialShowsTheCheckReportAndLeavesNoImage) {
    convert::convert_btnClick(window, CommandButton::convert_btn, buffers);
    ASSERT_TRUE(window.errors.empty()) << window.errors.front();
    ASSERT_GE(window.log.size(), 3u);
    EXPECT_EQ(window.log[0], "/maxp 20 /diff 30 /pilot 1024 /std 0 /cpc game.voc game.tzx");
    EXPECT_EQ(window.log[1], "");
    EXPECT_EQ(window.log[2], "VOC2TZX 0.1, the Reelmate converter");
    const auto has = [&](const std::string& text) {
        return std::find(window.log.begin(), window.log.end(), text) != window.log.end();
    };
    EXPECT_TRUE(has("Mode: firmware records, check"));
    EXPECT_TRUE(has("  \"GAME\" (BASIC): 2 of 2 blocks found, all good"));
    for (const auto& line : window.log) EXPECT_LE(line.size(), 99u) << line;
    // The command line names game.tzx as output, so both this name and the final .cdt one must be
    // absent after a trial.
    EXPECT_FALSE(Exists("game.tzx"));
    EXPECT_FALSE(Exists("game.cdt"));
    EXPECT_TRUE(Exists("output.txt"));
}

TEST_F(EndToEndTest, FinalLeavesALoadableImageUnderTheCdtName) {
    convert::convert_btnClick(window, CommandButton::final_btn, buffers);
    ASSERT_TRUE(window.errors.empty()) << window.errors.front();
    EXPECT_FALSE(Exists("game.tzx"));
    EXPECT_EQ(RecordData(Image("game.cdt")), tapesynth::FirmwareRecords(file_));
    EXPECT_EQ(testsupport::LeadInMs(Image("game.cdt")), 2000);
    EXPECT_EQ(window.log.back(), "Tape image written: 4 records.");
}

TEST_F(EndToEndTest, SpeedlockSettingsReachTheConverter) {
    window.checked = convert::SpeedlockButton::slock3;
    window.fields[convert::Field::slock3val] = "1";
    convert::convert_btnClick(window, CommandButton::convert_btn, buffers);
    ASSERT_TRUE(window.errors.empty());
    // The 1 typed into the field must come back in the converter's own mode line, which shows that
    // both the chosen button and its value got through.
    EXPECT_NE(std::find(window.log.begin(), window.log.end(),
                        "Mode: Speedlock 3: first 1 firmware, then raw single-pulse bits, check"),
              window.log.end());
}

}  // namespace
