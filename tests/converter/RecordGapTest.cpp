// A header and its data record only a few milliseconds apart, as mastering
// tools leave them: reading on after lost bits must not carry the header
// through the gap into the data record's leader, and no verdict may say
// "whole" of a record that swallowed another.

#include <gtest/gtest.h>

#include <sstream>

#include "converter/ConverterFixture.h"

namespace {

struct GapCase {
    double gap_ms;
    double rate;
    int bits;
    double amplitude;  // the peak, of full scale
    double bandwidth;  // Hz; 0: no band limit
    double baud;
};

std::string Name(const GapCase& c) {
    std::ostringstream name;
    name << static_cast<int>(c.gap_ms) << "ms_" << static_cast<int>(c.rate) << "Hz_" << c.bits
         << "bit_" << (c.amplitude < 0.5 ? "Peak2pc" : "Full") << "_"
         << (c.bandwidth > 0 ? "Band" + std::to_string(static_cast<int>(c.bandwidth)) : "NoBand")
         << "_" << static_cast<int>(c.baud) << "baud";
    return name.str();
}

void PrintTo(const GapCase& c, std::ostream* os) { *os << Name(c); }

class RecordGapTest : public testsupport::ConverterFixture,
                      public ::testing::WithParamInterface<GapCase> {};

TEST_P(RecordGapTest, GivesBothRecordsWholeAndNothingElse) {
    const GapCase& c = GetParam();
    tapesynth::RenderOptions options;
    options.rate = c.rate;
    options.baud = c.baud;
    options.amplitude = c.amplitude;
    options.noise = c.amplitude / 100;
    // A one-pole low-pass far above the rate is none.
    options.bandwidth = c.bandwidth > 0 ? c.bandwidth : 1e9;
    options.record_gap = c.gap_ms / 1000;
    options.block_gap = 0.5;
    const tapesynth::CpcFile file = tapesynth::SampleProgram("GAP", 600);
    Synthesise("in.voc", {file}, options, tapesynth::Container::voc_type9, c.bits);

    ASSERT_EQ(Convert({"in.voc", "out.cdt"}), 0) << ReadFile("report.txt");
    const std::string report = ReadFile("report.txt");
    const auto image = Image("out.cdt");
    ASSERT_TRUE(image.error.empty()) << image.error;
    EXPECT_EQ(RecordData(image), tapesynth::FirmwareRecords(file)) << report;
    EXPECT_NE(report.find("\"GAP\" (BASIC): 1 of 1 block found, all good"), std::string::npos)
        << report;
    for (const char* never : {"DAMAGED", "no record", "read on", "missing", "unknown"}) {
        EXPECT_EQ(report.find(never), std::string::npos) << never << "\n" << report;
    }
}

std::vector<GapCase> Cases() {
    std::vector<GapCase> cases;
    for (const double baud : {1000.0, 2000.0}) {
        for (const double gap : {5.0, 10.0, 20.0}) {
            for (const double rate : {11025.0, 22050.0, 44100.0}) {
                for (const int bits : {8, 16}) {
                    for (const double amplitude : {0.9, 0.02}) {
                        for (const double band : {0.0, 4000.0}) {
                            cases.push_back({gap, rate, bits, amplitude, band, baud});
                        }
                    }
                }
            }
        }
    }
    // No gap at all: the trailer runs into the next leader.
    for (const double baud : {1000.0, 2000.0}) {
        for (const double amplitude : {0.9, 0.02})
            cases.push_back({0, 44100, 16, amplitude, 0, baud});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, RecordGapTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return Name(info.param); });

}  // namespace
