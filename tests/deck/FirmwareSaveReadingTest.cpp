// The tapes that the CPC 464's own firmware wrote with SAVE (recorded from
// the emulated machine, in tests/fixture/firmware-save): the firmware
// lengthens both halves of a bit that a zero follows, so each bit comes in
// two lengths, the sync's zero among the longer ones. Every record reads
// whole on the first reading, and the image carries the file as saved.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "converter/ConverterFixture.h"
#include "support/HostTools.h"
#include "support/ReportRows.h"
#include "tools/deck/ImageScore.h"

namespace {

struct SavedTape {
    std::string name;
    int records;
};

void PrintTo(const SavedTape& c, std::ostream* os) { *os << c.name; }

class FirmwareSaveReadingTest : public testsupport::ConverterFixture,
                                public ::testing::WithParamInterface<SavedTape> {};

TEST_P(FirmwareSaveReadingTest, EveryRecordWholeOnTheFirstReading) {
    const SavedTape& c = GetParam();
    if (!testsupport::HaveTool("xz")) GTEST_SKIP() << "xz is not installed (Debian's xz-utils)";
    const std::filesystem::path fixture = FIRMWARE_SAVE_DIR;
    ASSERT_EQ(testsupport::RunProgram(testsupport::ToolPath("xz"),
                                      {"-dc", (fixture / (c.name + ".wav.xz")).string()}, "tape.wav"),
              0);
    EXPECT_EQ(Convert({"tape.wav", "tape.cdt"}), voc2tzx::kExitConverted) << ReadFile("report.txt");
    const std::string report = ReadFile("report.txt");
    int rows = 0;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        if (testsupport::IsRecordRow(line)) {
            ++rows;
            EXPECT_TRUE(line.ends_with(" whole")) << line;
        }
    }
    EXPECT_EQ(rows, c.records) << report;
    // The lines under a record say where it was read again.
    EXPECT_FALSE(Holds(report, "read again")) << report;
    EXPECT_FALSE(Holds(report, "second reading")) << report;
    const std::string saved = ReadFile(fixture / (c.name + ".bin"));
    const std::vector<std::uint8_t> file = deck::FileInImage(Image("tape.cdt"));
    EXPECT_EQ(std::string(file.begin(), file.end()), saved);
}

INSTANTIATE_TEST_SUITE_P(SavedByTheFirmware, FirmwareSaveReadingTest,
                         ::testing::Values(SavedTape{"basic-speed0", 2}, SavedTape{"basic-speed1", 2},
                                           SavedTape{"binary-speed0", 4}, SavedTape{"binary-speed1", 4}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
