// The timings a whole record is written with are the tape's own, however
// the damage around it was read: worn copies of a 2000-baud tape (hiss,
// dropouts and clicks inside the data, a deck's filters, level and speed),
// converted by the real program. A bit read out of step after a dropout, or
// through the band-pass of a second reading, is no measure of the tape.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "converter/ConverterFixture.h"
#include "converter/DamagedCopy.h"
#include "support/HostTools.h"

namespace {

// How far a whole record's zero and one may lie from the tape's.
constexpr double kTimingShare = 0.03;

struct TimingCase {
    std::string name;
    unsigned seed;
    damagedcopy::Damaged where = {};
    std::vector<std::string> options = {};
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class BitTimingsTest : public testsupport::ConverterFixture,
                       public ::testing::WithParamInterface<TimingCase> {};

TEST_P(BitTimingsTest, AWholeRecordIsWrittenWithTheTapesTimings) {
    if (!testsupport::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    const TimingCase& c = GetParam();
    const damagedcopy::Copy copy = damagedcopy::Record(c.seed, "copy.voc", c.where);
    std::vector<std::string> words = c.options;
    words.insert(words.end(), {"copy.voc", "out.cdt"});
    Convert(words);
    const std::string report = ReadFile("report.txt") + copy.drawn;
    ASSERT_TRUE(Exists("out.cdt")) << report;

    std::vector<tapesynth::Bytes> recorded;
    for (const auto& file : copy.files) {
        for (const auto& record : damagedcopy::RecordsOf(file)) recorded.push_back(record);
    }
    const auto is_recorded = [&](const tapesynth::Bytes& data) {
        return std::any_of(recorded.begin(), recorded.end(),
                           [&](const tapesynth::Bytes& r) { return damagedcopy::Holds(data, r); });
    };
    int whole = 0;
    for (const auto& block : Image("out.cdt").blocks) {
        if (block.id != 0x11 || !is_recorded(block.data)) continue;
        ++whole;
        const int zero = block.pulses[3], one = block.pulses[4];
        const std::string what = "record " + std::to_string(whole) + " is written with " +
                                 std::to_string(zero) + "/" + std::to_string(one) +
                                 " T-states; the tape's zero is " +
                                 std::to_string(copy.zero_pulse) + "\n" + report;
        EXPECT_NEAR(zero, copy.zero_pulse, kTimingShare * copy.zero_pulse) << what;
        EXPECT_NEAR(one, 2 * copy.zero_pulse, kTimingShare * 2 * copy.zero_pulse) << what;
    }
    // The draws are chosen so that the damage is read past: a whole record
    // or more in each.
    EXPECT_GE(whole, 3) << report;
}

const std::vector<std::string> kWiderTolerance = {"/maxp", "35"};

INSTANTIATE_TEST_SUITE_P(
    Draws, BitTimingsTest,
    ::testing::Values(
        // As the default settings read them.
        TimingCase{"DefaultSettings", 1},
        TimingCase{"DefaultSettingsAgain", 2},
        // A wider tolerance, as the report's advice leads to, reads on out
        // of step after a dropout: a zero's half and a one's as one bit.
        TimingCase{"WiderToleranceOutOfStep", 436, {}, kWiderTolerance},
        TimingCase{"WiderToleranceOutOfStepAgain", 547, {}, kWiderTolerance},
        // A record found only on a second reading, through a band-pass.
        TimingCase{"SecondReadingThroughABandPass", 78, damagedcopy::kInTheFirstBytes}),
    [](const auto& info) { return info.param.name; });

}  // namespace
