// The report's verdicts against the image's bytes on tapes played through
// drawn decks: draws where a data record's sync byte lost a bit and came out
// as a "whole" header of a garbage file, and draws called damaged whose last
// CRC the image played only in part, and a file not read at all that ended
// in success. Each record the report calls whole is whole and byte-exact in
// the image, and the other way round; a record not whole is no success.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "converter/ConverterFixture.h"
#include "support/HostTools.h"
#include "support/ReportRows.h"
#include "tools/deck/ImageScore.h"

namespace {

struct Draw {
    std::uint64_t seed;
    bool tape2wav;  // the clean tape as Fuse's tape2wav plays it, not our synthesiser
    bool all_whole = true;
};

void PrintTo(const Draw& d, std::ostream* os) { *os << d.seed << (d.tape2wav ? " tape2wav" : ""); }

// The records the report's table calls whole.
int CalledWhole(const std::string& report) {
    std::istringstream in(report);
    int whole = 0;
    for (std::string line; std::getline(in, line);) whole += testsupport::IsWholeRow(line);
    return whole;
}

class DeckVerdictTest : public testsupport::ConverterFixture, public ::testing::WithParamInterface<Draw> {};
class DeckRestTest : public testsupport::ConverterFixture {};

TEST_P(DeckVerdictTest, EveryVerdictIsWhatTheImageHolds) {
    const Draw& d = GetParam();
    const std::string seed = std::to_string(d.seed);
    if (d.tape2wav) {
        if (!testsupport::HaveTool("tape2wav")) GTEST_SKIP() << "tape2wav (fuse-emulator-utils) is not installed";
        ASSERT_EQ(testsupport::RunProgram(DECK_MODEL_PROGRAM, {seed, "--expected", "expected.tzx"}, "drawn.txt"), 0);
        const std::string drawn = ReadFile("drawn.txt");
        const std::size_t rate_at = drawn.find(" baud, ");
        ASSERT_NE(rate_at, std::string::npos) << drawn;
        const std::string rate = std::to_string(std::atoi(drawn.c_str() + rate_at + 7));
        ASSERT_EQ(testsupport::RunProgram(testsupport::ToolPath("tape2wav"),
                                          {"-r", rate, "expected.tzx", "clean.wav"}),
                  0);
        ASSERT_EQ(testsupport::RunProgram(DECK_MODEL_PROGRAM, {seed, "deck.wav", "--from", "clean.wav"}), 0);
    } else {
        ASSERT_EQ(testsupport::RunProgram(DECK_MODEL_PROGRAM, {seed, "deck.wav", "expected.tzx"}), 0);
    }
    const int status = Convert({"deck.wav", "image.cdt"});
    const std::string report = ReadFile("report.txt");
    const deck::ImageScore score = deck::ScoreImage(Image("expected.tzx"), Image("image.cdt"));
    EXPECT_EQ(score.false_records, 0) << report;
    EXPECT_EQ(CalledWhole(report), score.whole) << report;
    // These draws read whole since the sync byte is read again across its
    // lost bit and a segment taken from another reading plays to its end.
    if (d.all_whole) {
        EXPECT_EQ(score.whole, score.expected) << report;
    } else {
        EXPECT_TRUE(Holds(report, "led to no record that could be read")) << report;
    }
    EXPECT_EQ(status, score.whole == score.expected ? voc2tzx::kExitConverted : voc2tzx::kExitDamaged) << report;
}

INSTANTIATE_TEST_SUITE_P(Draws, DeckVerdictTest,
                         ::testing::Values(
                             // A data record's sync byte read as &2C: a false header.
                             Draw{81, false}, Draw{87, false}, Draw{107, false}, Draw{122, false},
                             Draw{187, false}, Draw{196, false}, Draw{3, true}, Draw{42, true},
                             Draw{65, true}, Draw{185, true},
                             // Called damaged in the last CRC byte that another reading gave whole.
                             Draw{118, false}, Draw{154, false}, Draw{157, false}, Draw{160, false},
                             // A file whose leaders the deck smeared past finding their syncs:
                             // its pulses kept, and no success.
                             Draw{52, false, false}),
                         [](const auto& info) {
                             return std::to_string(info.param.seed) + (info.param.tape2wav ? "Tape2wav" : "");
                         });

// The deck turned a data record's bits to pulses that fit no bit 2.4 s
// before the next leader: its rest is kept from where its bits broke off,
// not from the next run the part finder tells.
TEST_F(DeckRestTest, TheRestOfARecordIsKeptFromWhereItsBitsBrokeOff) {
    ASSERT_EQ(testsupport::RunProgram(DECK_MODEL_PROGRAM, {"128", "deck.wav", "expected.tzx"}), 0);
    EXPECT_EQ(Convert({"deck.wav", "image.cdt"}), voc2tzx::kExitDamaged);
    EXPECT_TRUE(Holds(ReadFile("report.txt"), "  -     12.40 s  kept part 1, to 15.05 s: the rest of record 4, whose "
                                              "bits were lost at 12.40 s"))
        << ReadFile("report.txt");
}

}  // namespace
