// Kept parts written by our TZX writer and played by players we did not
// write (Fuse's tape2wav, MAME's castool): each must play back the pulses
// it was made of, within 10 %, and tzxlist must accept the image.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "converter/KeptPulses.h"
#include "support/ChildProcess.h"
#include "support/HostTools.h"
#include "support/TempWorkDir.h"
#include "voc2tzx/input/SampleSource.h"
#include "voc2tzx/keep/PartFinder.h"
#include "voc2tzx/tape/TzxWriter.h"

namespace {

using keptpulses::PulseStream;
using keptpulses::SomeBytes;
using testsupport::HaveTool;
using testsupport::ToolPath;

// Lengths a sample of 44,100 Hz plays within 10 %: at least 1,000 T-states.
void Tape(PulseStream& s) {
    // Tone, two syncs, full cycles: one turbo block.
    s.Tone(2333, 400);
    s.Pulse(1300);
    s.Pulse(1500);
    s.Data(SomeBytes(40, 5), 1167, 2333, false);
    s.Silence(0.4);
    // Markers, a tone and data by single pulses: generalised data.
    s.Pulse(4000);
    s.Tone(1800, 300);
    s.Pulse(3000);
    s.Data(SomeBytes(60, 6), 1000, 1900, true, 475);
    s.Pulse(5000);
    s.Silence(0.3);
    // Two tones with a marker between, no data: the pause as a block of its own.
    s.Tone(1500, 64);
    s.Pulse(3000);
    s.Tone(2100, 64);
    s.Silence(0.3);
    // Data by full cycles with no tone before it: pure data.
    s.Data(SomeBytes(30, 7), 1100, 2000, false);
}

// The pulses of a played WAV, in T-states, as runs of one sign; silence
// (longer than any kept pulse) cuts them into groups.
std::vector<std::vector<double>> PlayedGroups(const std::string& wav) {
    auto source = voc2tzx::OpenRecording(wav);
    std::vector<float> all, piece;
    double rate = 0;
    while (source->Next(piece, rate)) all.insert(all.end(), piece.begin(), piece.end());
    std::vector<std::vector<double>> groups(1);
    std::size_t run = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        ++run;
        if (i + 1 < all.size() && (all[i + 1] > 0) == (all[i] > 0)) continue;
        const double length = static_cast<double>(run) * voc2tzx::kTStatesPerSecond / rate;
        run = 0;
        if (length < voc2tzx::kSilencePulse) {
            groups.back().push_back(length);
        } else if (!groups.back().empty()) {
            groups.emplace_back();
        }
    }
    if (groups.back().empty()) groups.pop_back();
    return groups;
}

class KeptPlaybackTest : public testsupport::TempWorkDir {
  protected:
    void SetUp() override {
        TempWorkDir::SetUp();
        Tape(stream_);
        parts_ =
            voc2tzx::FindParts(stream_.pulses(), stream_.now() + 0.5, voc2tzx::DecodeSettings{});
        voc2tzx::TzxWriter writer("kept.cdt");
        writer.LeadIn(0);
        for (const auto& part : parts_) writer.WritePart(part);
        writer.Commit();
    }

    // The source's pulses of each part.
    std::vector<std::vector<double>> Spanned() const {
        std::vector<std::vector<double>> out;
        for (const auto& part : parts_) {
            out.emplace_back();
            for (const auto& p : stream_.pulses()) {
                if (p.start >= part.start - 1e-9 && p.start < part.end - 1e-9)
                    out.back().push_back(p.length);
            }
        }
        return out;
    }

    // castool begins a pause with 1 ms of the level the last pulse left, as
    // the format asks, and may hold the pause's low level into the first
    // pulse after it: `pause_edges` allows for both.
    void ExpectPlayedBack(const std::string& wav, bool pause_edges = false) {
        auto played = PlayedGroups(wav);
        auto spanned = Spanned();
        ASSERT_EQ(played.size(), spanned.size()) << wav;
        for (std::size_t g = 0; g < played.size(); ++g) {
            if (pause_edges) {
                constexpr double kMillisecond = voc2tzx::kTStatesPerSecond / 1000;
                const auto ms = [&](double length) {
                    return std::fabs(length - kMillisecond) < 0.1 * kMillisecond;
                };
                if (ms(played[g].back()) && !ms(spanned[g].back())) played[g].pop_back();
                if (played[g].size() + 1 == spanned[g].size()) spanned[g].erase(spanned[g].begin());
            }
            ASSERT_EQ(played[g].size(), spanned[g].size())
                << wav << " part " << g << ": " << parts_[g].what;
            for (std::size_t i = 0; i < played[g].size(); ++i) {
                ASSERT_NEAR(played[g][i], spanned[g][i], 0.1 * spanned[g][i])
                    << wav << " part " << g << " pulse " << i;
            }
        }
    }

    PulseStream stream_;
    std::vector<voc2tzx::KeptPart> parts_;
};

TEST_F(KeptPlaybackTest, TzxlistAcceptsTheImage) {
    if (!HaveTool("tzxlist")) GTEST_SKIP() << "tzxlist (fuse-emulator-utils) is not installed";
    ASSERT_EQ(parts_.size(), 4u);
    ASSERT_EQ(testsupport::RunProgram(ToolPath("tzxlist"), {"kept.cdt"}, "list.txt"), 0);
    const std::string list = ReadFile("list.txt");
    for (const char* block :
         {"Turbo Speed Data", "Generalised Data", "Pure Tone", "List of Pulses", "Pure Data"}) {
        EXPECT_NE(list.find(block), std::string::npos) << block << "\n" << list;
    }
}

TEST_F(KeptPlaybackTest, Tape2wavPlaysThePulsesBack) {
    if (!HaveTool("tape2wav")) GTEST_SKIP() << "tape2wav (fuse-emulator-utils) is not installed";
    ASSERT_EQ(testsupport::RunProgram(ToolPath("tape2wav"), {"kept.cdt", "tape2wav.wav"}), 0);
    ExpectPlayedBack("tape2wav.wav");
}

TEST_F(KeptPlaybackTest, CastoolPlaysThePulsesBack) {
    if (!HaveTool("castool")) GTEST_SKIP() << "castool (mame-tools) is not installed";
    ASSERT_EQ(
        testsupport::RunProgram(ToolPath("castool"), {"convert", "cdt", "kept.cdt", "castool.wav"}),
        0);
    ExpectPlayedBack("castool.wav", true);
}

}  // namespace
