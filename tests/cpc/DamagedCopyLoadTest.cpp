// Worn copies of a 2000-baud tape (hiss, dropouts and clicks inside the
// data, a deck's filters, level and speed), converted by VOC2TZX and loaded
// by an emulated CPC 464 with its own firmware: every file whose records
// the image holds whole must stand in memory byte for byte. A record whose
// block carried timings spoiled by the damage read around it gave "Read
// error b" here.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "converter/DamagedCopy.h"
#include "cpc/EmulatedCpc.h"
#include "support/TempWorkDir.h"
#include "support/TzxFile.h"

namespace {

struct CopyCase {
    std::string name;
    unsigned seed;
    damagedcopy::Damaged where = {};
    std::vector<std::string> options = {};
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class DamagedCopyLoadTest : public testsupport::TempWorkDir,
                            public ::testing::WithParamInterface<CopyCase> {};

// Whether every record of `file` is in the image whole.
bool WholeIn(const testsupport::TzxFile& image, const tapesynth::CpcFile& file) {
    const auto records = damagedcopy::RecordsOf(file);
    return std::all_of(records.begin(), records.end(), [&](const tapesynth::Bytes& record) {
        return std::any_of(image.blocks.begin(), image.blocks.end(), [&](const testsupport::TzxBlock& b) {
            return b.id == 0x11 && damagedcopy::Holds(b.data, record);
        });
    });
}

TEST_P(DamagedCopyLoadTest, EveryWholeFileLoads) {
    const cpctest::Cpc cpc = cpctest::FindCpc();
    if (!cpc.missing.empty()) GTEST_SKIP() << "No emulated CPC: " << cpc.missing << ".";
    if (!testsupport::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    const CopyCase& c = GetParam();
    const damagedcopy::Copy copy = damagedcopy::Record(c.seed, "copy.voc", c.where);
    std::vector<std::string> words = c.options;
    words.insert(words.end(), {"copy.voc", "tape.cdt", ">", "report.txt"});
    ASSERT_EQ(testsupport::RunProgram(VOC2TZX_PROGRAM, words), 0) << ReadFile("report.txt");
    const std::string report = ReadFile("report.txt") + copy.drawn;
    const std::string bytes = ReadFile("tape.cdt");
    const auto image = testsupport::ReadTzx({bytes.begin(), bytes.end()});

    // The whole files by name, the first with the prompt, the rest without.
    std::vector<const tapesynth::CpcFile*> whole;
    std::string command = "MEMORY &3FFF";
    for (const auto& file : copy.files) {
        if (!WholeIn(image, file)) continue;
        command += std::string(whole.empty() ? ":LOAD\"" : ":LOAD\"!") + file.name + "\"";
        whole.push_back(&file);
    }
    // Each draw's damage is read past: all its files come out whole.
    ASSERT_EQ(whole.size(), copy.files.size()) << report;
    // The lead-in the image adds, the firmware's time around the tape, and room.
    const cpctest::Loaded loaded = LoadOnCpc(cpc, "tape.cdt", command, copy.seconds + 30);
    ASSERT_EQ(loaded.ram.size(), 0x10000u)
        << "MAME ended with " << loaded.status << ":\n" << ReadFile("mame.txt") << report;
    for (const tapesynth::CpcFile* file : whole) {
        const std::string data(file->data.begin(), file->data.end());
        EXPECT_EQ(loaded.ram.compare(static_cast<std::size_t>(file->load), data.size(), data), 0)
            << file->name << " is not in memory as recorded; " << loaded.machine << report;
    }
}

const std::vector<std::string> kWiderTolerance = {"/maxp", "35"};

INSTANTIATE_TEST_SUITE_P(
    Draws, DamagedCopyLoadTest,
    ::testing::Values(
        // Read on out of step after a dropout, with the wider tolerance the
        // report's advice leads to: "bits lost ... read on after it".
        CopyCase{"WiderToleranceOutOfStep", 436, {}, kWiderTolerance},
        CopyCase{"WiderToleranceOutOfStepAgain", 547, {}, kWiderTolerance},
        // A record found only on a second reading, through a band-pass.
        CopyCase{"SecondReadingThroughABandPass", 78, damagedcopy::kInTheFirstBytes}),
    [](const auto& info) { return info.param.name; });

}  // namespace
