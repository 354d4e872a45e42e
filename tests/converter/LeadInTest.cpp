// The image keeps the silence before the first record as a pause, never
// shorter than the 2 s a CPC needs to find a leader after its motor starts,
// and keeps the gaps between records as they were recorded.

#include <gtest/gtest.h>

#include <algorithm>

#include "converter/ConverterFixture.h"

namespace {

struct LeadInCase {
    std::string name;
    double lead_in = 0;  // seconds recorded before the first record
    double baud = 1000;
    int least_ms = 0, most_ms = 0;  // the image's pause before its first record
    std::string says;
};

void PrintTo(const LeadInCase& c, std::ostream* os) { *os << c.name; }

class LeadInTest : public testsupport::ConverterFixture,
                   public ::testing::WithParamInterface<LeadInCase> {};

TEST_P(LeadInTest, TheImageStartsWithTheRecordedSilenceAndKeepsTheGaps) {
    const LeadInCase& c = GetParam();
    tapesynth::RenderOptions options;
    options.noise = 0.01;
    options.lead_in = c.lead_in;
    options.baud = c.baud;
    const auto file = tapesynth::SampleProgram("LEADIN", 300);
    Synthesise("in.voc", {file, file}, options, tapesynth::Container::voc_type9, 8);
    ASSERT_EQ(Convert({"in.voc", "out.cdt"}), 0) << ReadFile("report.txt");

    const auto image = Image("out.cdt");
    ASSERT_TRUE(image.error.empty()) << image.error;
    EXPECT_GE(testsupport::LeadInMs(image), c.least_ms);
    EXPECT_LE(testsupport::LeadInMs(image), c.most_ms);
    // Said once, in the summary.
    const std::string report = ReadFile("report.txt");
    const auto said = report.find("  Lead-in: ");
    ASSERT_NE(said, std::string::npos) << report;
    EXPECT_EQ(report.find("Lead-in", said + 4), std::string::npos) << report;
    EXPECT_NE(report.find(c.says), std::string::npos) << report;
    for (const auto& line : ReportLines()) EXPECT_LE(line.size(), 98u) << line;

    // After the lead-in no pause block; each record's own pause is its gap.
    std::vector<int> pauses;
    bool first_record_seen = false;
    for (const auto& block : image.blocks) {
        if (block.id == 0x11) {
            first_record_seen = true;
            pauses.push_back(block.pause);
        }
        if (first_record_seen) {
            EXPECT_NE(block.id, 0x20);
        }
    }
    ASSERT_EQ(pauses.size(), 4u);
    for (std::size_t i = 0; i + 1 < pauses.size(); ++i) {
        const double gap = 1000 * (i % 2 == 0 ? options.record_gap : options.block_gap);
        EXPECT_NEAR(pauses[i], gap, 5) << "after record " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LeadInTest,
    ::testing::Values(
        LeadInCase{.name = "ShortIsMadeTwoSeconds", .lead_in = 0.5, .least_ms = 2000,
                   .most_ms = 2000, .says = "a pause of 2.00 s (0.50 s recorded), so that a CPC"},
        LeadInCase{.name = "ShortAt2000Baud", .lead_in = 0.2, .baud = 2000, .least_ms = 2000,
                   .most_ms = 2000, .says = "a pause of 2.00 s (0.20 s recorded)"},
        LeadInCase{.name = "NoneAtAll", .lead_in = 0, .least_ms = 2000, .most_ms = 2000,
                   .says = "a pause of 2.00 s (0.00 s recorded)"},
        LeadInCase{.name = "LongIsKept", .lead_in = 3.5, .least_ms = 3500, .most_ms = 3510,
                   .says = "a pause of 3.50 s, the silence recorded before the first record"},
        // Longer than one pause block holds.
        LeadInCase{.name = "LongerThanOneBlock", .lead_in = 70, .least_ms = 70000,
                   .most_ms = 70010, .says = "a pause of 70.00 s, the silence recorded"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
