// Thirty tapes played through drawn cassette decks (tools/deck, each with a
// 2 s lead-in of hiss), each file loaded by name on the emulated CPC 464 once
// from the recording itself and once from our image of it
// (scripts/deck-cpc-loads.sh, which runs the draws side by side). Whatever the
// CPC loads from the recording it must load from our image too; how many of
// all it loads from our image is printed, a measure, not a bound.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

#include "cpc/EmulatedCpc.h"
#include "support/TempWorkDir.h"

namespace {

constexpr int kDraws = 30;

class DeckLoadTest : public testsupport::TempWorkDir {};

TEST_F(DeckLoadTest, TheCpcLoadsOurImageOfEveryFileItLoadsFromTheRecording) {
    const cpctest::Cpc cpc = cpctest::FindCpc();
    if (!cpc.missing.empty()) GTEST_SKIP() << "No emulated CPC: " << cpc.missing << ".";
    if (!testsupport::HaveTool("soxi")) GTEST_SKIP() << "soxi is not installed (Debian's sox)";
    // The script wants the build folder whose bin/ holds VOC2TZX and deck_model;
    // it is stopped within the test's own limit, so that a hang says so here.
    const std::filesystem::path build = std::filesystem::path(VOC2TZX_PROGRAM).parent_path().parent_path();
    const int status = testsupport::RunProgram(testsupport::ToolPath("bash"),
                                               {DECK_CPC_LOADS_SCRIPT, std::to_string(kDraws), "1", build.string()},
                                               "loads.txt", 9 * 60 * 1000);
    const std::string loads = cpctest::ReadAll("loads.txt");
    ASSERT_EQ(status, 0) << loads;

    static const std::regex kFile(R"(\| ([A-Z0-9]+): recording (loads|fails), image (loads|fails))");
    int files = 0, from_recording = 0, from_image = 0;
    std::istringstream lines(loads);
    for (std::string line; std::getline(lines, line);) {
        for (std::sregex_iterator m(line.begin(), line.end(), kFile), end; m != end; ++m) {
            const bool recording = (*m)[2] == "loads", image = (*m)[3] == "loads";
            ++files;
            from_recording += recording;
            from_image += image;
            EXPECT_TRUE(image || !recording) << (*m)[1] << " loads from the recording, not from our image: " << line;
        }
    }
    ASSERT_GT(files, kDraws) << loads;
    std::cout << "The CPC loads " << from_image << " of " << files << " files from our images ("
              << 100 * from_image / files << " %), " << from_recording << " from the recordings.\n";
    RecordProperty("loaded_from_image", from_image);
    RecordProperty("loaded_from_recording", from_recording);
    RecordProperty("files", files);
}

}  // namespace
