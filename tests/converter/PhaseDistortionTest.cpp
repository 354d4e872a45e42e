// A deck whose head is out of square with the tape shifts the phase of some
// frequencies more than others: an allpass loses nothing, but zero
// crossings move and cycles lose their shape. Played by tape2wav, cut to
// 500-5,000 Hz and put through sox's allpass, every record must come back
// whole, and nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "converter/ConverterFixture.h"
#include "converter/MasteredImage.h"
#include "support/HostTools.h"
#include "tools/tapesynth/CustomLoaders.h"

namespace {

using testsupport::HaveTool;
using testsupport::ToolPath;

struct PhaseCase {
    double baud;
    int hz;    // of the allpass
    double q;  // its quality
};

std::string Name(const PhaseCase& c) {
    std::ostringstream name;
    name << static_cast<int>(c.baud) << "baud_" << c.hz << "Hz_Q" << static_cast<int>(c.q * 10);
    return name.str();
}

void PrintTo(const PhaseCase& c, std::ostream* os) { *os << Name(c); }

// Three small files: six records.
std::vector<tapesynth::Bytes> Records() {
    std::vector<tapesynth::Bytes> records;
    for (const char* name : {"ONE", "TWO", "THREE"}) {
        for (auto& r : tapesynth::FirmwareRecords(tapesynth::SampleProgram(name, 700))) {
            records.push_back(std::move(r));
        }
    }
    return records;
}

class PhaseDistortionTest : public testsupport::ConverterFixture,
                            public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(PhaseDistortionTest, GivesEveryRecordWholeAndNothingElse) {
    if (!HaveTool("tape2wav") || !HaveTool("sox")) {
        GTEST_SKIP() << "tape2wav (fuse-emulator-utils) or sox is not installed";
    }
    const PhaseCase& c = GetParam();
    const auto records = Records();
    WriteFile("mastered.cdt", testsupport::MasteredImage(records, c.baud));
    ASSERT_EQ(testsupport::RunProgram(ToolPath("tape2wav"), {"mastered.cdt", "played.wav"}), 0);
    std::ostringstream q;
    q << c.q << "q";
    ASSERT_EQ(testsupport::RunProgram(
                  ToolPath("sox"), {"-R", "played.wav", "-b", "16", "shifted.wav", "vol", "0.5",
                                    "sinc", "500-5000", "allpass", std::to_string(c.hz), q.str()}),
              0);
    ASSERT_EQ(Convert({"shifted.wav", "out.cdt"}), 0) << ReadFile("report.txt");
    const std::string report = ReadFile("report.txt");
    // Each record as recorded up to its last CRC; its trailer, of ones, may
    // come out longer or shorter.
    const auto image = RecordData(Image("out.cdt"));
    ASSERT_EQ(image.size(), records.size()) << report;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t content = records[i].size() - 4;
        ASSERT_GE(image[i].size(), content) << "record " << i + 1 << "\n" << report;
        EXPECT_TRUE(std::equal(records[i].begin(),
                               records[i].begin() + static_cast<std::ptrdiff_t>(content),
                               image[i].begin()))
            << "record " << i + 1 << "\n"
            << report;
        for (std::size_t k = content; k + 1 < image[i].size(); ++k) {
            EXPECT_EQ(image[i][k], 0xFF) << "record " << i + 1 << ", trailer byte " << k - content;
        }
    }
    for (const char* name : {"ONE", "TWO", "THREE"}) {
        const std::string summary =
            "\"" + std::string(name) + "\" (BASIC): 1 of 1 block found, all good";
        EXPECT_NE(report.find(summary), std::string::npos) << summary << "\n" << report;
    }
    // Where bits were lost lies within the record, in the recording's time.
    double record_start = 0;
    for (const std::string& line : ReportLines()) {
        double at = 0;
        if (std::sscanf(line.c_str(), "%*d %lf s", &at) == 1) record_start = at;
        if (std::sscanf(line.c_str(), " bits lost from %lf s", &at) == 1) {
            EXPECT_GT(at, record_start) << line << "\n" << report;
        }
    }
    for (const char* never : {"DAMAGED", " s  no record ", "unknown"}) {
        EXPECT_EQ(report.find(never), std::string::npos) << never << "\n" << report;
    }
}

// A custom loader's blocks, which no setting turns into records, are
// read again less once a few of them have come to nothing: a file behind
// them whose phase is as bent as the one before them is still read whole.
TEST_F(PhaseDistortionTest, AFileBehindCustomBlocksIsReadWhole) {
    if (!HaveTool("tape2wav") || !HaveTool("sox")) {
        GTEST_SKIP() << "tape2wav (fuse-emulator-utils) or sox is not installed";
    }
    tapesynth::TzxTape tape;
    tape.Pause(2000);
    tapesynth::WriteFirmwareFile(tape, "FIRST", 700, 1000);
    for (unsigned block = 0; block < 12; ++block) {
        tape.Turbo(tapesynth::FirmwareTimings(1000, 2048), tapesynth::GameBytes(300, block), 1000);
    }
    tapesynth::WriteFirmwareFile(tape, "SECOND", 700, 1000);
    tape.Save("custom.cdt");
    ASSERT_EQ(testsupport::RunProgram(ToolPath("tape2wav"), {"custom.cdt", "played.wav"}), 0);
    ASSERT_EQ(testsupport::RunProgram(ToolPath("sox"), {"-R", "played.wav", "-b", "16", "shifted.wav",
                                                        "vol", "0.5", "sinc", "500-5000", "allpass",
                                                        "1500", "1q"}),
              0);
    Convert({"shifted.wav", "out.cdt"});
    const std::string report = ReadFile("report.txt");
    // Both files were read again to be whole, the second by what served the first.
    EXPECT_NE(report.find("read again with"), std::string::npos) << report;
    for (const char* name : {"FIRST", "SECOND"}) {
        const std::string summary = "\"" + std::string(name) + "\" (binary): 1 of 1 block found, all good";
        EXPECT_NE(report.find(summary), std::string::npos) << summary << "\n" << report;
    }
    EXPECT_NE(report.find("Tape image written: 4 records, 12 kept parts."), std::string::npos) << report;
}

std::vector<PhaseCase> Cases() {
    std::vector<PhaseCase> cases;
    for (const double baud : {1000.0, 2000.0}) {
        for (const int hz : {700, 1000, 1500, 2000, 2500, 3000}) {
            for (const double q : {0.5, 1.0, 1.5, 2.0, 2.5, 3.0}) cases.push_back({baud, hz, q});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, PhaseDistortionTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return Name(info.param); });

}  // namespace
