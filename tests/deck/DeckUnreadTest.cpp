// Tapes whose firmware leaders a drawn deck left unreadable: the phase it
// turned broke their records' data into pulses that make no runs. Every
// loud stretch behind such a leader (where the recording's
// swing is the tape's, far above its hiss) is in the image as the pulses
// it plays, the run is no success, and the hiss after the tape's end is left
// out. Played by tape2wav, the image holds no pause where the recording
// holds the tape's sound.

#include <gtest/gtest.h>

#include <algorithm>

#include <sstream>
#include <string>
#include <vector>

#include "converter/ConverterFixture.h"
#include "support/ChildProcess.h"
#include "support/HostTools.h"
#include "support/ReportRows.h"
#include "support/SoundWindows.h"

namespace {

struct Stretch {
    double from, to;  // seconds
};

struct UnreadDraw {
    std::uint64_t seed;
    std::vector<Stretch> loud;  // behind leaders that led to no record
    double tape_end;            // the last loud moment; hiss after it
};

void PrintTo(const UnreadDraw& d, std::ostream* os) { *os << "seed " << d.seed; }

// The kept parts the report lists, from their first pulse to their last.
std::vector<Stretch> KeptParts(const std::string& report) {
    std::vector<Stretch> parts;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        if (const auto part = testsupport::KeptPartRow(line)) parts.push_back({part->first, part->second});
    }
    return parts;
}

// Where the recording holds the tape's sound: a swing of half the loud
// windows' (a deck's level is down to 2 % of full scale, its hiss 24 dB or
// more below that).
std::vector<bool> TapeSoundWindows(const std::string& raw) {
    std::vector<int> swings = testsupport::WindowSwings(raw);
    std::vector<bool> windows;
    if (swings.empty()) return windows;
    std::vector<int> sorted = swings;
    const auto loud = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() * 95 / 100);
    std::nth_element(sorted.begin(), loud, sorted.end());
    for (const int swing : swings) windows.push_back(2 * swing >= *loud);
    return windows;
}

class DeckUnreadTest : public testsupport::ConverterFixture, public ::testing::WithParamInterface<UnreadDraw> {};

TEST_P(DeckUnreadTest, WhatPlaysBehindAnUnreadLeaderIsKeptAndHissIsNot) {
    const UnreadDraw& d = GetParam();
    ASSERT_EQ(testsupport::RunProgram(DECK_MODEL_PROGRAM, {std::to_string(d.seed), "deck.wav", "expected.tzx"}), 0);
    EXPECT_EQ(Convert({"deck.wav", "image.cdt"}), voc2tzx::kExitDamaged);
    const std::string report = ReadFile("report.txt");
    const std::vector<Stretch> parts = KeptParts(report);
    ASSERT_FALSE(parts.empty()) << report;
    for (const Stretch& loud : d.loud) {
        const bool kept = std::any_of(parts.begin(), parts.end(),
                                      [&](const Stretch& p) { return p.from <= loud.from && p.to >= loud.to; });
        EXPECT_TRUE(kept) << loud.from << " s to " << loud.to << " s is in no kept part\n" << report;
    }
    EXPECT_LE(parts.back().to, d.tape_end + 0.2) << report;
    EXPECT_TRUE(Holds(report, "that could not be read")) << report;

    if (!testsupport::HaveTool("tape2wav") || !testsupport::HaveTool("sox")) return;
    ASSERT_EQ(testsupport::RunProgram(testsupport::ToolPath("tape2wav"), {"-r", "44100", "image.cdt", "image.wav"}),
              0);
    for (const char* wav : {"deck", "image"}) {
        ASSERT_EQ(testsupport::RunProgram(testsupport::ToolPath("sox"), {std::string(wav) + ".wav", "-t", "s16", "-c",
                                                                        "1", "-r", "44100", std::string(wav) + ".raw"}),
                  0);
    }
    EXPECT_EQ(testsupport::PausesOverSound(TapeSoundWindows(ReadFile("deck.raw")),
                                           testsupport::SignalWindows(ReadFile("image.raw"))),
              "")
        << report;
}

INSTANTIATE_TEST_SUITE_P(Draws, DeckUnreadTest,
                         ::testing::Values(
                             // 1000 baud, two allpass sections; a header and a data record.
                             UnreadDraw{184, {{9.05, 11.80}, {21.15, 28.45}}, 29.15},
                             // 2000 baud, 8 bits.
                             UnreadDraw{103, {{12.45, 13.95}}, 14.35},
                             UnreadDraw{44, {{5.60, 7.05}}, 16.50},
                             UnreadDraw{96, {{5.60, 6.75}, {12.50, 17.35}}, 17.50},
                             // 3000 baud, where much of the hiss has a bit's lengths.
                             UnreadDraw{174, {{4.45, 4.80}, {10.60, 12.60}}, 13.10},
                             UnreadDraw{4, {{10.60, 11.30}}, 11.75}),
                         [](const auto& info) { return std::to_string(info.param.seed); });

}  // namespace
