// Our TZX writer, read by a tool we did not write: tzxlist lists every
// block it writes, with the timings and lengths we gave, and the tape's
// duration as we counted it.

#include <gtest/gtest.h>

#include <cstdio>

#include "converter/TapeChecks.h"
#include "support/TempWorkDir.h"
#include "tools/tapesynth/CustomLoaders.h"

namespace {

// Each test builds a tape in memory and hands it to List, which saves it, runs tzxlist on it and
// returns the listing as text. Count and Duration then pull figures out of that text, so the
// checks depend on tzxlist's exact wording.
class TzxTapeTest : public testsupport::TempWorkDir {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so without the tool neither the base's SetUp nor the test
        // body runs.
        if (!testsupport::HaveTool("tzxlist")) GTEST_SKIP() << "tzxlist is not installed";
        TempWorkDir::SetUp();
    }

    std::string List(const tapesynth::TzxTape& tape) {
        tape.Save("tape.tzx");
        // EXPECT, since ASSERT cannot be used in a function that returns a value; a failed run is
        // recorded and the listing is still returned.
        EXPECT_EQ(
            testsupport::RunProgram(testsupport::ToolPath("tzxlist"), {"tape.tzx"}, "list.txt"), 0);
        return ReadFile("list.txt");
    }

    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    // tzxlist's "Total tape duration: M min, S sec".
    static double Duration(const std::string& listing) {
        // A missing or unreadable line gives -1, too far from any real length to pass the callers'
        // tolerance. "2 min, 5.5 sec" gives 125.5.
        const auto at = listing.find("Total tape duration: ");
        if (at == std::string::npos) return -1;
        int minutes = 0;
        double seconds = 0;
        if (std::sscanf(listing.c_str() + at, "Total tape duration: %d min, %lf sec", &minutes, &seconds) != 2)
            return -1;
        return 60 * minutes + seconds;
    }
};

TEST_F(TzxTapeTest, TzxlistReadsEveryBlockAsWritten) {
    tapesynth::TzxTape tape;
    tape.Text("every block");
    tape.Standard(tapesynth::GameBytes(19, 1), 1000);
    // In the braces: pilot length, the two syncs, zero, one, and the number of pilot pulses. They
    // all differ, so two values swapped would show in the listing; the final 6 is the bits used in
    // the last byte.
    tape.Turbo({1000, 300, 1800, 417, 833, 1200}, tapesynth::GameBytes(300, 2), 900, 6);
    tape.Tone(1300, 1200);
    tape.Pulses(std::vector<int>(300, 650));  // two blocks: 255 and 45
    tape.PureData(530, 1060, tapesynth::GameBytes(100, 3), 500, 5);
    tape.Pause(700);
    const std::string listing = List(tape);
    for (const char* expected :
         {"Comment: every block", "Block type 0x10", "1200 pilot pulses of 1000 tstates",
          "Sync pulses of 300 and 1800 tstates", "Data bits are 417 (reset) and 833 (set) tstates",
          "Data length: 300 bytes (6 bits in last byte used)", "1200 pulses of 1300 tstates",
          "Data bits are 530 (reset) and 1060 (set) tstates",
          "Data length: 100 bytes (5 bits in last byte used)", "Length: 700 ms"}) {
        EXPECT_NE(listing.find(expected), std::string::npos) << expected << "\n" << listing;
    }
    // 300 pulses make two pulse sequences, of 255 and 45.
    EXPECT_EQ(Count(listing, "Block type 0x13"), 2u);
    EXPECT_EQ(Count(listing, "length 650 tstates"), 300u);
    // Pulses are numbered from 0 within each block, so only the full block of 255 has a pulse 254;
    // the one of 45 stops at 44.
    EXPECT_EQ(Count(listing, "Pulse 254: length"), 1u);
}

TEST_F(TzxTapeTest, EveryFamilyLastsAsLongAsWeCount) {
    for (const auto& family : tapesynth::LoaderFamilies()) {
        SCOPED_TRACE(family.name);
        const auto tape = tapesynth::FamilyTape(family);
        // The fixed 0.01 s leaves room for rounding on short tapes: one of 200 s may be 0.21 s
        // out.
        EXPECT_NEAR(Duration(List(tape)), tape.Seconds(), 0.01 + tape.Seconds() / 1000);
    }
    const auto hour = tapesynth::CustomPartsTape(60);
    EXPECT_NEAR(Duration(List(hour)), hour.Seconds(), hour.Seconds() / 1000);
    EXPECT_GE(hour.Seconds(), 3600);
}

}  // namespace
