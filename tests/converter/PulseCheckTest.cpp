// The pulse check itself: its alignment counts exactly what an image lost,
// a tape checked against itself passes, and a damaged image fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "converter/TapeChecks.h"
#include "support/TempWorkDir.h"
#include "tools/pulsecheck/Alignment.h"
#include "tools/pulsecheck/Tally.h"
#include "tools/tapesynth/CustomLoaders.h"

namespace {

using pulsecheck::Pulse;
using pulsecheck::PulseStream;

// Builds pulse streams and TZX files, damages copies of them and compares each copy with its
// source. The table-driven tests work in memory: a generated stream is edited, aligned with the
// original and tallied, and the tally must name the exact number of lost pulses. The later tests
// run the whole check on synthesised loader tapes in a work directory and judge it by exit code
// and report text. There 0 means the image passed, 1 that it failed and 2 that an input was no
// readable tape.
constexpr double kSample = 20;  // T-states, as tape2wav renders at 175 kHz

// A lead-in, then blocks of a tone, two sync pulses and full-cycle data,
// each followed by a pause.
PulseStream Tape(std::size_t blocks, unsigned seed = 7) {
    std::mt19937 random(seed);
    PulseStream tape;
    tape.sample = kSample;
    tape.error = kSample / 2;
    tape.pulses.push_back({3.5e6, true});
    for (std::size_t b = 0; b < blocks; ++b) {
        // Tone pulses are as long as the long data pulses, and the sync pulses as long as the
        // short ones, so length alone does not tell the sections apart.
        tape.pulses.insert(tape.pulses.end(), 1000, {2333, false});
        tape.pulses.insert(tape.pulses.end(), 2, {1167, false});
        for (int bit = 0; bit < 1500; ++bit) {
            // The generator runs on from block to block, so blocks carry different data, while the
            // fixed seed gives the same tape on each run.
            const double length = random() & 1 ? 2333 : 1167;
            tape.pulses.insert(tape.pulses.end(), 2, {length, false});
        }
        tape.pulses.push_back({1.75e6, true});
    }
    return tape;
}

// Index of the first tone pulse of a block; the leading 1 skips the lead-in. The sum must follow
// the layout in Tape: a block is 4,003 pulses, so block 1 starts at 4004 and block 2 at 8007.
std::size_t BlockStart(std::size_t block) { return 1 + block * (1000 + 2 + 3000 + 1); }

struct AlignCase {
    const char* name;
    std::function<void(std::vector<Pulse>&)> edit;
    std::size_t lost;  // data pulses the check must miss
    std::size_t parts_present;
    bool passed;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

class PulseAlignmentTest : public ::testing::TestWithParam<AlignCase> {};

TEST_P(PulseAlignmentTest, CountsExactlyWhatTheImageLost) {
    const PulseStream source = Tape(3);
    PulseStream image = source;
    GetParam().edit(image.pulses);
    const auto result = pulsecheck::Tally(source, image, pulsecheck::Align(source, image));
    ASSERT_EQ(result.parts.size(), 3u);
    // Tones and pauses are not counted either: each block gives 2 syncs and 3,000 data pulses less
    // the last one, 3,001, and the three blocks 9,003.
    EXPECT_EQ(result.counted, 3u * 3002 - 3 * 1);  // the pulse before each pause is not counted
    EXPECT_EQ(result.counted - result.found, GetParam().lost);
    EXPECT_EQ(result.PartsPresent(), GetParam().parts_present);
    EXPECT_EQ(result.Passed(), GetParam().passed);
}

// Pulse 6004: 2,000 into block 1 and past its 1,002 tone and sync pulses, so it is the first pulse
// of a bit amid the data.
const std::size_t kMiddle = BlockStart(1) + 2000;

INSTANTIATE_TEST_SUITE_P(
    Edits, PulseAlignmentTest,
    ::testing::Values(
        AlignCase{"unchanged", [](auto&) {}, 0, 3, true},
        AlignCase{
            "ten_pulses_lost",
            [](auto& p) { p.erase(p.begin() + long(kMiddle), p.begin() + long(kMiddle) + 10); }, 10,
            3, true},
        AlignCase{"one_pulse_20_percent_long", [](auto& p) { p[kMiddle].length *= 1.2; }, 1, 3,
                  true},
        AlignCase{"a_sync_lost",
                  [](auto& p) {
                      // Two lost syncs cost the block its presence and fail the image, though ten
                      // lost data pulses do not.
                      p.erase(p.begin() + long(BlockStart(1)) + 1000,
                              p.begin() + long(BlockStart(1)) + 1002);
                  },
                  2, 2, false},
        AlignCase{"one_pulse_8_percent_long", [](auto& p) { p[kMiddle].length *= 1.08; }, 0, 3,
                  true},
        AlignCase{"five_pulses_added",
                  [](auto& p) {
                      p.insert(p.begin() + long(kMiddle), 5, Pulse{5000, false});
                  },
                  0, 3, true},
        AlignCase{"tones_shorter_and_longer",
                  [](auto& p) {
                      // The later block is edited first: inserting 300 pulses into block 0 would
                      // shift block 1 away from BlockStart(1). The tones end up 300 and 1,300
                      // pulses long.
                      p.erase(p.begin() + long(BlockStart(1)),
                              p.begin() + long(BlockStart(1)) + 700);
                      p.insert(p.begin() + long(BlockStart(0)), 300, Pulse{2333, false});
                  },
                  0, 3, true},
        AlignCase{"other_lead_in_and_pauses",
                  [](auto& p) {
                      p.front().length *= 2;
                      // The pulse just before a block's start is the pause of the block before it.
                      p[BlockStart(1) - 1].length /= 5;
                  },
                  0, 3, true},
        AlignCase{"a_block_lost",
                  [](auto& p) {
                      // Removes 4,003 pulses, of which only 3,001 are counted.
                      p.erase(p.begin() + long(BlockStart(1)), p.begin() + long(BlockStart(2)));
                  },
                  3001, 2, false},
        AlignCase{"a_block_cut_short",
                  [](auto& p) {
                      // Keeps the block's pause. Pulses 6004 to 8005 go, 2,002 of them, and the
                      // last is the uncounted one before the pause, which leaves 2,001 lost.
                      p.erase(p.begin() + long(kMiddle), p.begin() + long(BlockStart(2)) - 1);
                  },
                  BlockStart(2) - 2 - kMiddle, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The program, on the families' real tapes and images made from them.
class PulseCheckProgramTest : public testsupport::TempWorkDir {
  protected:
    void SetUp() override {
        // The skip returns from SetUp at once, so the base class sets up no work directory, and
        // the test body does not run.
        if (!testsupport::HavePlayersAndSox())
            GTEST_SKIP() << "tape2wav, castool or sox is not installed";
        TempWorkDir::SetUp();
    }
};

TEST_F(PulseCheckProgramTest, EveryFamilyAgainstItselfPasses) {
    for (const auto& family : tapesynth::LoaderFamilies()) {
        SCOPED_TRACE(family.name);
        ASSERT_EQ(testsupport::SynthTape(family.name, "source.tzx"), 0);
        EXPECT_EQ(testsupport::PulseCheck("source.tzx", "source.tzx"), 0) << ReadFile("check.txt");
        const std::string report = ReadFile("check.txt");
        EXPECT_NE(report.find("tape2wav: "), std::string::npos) << report;
        EXPECT_NE(report.find("castool: "), std::string::npos) << report;
        EXPECT_NE(report.find("(100.00 %)"), std::string::npos) << report;
    }
}

struct Damage {
    const char* name;
    std::function<void(testsupport::TzxFile&)> apply;
    const char* says;  // what the report says of it
};

// Returns the first block with this id and, unless first_pulse is negative, this first pulse
// length. The reference points into the tape, so adding or removing blocks may invalidate it.
testsupport::TzxBlock& Find(testsupport::TzxFile& tape, int id, int first_pulse = -1) {
    for (auto& block : tape.blocks) {
        if (block.id == id && (first_pulse < 0 || block.pulses.front() == first_pulse))
            return block;
    }
    throw std::logic_error("the test tape lacks a block it should have");
}

TEST_F(PulseCheckProgramTest, ADamagedImageFails) {
    ASSERT_EQ(testsupport::SynthTape("odd_sync", "source.tzx"), 0);
    const std::string bytes = ReadFile("source.tzx");
    const auto source = testsupport::ReadTzx({bytes.begin(), bytes.end()});
    ASSERT_TRUE(source.error.empty()) << source.error;
    // The odd turbo block starts with its tone of 1,000 T-states.
    const Damage damages[] = {
        {"drop the pure data block",
         [](auto& t) { std::erase_if(t.blocks, [](const auto& b) { return b.id == 0x14; }); },
         "MISSING"},
        {"cut a quarter off a data block",
         [](auto& t) {
             auto& d = Find(t, 0x11, 1000).data;
             // Multiplies before dividing, since 3 / 4 alone is 0 in integers.
             d.resize(d.size() * 3 / 4);
         },
         "MISSING"},
        {"make a one-bit 20 % longer",
         [](auto& t) {
             auto& b = Find(t, 0x11, 1000);
             // One timing serves all the one-bits of the block, so this stretches every one of
             // them, unlike the single long pulse that the alignment test lets pass.
             b.pulses[4] = b.pulses[4] * 6 / 5;
         },
         "MISSING"},
        {"make a tone 20 % shorter",
         [](auto& t) {
             auto& b = Find(t, 0x12);
             // Changes the length of the tone's pulses, not their number, which may differ freely.
             b.pulses[0] = b.pulses[0] * 4 / 5;
         },
         "MISSING"},
        {"play the game's turbo block twice",
         [](auto& t) {
             const auto at = std::find_if(t.blocks.begin(), t.blocks.end(), [](const auto& b) {
                 return b.id == 0x11 && b.pulses.front() == 1000;
             });
             // Nothing of the source is lost here; the image must fail for what it plays in
             // excess.
             t.blocks.insert(at, *at);
         },
         "; 31,997 pulses of the image outside its tones play nothing"},
    };
    // An undamaged copy must pass first, which shows that reading and rewriting the tape does not
    // itself cause the failures below.
    testsupport::WriteTzx(source, "copy.tzx");
    EXPECT_EQ(testsupport::PulseCheck("source.tzx", "copy.tzx"), 0) << ReadFile("check.txt");
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Each damage starts from a fresh copy, so they do not add up.
        auto image = source;
        damage.apply(image);
        testsupport::WriteTzx(image, "damaged.tzx");
        EXPECT_EQ(testsupport::PulseCheck("source.tzx", "damaged.tzx"), 1) << ReadFile("check.txt");
        EXPECT_NE(ReadFile("check.txt").find(damage.says), std::string::npos)
            << ReadFile("check.txt");
    }
}

// What a converter may rightly write differently: every timing 1.4 % long
// (sox writes 44,100 Hz as a VOC of 43,478), tones of other lengths, other
// pauses, a second of lead-in more.
TEST_F(PulseCheckProgramTest, AnImageOfMeasuredTimingsPasses) {
    for (const auto& family : tapesynth::LoaderFamilies()) {
        SCOPED_TRACE(family.name);
        ASSERT_EQ(testsupport::SynthTape(family.name, "source.tzx"), 0);
        const std::string bytes = ReadFile("source.tzx");
        auto image = testsupport::ReadTzx({bytes.begin(), bytes.end()});
        ASSERT_TRUE(image.error.empty()) << image.error;
        for (auto& block : image.blocks) {
            for (int& pulse : block.pulses) pulse = pulse * 1014 / 1000;
            // Shifts the tone by -3 to +3 pulses: 8,063 leaves 6 when divided by 7 and becomes
            // 8,066.
            if (block.id == 0x11 || block.id == 0x12)
                block.pilot_count += block.pilot_count % 7 - 3;
            // A pause of 1000 becomes 905; a zero stays zero, so no silence appears where blocks
            // run together.
            if (block.pause > 0) block.pause = block.pause * 9 / 10 + 5;
        }
        // Added after the loop, so the extra lead-in keeps its full 1000.
        image.blocks.insert(image.blocks.begin(),
                            testsupport::TzxBlock{0x20, {}, 0, 8, 1000, {}, {}});
        testsupport::WriteTzx(image, "image.tzx");
        EXPECT_EQ(testsupport::PulseCheck("source.tzx", "image.tzx"), 0) << ReadFile("check.txt");
    }
}

TEST_F(PulseCheckProgramTest, WhatIsNoTapeIsNamedInASentence) {
    ASSERT_EQ(testsupport::SynthTape("markers", "source.tzx"), 0);
    // The source is a good tape in both runs, so the exit code 2 comes from the second file: first
    // one with other contents, then one that does not exist.
    WriteFile("noise.tzx", "RIFF....WAVEfmt ");
    EXPECT_EQ(testsupport::RunProgram(PULSECHECK_PROGRAM, {"source.tzx", "noise.tzx"}, "out.txt"),
              2);
    EXPECT_EQ(testsupport::RunProgram(PULSECHECK_PROGRAM, {"source.tzx", "absent.tzx"}, "out.txt"),
              2);
}

}  // namespace
