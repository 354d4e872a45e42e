// Images that VOC2TZX writes, loaded by an emulated CPC 464 with its own
// firmware, as the tape's users load them: a BASIC program with RUN", whose
// screen must show what it printed, and binaries with LOAD"", whose bytes
// must stand in memory as recorded. The recordings come from our
// synthesiser at the speeds the firmware reads, clean and with the faults
// our recovery tests put in, in 8 and 16 bits, mono and stereo.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "converter/TapeFaults.h"
#include "cpc/EmulatedCpc.h"
#include "support/TempWorkDir.h"
#include "support/TzxFile.h"

namespace {

using namespace tapefaults;
using tapesynth::CpcFile;

enum class Kind { run_basic, load_binaries, sample };

struct LoadCase {
    std::string name;
    double baud = 1000;
    int bits = 8;
    int channels = 1;
    Kind kind = Kind::load_binaries;
    int files = 1;
    std::size_t size = 2048;  // of each binary
    std::function<void(tapesynth::RenderOptions&)> options = nullptr;
    Hooks hooks = nullptr;
    Fault fault = nullptr;
    std::vector<std::string> sox = {};  // effects applied by sox to the recording
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// Binaries of `size` bytes (at most 4 KB), each loaded 4 KB above the last
// from &4000, below the firmware's memory however many; none alike.
std::vector<CpcFile> Binaries(int count, std::size_t size) {
    std::vector<CpcFile> files;
    for (int n = 0; n < count; ++n) {
        CpcFile file = tapesynth::SampleProgram("BINARY" + std::to_string(n + 1), size);
        file.type = 2;
        file.load = 0x4000 + n * 0x1000;
        for (std::size_t i = 0; i < size; ++i) {
            file.data[i] ^= static_cast<std::uint8_t>(0x55 * n + i / 7);
        }
        files.push_back(file);
    }
    return files;
}

// The file's bytes stand at its load address.
bool InMemory(const std::string& ram, const CpcFile& file) {
    const std::string bytes(file.data.begin(), file.data.end());
    return ram.compare(static_cast<std::size_t>(file.load), bytes.size(), bytes) == 0;
}

std::string Greeting(const LoadCase& c) { return "LOADED " + c.name; }

// A program that prints its greeting, long enough for two blocks.
CpcFile Program(const LoadCase& c) {
    std::vector<tapesynth::BasicLine> lines = {{10, "CLS"}, {20, "PRINT \"" + Greeting(c) + "\""}};
    for (int n = 100; n < 140; ++n) {
        lines.push_back({n, "REM a remark to make the program two blocks long, line " +
                                std::to_string(n)});
    }
    lines.push_back({200, "END"});
    return tapesynth::BasicProgram("PROGRAM", lines);
}

class CpcLoadTest : public testsupport::TempWorkDir,
                    public ::testing::WithParamInterface<LoadCase> {
protected:
    // The recording, as `bits` bits in `channels` channels: a VOC of our
    // writer, or a WAV where the channels differ; its length in seconds.
    double Record(const LoadCase& c, const std::vector<CpcFile>& files) {
        tapesynth::RenderOptions options;
        options.noise = 0.01;
        options.baud = c.baud;
        // Above 2000 baud the firmware needs the gap it writes itself
        // between blocks (2.65 s as MAME's CPC records it): from the end of
        // one block to the end of the next leader it wants about 2.5 s, and
        // the shorter leader leaves too little of it after 1.5 s.
        if (c.baud > 2000) options.block_gap = 2.65;
        if (c.options) c.options(options);
        Tape tape;
        {
            tapesynth::Renderer renderer(options, [&](const Samples& s) {
                tape.left.insert(tape.left.end(), s.begin(), s.end());
            });
            tapesynth::RenderFiles(files, renderer, options, c.hooks);
        }
        for (const auto& file : files) {
            for (auto& record : tapesynth::FirmwareRecords(file, options.trailer)) {
                tape.records.push_back(record);
            }
        }
        if (c.fault) c.fault(tape, options);
        if (tape.right.empty() && c.sox.empty()) {
            auto out = tapesynth::OpenPcmFile("in.voc", tapesynth::Container::voc_type9,
                                              options.rate, c.bits, c.channels);
            out->Write(tape.left);
            out->Close();
            recording_ = "in.voc";
        } else {
            WriteWav("in.wav", tape, options.rate, c.bits);
            recording_ = "in.wav";
        }
        if (!c.sox.empty()) {
            std::vector<std::string> words = {"in.wav", "-b", std::to_string(c.bits), "in.voc"};
            words.insert(words.end(), c.sox.begin(), c.sox.end());
            EXPECT_EQ(testsupport::RunProgram(testsupport::ToolPath("sox"), words), 0);
            recording_ = "in.voc";
        }
        return static_cast<double>(tape.left.size()) / options.rate;
    }

    // The recording to "tape.cdt", which starts with a lead-in the CPC can use.
    void Convert() {
        ASSERT_EQ(
            testsupport::RunProgram(VOC2TZX_PROGRAM, {recording_, "tape.cdt", ">", "report.txt"}), 0)
            << ReadFile("report.txt");
        const std::string bytes = ReadFile("tape.cdt");
        const auto image = testsupport::ReadTzx({bytes.begin(), bytes.end()});
        ASSERT_GE(testsupport::LeadInMs(image), 2000) << ReadFile("report.txt");
    }

    std::string recording_;
};

TEST_P(CpcLoadTest, LoadsOnTheCpcsOwnFirmware) {
    const LoadCase& c = GetParam();
    const cpctest::Cpc cpc = cpctest::FindCpc();
    if (!cpc.missing.empty()) GTEST_SKIP() << "No emulated CPC: " << cpc.missing << ".";
    if (!c.sox.empty() && !testsupport::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";

    std::vector<CpcFile> files;
    double seconds = 0;
    if (c.kind == Kind::sample) {
        ASSERT_EQ(testsupport::RunProgram(MAKE_SAMPLE_PROGRAM, {"."}), 0);
        recording_ = "sample.voc";
        files = {tapesynth::Sample()};
        seconds = 60;
    } else {
        files = c.kind == Kind::run_basic ? std::vector<CpcFile>{Program(c)}
                                          : Binaries(c.files, c.size);
        seconds = Record(c, files);
    }
    ASSERT_NO_FATAL_FAILURE(Convert());
    const std::string report = ReadFile("report.txt");

    std::string command = c.kind == Kind::load_binaries ? "MEMORY &3FFF:LOAD\"\"" : "RUN\"";
    // The files after the first load without the prompt, as a loader's do.
    for (int n = 1; n < c.files; ++n) command += ":LOAD\"!\"";
    // The lead-in the image adds, the firmware's time around the tape, and room.
    // The sample's screen is also saved as the README's picture is.
    const std::string picture = c.kind == Kind::sample ? "screen.png" : "";
    const cpctest::Loaded loaded = LoadOnCpc(cpc, "tape.cdt", command, seconds + 30, picture);
    ASSERT_EQ(loaded.ram.size(), 0x10000u)
        << "MAME ended with " << loaded.status << ":\n" << ReadFile("mame.txt") << report;

    if (c.kind == Kind::load_binaries) {
        for (const CpcFile& file : files) {
            EXPECT_TRUE(InMemory(loaded.ram, file))
                << file.name << " is not in memory as recorded; " << loaded.machine << report;
        }
        return;
    }
    // BASIC keeps the program as it was saved, at its load address.
    const CpcFile& program = files.front();
    EXPECT_TRUE(InMemory(loaded.ram, program))
        << "the program is not in memory as recorded; " << loaded.machine << report;
    const auto rows = cpctest::ScreenRows(loaded.ram, cpctest::ReadAll(cpc.rom));
    std::string screen;
    for (const auto& row : rows) screen += row + "\n";
    if (c.kind == Kind::sample) {
        EXPECT_EQ(ReadFile(picture).substr(0, 8), "\x89PNG\r\n\x1A\n") << "no picture of the screen";
        EXPECT_EQ(rows[0], tapesynth::kSampleGreeting) << screen << loaded.machine;
        EXPECT_EQ(rows[1], tapesynth::kSampleSecondLine) << screen;
    } else {
        EXPECT_EQ(rows[0], Greeting(c)) << screen << loaded.machine;
    }
    EXPECT_EQ(rows[c.kind == Kind::sample ? 2 : 1], "Ready") << screen;
}

INSTANTIATE_TEST_SUITE_P(
    Clean, CpcLoadTest,
    ::testing::Values(
        LoadCase{.name = "TheSample", .kind = Kind::sample},
        LoadCase{.name = "Basic1000", .baud = 1000, .kind = Kind::run_basic},
        LoadCase{.name = "Basic2000Stereo16", .baud = 2000, .bits = 16, .channels = 2,
                 .kind = Kind::run_basic},
        LoadCase{.name = "Basic2500", .baud = 2500, .bits = 16, .kind = Kind::run_basic},
        LoadCase{.name = "Basic3000Stereo", .baud = 3000, .channels = 2, .kind = Kind::run_basic},
        LoadCase{.name = "Binary1000", .baud = 1000},
        LoadCase{.name = "Binary2000", .baud = 2000},
        LoadCase{.name = "Binary2000Mono16", .baud = 2000, .bits = 16},
        LoadCase{.name = "Binary2500Stereo", .baud = 2500, .channels = 2},
        LoadCase{.name = "Binary3000Stereo16", .baud = 3000, .bits = 16, .channels = 2},
        // Several files, of one block and of two.
        LoadCase{.name = "ThreeBinaries1000", .baud = 1000, .files = 3, .size = 1024},
        LoadCase{.name = "ThreeBinaries2000Stereo16", .baud = 2000, .bits = 16, .channels = 2,
                 .files = 3, .size = 2500},
        LoadCase{.name = "FourBinaries3000", .baud = 3000, .files = 4, .size = 2100},
        // As the issue found it: 2000 baud, 5 % slow, band-limited at 22 kHz.
        LoadCase{.name = "Slow2000At22kHz", .baud = 2000,
                 .options = [](tapesynth::RenderOptions& o) {
                     o.rate = 22050;
                     o.speed = 0.95;
                     o.bandwidth = 5000;
                 }}),
    [](const auto& info) { return info.param.name; });

// The faults of the recovery tests, which the converter mends: each image
// must load as a clean one does. Records: 0 the header, 1 the data.
INSTANTIATE_TEST_SUITE_P(
    Damaged, CpcLoadTest,
    ::testing::Values(
        LoadCase{.name = "ClickLateInTheHeaderLeader", .bits = 16, .hooks = Clicks(0, {3100})},
        LoadCase{.name = "ThreeClicksLateInTheDataLeader", .baud = 2000, .bits = 16,
                 .hooks = Clicks(1, {3000, 3301, 3702})},
        LoadCase{.name = "ShiftedHalvesAt1000", .bits = 16, .hooks = ShiftedHalves(400)},
        LoadCase{.name = "ShiftedHalvesAt2000", .baud = 2000, .bits = 16,
                 .hooks = ShiftedHalves(200)},
        LoadCase{.name = "Hum", .bits = 16, .fault = Hum(0.58)},
        LoadCase{.name = "Spike", .bits = 16,
                 .options = [](tapesynth::RenderOptions& o) { o.amplitude = 0.25; },
                 .fault = Spike(208)},
        LoadCase{.name = "QuietSixteenBit", .baud = 2000, .bits = 16,
                 .options = [](tapesynth::RenderOptions& o) {
                     o.amplitude = 0.003;
                     o.noise = 0.0001;
                 }},
        LoadCase{.name = "DelayedRightChannel", .baud = 2000, .bits = 16, .channels = 2,
                 .fault = Delayed(0.00017)},
        LoadCase{.name = "InvertedRightChannel", .bits = 8, .channels = 2, .fault = kInvertedRight},
        LoadCase{.name = "PhaseShift", .bits = 16, .sox = {"allpass", "1200", "0.7q"}},
        LoadCase{.name = "StrongNoise", .bits = 16,
                 .options = [](tapesynth::RenderOptions& o) {
                     o.noise = o.amplitude / std::pow(10, 0.5);
                 }},
        LoadCase{.name = "StrongPhaseShiftInABandCut", .bits = 16,
                 .sox = {"allpass", "1200", "0.7q", "allpass", "1200", "0.7q", "sinc", "500-5000"}},
        LoadCase{.name = "SpeedJumpNeedsAWiderTolerance", .bits = 16,
                 .hooks = SlowStretch(600, 40, 1.25)},
        LoadCase{.name = "WhistleNeedsABandPass", .bits = 16, .fault = Whistle(600, 9000, 2)},
        LoadCase{.name = "FadeNeedsALowerHysteresis", .bits = 16, .fault = Dropout(600, 0.03, 0.2)},
        LoadCase{.name = "NoiseBurstNeedsAHigherHysteresis", .bits = 16,
                 .fault = NoiseBurst(600, 0.5)},
        LoadCase{.name = "EachChannelLosesADifferentSegment", .bits = 16, .channels = 2,
                 .fault = EachChannelLoses(0.005)}),
    [](const auto& info) { return info.param.name; });

}  // namespace
