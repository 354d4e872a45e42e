// The tapes that the CPC 464's own firmware wrote with SAVE (recorded from
// the emulated machine, in tests/fixture/firmware-save), loaded from the
// recording itself by the same emulated CPC: the file must stand in memory
// as it stood when it was saved. This holds the recordings to what the
// machine reads, apart from any converter.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cpc/EmulatedCpc.h"
#include "support/TempWorkDir.h"

namespace {

struct SavedTape {
    std::string name;
    int load = 0;
    std::string command;
};

void PrintTo(const SavedTape& c, std::ostream* os) { *os << c.name; }

class FirmwareSaveLoadTest : public testsupport::TempWorkDir,
                             public ::testing::WithParamInterface<SavedTape> {};

TEST_P(FirmwareSaveLoadTest, TheCpcLoadsTheRecording) {
    const SavedTape& c = GetParam();
    const cpctest::Cpc cpc = cpctest::FindCpc();
    if (!cpc.missing.empty()) GTEST_SKIP() << "No emulated CPC: " << cpc.missing << ".";
    if (!testsupport::HaveTool("xz")) GTEST_SKIP() << "xz is not installed (Debian's xz-utils)";
    const std::filesystem::path fixture = FIRMWARE_SAVE_DIR;
    ASSERT_EQ(
        testsupport::RunProgram(testsupport::ToolPath("xz"),
                                {"-dc", (fixture / (c.name + ".wav.xz")).string()}, "tape.wav"),
        0);
    const std::string saved = ReadFile(fixture / (c.name + ".bin"));
    ASSERT_FALSE(saved.empty()) << "no file bytes beside " << c.name;
    // 44,100 Hz, 16-bit mono as MAME records: 88,200 bytes a second.
    const double seconds = static_cast<double>(std::filesystem::file_size("tape.wav")) / 88200;

    const cpctest::Loaded loaded = LoadOnCpc(cpc, "tape.wav", c.command, seconds + 30);
    ASSERT_EQ(loaded.ram.size(), 0x10000u) << "MAME ended with " << loaded.status << ":\n"
                                           << ReadFile("mame.txt");
    EXPECT_EQ(loaded.ram.compare(static_cast<std::size_t>(c.load), saved.size(), saved), 0)
        << c.name << " is not in memory as saved; " << loaded.machine;
}

INSTANTIATE_TEST_SUITE_P(
    SavedByTheFirmware, FirmwareSaveLoadTest,
    ::testing::Values(SavedTape{"basic-speed0", 0x0170, "LOAD\"\""},
                      SavedTape{"basic-speed1", 0x0170, "LOAD\"\""},
                      SavedTape{"binary-speed0", 0x4000, "MEMORY &3FFF:LOAD\"\""},
                      SavedTape{"binary-speed1", 0x4000, "MEMORY &3FFF:LOAD\"\""}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::erase(name, '-');
        return name;
    });

}  // namespace
