// A firmware tape whose phase sox's allpass turned hard, with no band-pass
// before it: each pulse may dip past the edge threshold and break into a few
// pulses, so that neither leader nor sync reads. Whatever the converter
// makes of it, it either reads the records whole, or says which it could not
// read (exit 4, "What to try"), in the order the tape holds them; and its
// image plays pulses wherever the recording holds signal: no pause of the
// image lies over the tape's sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "converter/ConverterFixture.h"
#include "support/HostTools.h"
#include "support/SoundWindows.h"
#include "tools/tapesynth/CustomLoaders.h"
#include "tools/tapesynth/TzxTape.h"

namespace {

using testsupport::HaveTool;
using testsupport::PausesOverSound;
using testsupport::SignalWindows;
using testsupport::ToolPath;

struct Section {
    int hz = 0;
    double q = 0;
};

struct TurnCase {
    std::string name;
    double baud = 1000;
    std::size_t size = 2048;  // of the file, in bytes
    std::vector<Section> sections;
};

void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

class PhaseTurnedTapeTest : public testsupport::ConverterFixture,
                            public ::testing::WithParamInterface<TurnCase> {};

TEST_P(PhaseTurnedTapeTest, ReadsTheRecordsOrSaysWhichAndPlaysEverySound) {
    if (!HaveTool("tape2wav") || !HaveTool("sox")) {
        GTEST_SKIP() << "tape2wav (fuse-emulator-utils) or sox is not installed";
    }
    const TurnCase& c = GetParam();
    tapesynth::TzxTape tape;
    tapesynth::WriteFirmwareFile(tape, "LONGGAME", c.size, c.baud);
    tape.Save("tape.tzx");
    ASSERT_EQ(testsupport::RunProgram(ToolPath("tape2wav"), {"-r", "44100", "tape.tzx", "played.wav"}), 0);
    std::vector<std::string> sox = {"played.wav", "turned.wav"};
    for (const Section& s : c.sections) {
        std::ostringstream q;
        q << s.q << "q";
        sox.insert(sox.end(), {"allpass", std::to_string(s.hz), q.str()});
    }
    ASSERT_EQ(testsupport::RunProgram(ToolPath("sox"), sox), 0);

    const int status = Convert({"turned.wav", "out.cdt"});
    const std::string report = ReadFile("report.txt");
    // The file's line in the summary: every block found and good.
    const std::string blocks = std::to_string((c.size + 2047) / 2048);
    bool whole = false;
    for (const std::string& line : ReportLines()) {
        if (line.find("\"LONGGAME\" (binary): " + blocks + " of " + blocks + " block") != std::string::npos) {
            whole = line.find(", all good") != std::string::npos;
        }
    }
    if (status == 0) {
        EXPECT_TRUE(whole) << "exit 0, yet the file is not whole\n" << report;
        EXPECT_FALSE(ReportHas("What to try:")) << report;
    } else {
        ASSERT_EQ(status, 4) << report;
        EXPECT_FALSE(whole) << report;
        const std::size_t advice = report.find("What to try:\n  ");
        ASSERT_NE(advice, std::string::npos) << report;
        EXPECT_NE(report.find(" s", advice), std::string::npos) << "no place in the advice\n" << report;
    }

    // The records, parts and leaders that led to none, in the order they lie.
    double last_at = 0;
    for (const std::string& line : ReportLines()) {
        std::istringstream words(line);
        std::string number, at, unit;
        words >> number >> at >> unit;
        const bool listed = number == "-" || (!number.empty() && std::all_of(number.begin(), number.end(), ::isdigit));
        if (!listed || unit != "s") continue;
        EXPECT_GE(std::stod(at), last_at) << line << "\n" << report;
        last_at = std::stod(at);
    }

    ASSERT_EQ(testsupport::RunProgram(ToolPath("tape2wav"), {"-r", "44100", "out.cdt", "image.wav"}), 0);
    for (const char* wav : {"turned", "image"}) {
        ASSERT_EQ(testsupport::RunProgram(ToolPath("sox"), {std::string(wav) + ".wav", "-t", "s16", "-c", "1", "-r",
                                                            "44100", std::string(wav) + ".raw"}),
                  0);
    }
    const std::vector<bool> recording = SignalWindows(ReadFile("turned.raw"));
    const std::vector<bool> image = SignalWindows(ReadFile("image.raw"));
    EXPECT_EQ(PausesOverSound(recording, image), "") << report;
}

// The tester's tape, and seeded draws within the bounds a deck's turn lies in.
std::vector<TurnCase> Cases() {
    std::vector<TurnCase> cases = {{"LongGame1000baud_1200Hz_Q2", 1000, 4096, {{1200, 2.0}}}};
    std::mt19937 draw(43);
    std::uniform_int_distribution<int> hz(700, 2000);
    std::uniform_real_distribution<double> q(1.5, 3.0);
    for (int k = 0; k < 12; ++k) {
        TurnCase c;
        c.baud = k % 2 == 0 ? 1000 : 2000;
        c.size = 1024;
        const int sections = 1 + static_cast<int>(draw() % 2);
        std::ostringstream name;
        name << "Draw" << k << "_" << static_cast<int>(c.baud) << "baud";
        for (int s = 0; s < sections; ++s) {
            const Section section{hz(draw), std::round(q(draw) * 10) / 10};
            c.sections.push_back(section);
            name << "_" << section.hz << "Hz_Q" << static_cast<int>(section.q * 10);
        }
        c.name = name.str();
        cases.push_back(c);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Turns, PhaseTurnedTapeTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
