// Recordings made by our synthesiser, with the faults of real transfers,
// decode back to the exact bytes that were recorded.

#include <gtest/gtest.h>

#include "converter/ConverterFixture.h"

namespace {

using tapesynth::Container;

// The defaults describe a plain recording without faults, and the table's entries name only what
// differs. A default changed here therefore changes each entry that leaves it out, and the entry's
// name may no longer fit.
struct Case {
    std::string name;
    double baud = 1000;
    double rate = 44100;
    int bits = 8;
    Container container = Container::voc_type1;
    double speed = 1.0;
    bool invert = false;
    double noise = 0;
    double dc = 0;
    double fade = 0;
    double wow = 0;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RoundTripTest : public testsupport::ConverterFixture,
                      public ::testing::WithParamInterface<Case> {};

TEST_P(RoundTripTest, DecodesBackToTheRecordedBytes) {
    const Case& c = GetParam();
    tapesynth::RenderOptions options;
    options.baud = c.baud;
    options.rate = c.rate;
    options.speed = c.speed;
    options.invert = c.invert;
    options.noise = c.noise;
    options.dc = c.dc;
    options.fade = c.fade;
    options.wow = c.wow;
    options.leader_pulses = 2048;
    options.block_gap = 0.5;
    // A block holds 2048 bytes, so 2500 bytes take two, of 2048 and 452. This covers a second
    // header and a last segment that is only partly filled, and gives the "2 of 2 blocks" expected
    // below.
    const tapesynth::CpcFile file = tapesynth::SampleProgram("ROUNDTRIP", 2500);
    const char* input = c.container == Container::wav ? "in.wav" : "in.voc";
    Synthesise(input, {file}, options, c.container, c.bits);

    // Fatal, like the check of the image's error: without a readable image the comparisons below
    // would mean nothing.
    ASSERT_EQ(Convert({"/cpc", input, "out.cdt"}), 0) << ReadFile("report.txt");
    const auto image = Image("out.cdt");
    ASSERT_TRUE(image.error.empty()) << image.error;
    // Compares the whole lists, so a missing, extra or swapped record fails as well as a wrong
    // byte.
    EXPECT_EQ(RecordData(image), tapesynth::FirmwareRecords(file)) << ReadFile("report.txt");
    EXPECT_TRUE(ReportHas("\"ROUNDTRIP\" (BASIC): 2 of 2 blocks found, all good"))
        << ReadFile("report.txt");
    EXPECT_FALSE(ReportHas("CRC bad"));
    // The newline and the two spaces tie the text to the start of a report line, so the same words
    // further along a line do not count.
    EXPECT_TRUE(ReportHas("\n  segment 1: CRC &")) << ReadFile("report.txt");
}

// The last argument hands each name to gtest unchanged, so names must be unique and made of
// letters, digits and underscores. The first entries vary rate, baud and container, the later ones
// add one fault at a time, and the last combines several to show that they do not upset each
// other.
INSTANTIATE_TEST_SUITE_P(
    Table, RoundTripTest,
    ::testing::Values(
        Case{.name = "Baud1000Rate44100Voc1"},
        Case{.name = "Baud2000Rate44100Voc1", .baud = 2000},
        Case{.name = "Baud3000Rate44100Voc9", .baud = 3000, .container = Container::voc_type9},
        Case{.name = "Baud1000Rate22050", .rate = 22050},
        Case{.name = "Baud2000Rate22050", .baud = 2000, .rate = 22050},
        Case{.name = "Baud3000Rate48000Wav16", .baud = 3000, .rate = 48000, .bits = 16,
             .container = Container::wav},
        Case{.name = "Rate48000Voc9Bits16", .rate = 48000, .bits = 16,
             .container = Container::voc_type9},
        Case{.name = "Voc1Bits16ByExtendedBlock", .bits = 16},
        Case{.name = "Wav8", .container = Container::wav},
        Case{.name = "Inverted", .baud = 2000, .invert = true},
        Case{.name = "Noise", .noise = 0.05},
        Case{.name = "NoiseAt2000", .baud = 2000, .noise = 0.05},
        Case{.name = "DcOffset", .dc = 0.25},
        Case{.name = "SlowLevelChange", .fade = 0.7},
        Case{.name = "FivePercentSlow", .speed = 0.95},
        Case{.name = "FivePercentFast", .baud = 2000, .speed = 1.05},
        Case{.name = "SpeedDriftsFourPercent", .wow = 0.04},
        Case{.name = "SpeedDriftsAt2000", .baud = 2000, .wow = 0.03},
        Case{.name = "EverythingAtOnce", .baud = 2000, .rate = 48000, .bits = 16,
             .container = Container::wav, .speed = 1.05, .invert = true, .noise = 0.03,
             .dc = 0.1, .fade = 0.4}),
    [](const auto& info) { return info.param.name; });

}  // namespace
