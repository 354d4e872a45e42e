// The window of recent frames keeps large pieces in the buffers the reader
// read them into, and copies the rest: however far the reading has gone
// on, it gives back the recording's own samples for what it promised to
// hold, and says so when asked for what it no longer holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "converter/VocBytes.h"
#include "support/ChildProcess.h"
#include "support/HostTools.h"
#include "support/TempWorkDir.h"
#include "voc2tzx/input/Pcm.h"
#include "voc2tzx/input/SampleSource.h"
#include "voc2tzx/recover/SampleWindow.h"

namespace {

using testsupport::HaveTool;
using testsupport::ToolPath;

constexpr double kRate = 8000;

// Bytes that differ from piece to piece and within one.
std::vector<std::uint8_t> Sound(std::size_t bytes) {
    std::vector<std::uint8_t> sound(bytes);
    std::uint32_t x = 12345;
    for (auto& b : sound) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 23);
    }
    return sound;
}

void WriteBytes(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary);
    out << bytes;
}

struct WindowCase {
    std::string name;
    voc2tzx::PcmFormat format;
    std::size_t bytes;
    // What the window promises to hold: more than the last two pieces, so
    // that a buffer the reader took back too soon shows.
    double seconds;
    // Writes `sound` as the file `name`; false where the tool is missing.
    std::function<bool(const std::vector<std::uint8_t>& sound, const std::string& name)> write;
    bool keep_buffers;
};

// Creative's tools: a type 1 block, then type 2 blocks of 64 KB.
bool WriteContinuedVoc(const std::vector<std::uint8_t>& sound, const std::string& name) {
    constexpr std::size_t kBlock = 65536;
    testsupport::VocBytes voc;
    voc.Sound8({sound.begin(), sound.begin() + kBlock}, 256 - 1000000 / static_cast<unsigned>(kRate));
    for (std::size_t at = kBlock; at < sound.size(); at += kBlock) {
        const auto from = sound.begin() + static_cast<std::ptrdiff_t>(at);
        voc.Block(2, {from, from + static_cast<std::ptrdiff_t>(std::min(kBlock, sound.size() - at))});
    }
    WriteBytes(name, voc.Terminator().str());
    return true;
}

// sox from raw samples, as it writes a VOC or WAV file.
std::function<bool(const std::vector<std::uint8_t>&, const std::string&)> BySox(const voc2tzx::PcmFormat& f) {
    return [f](const std::vector<std::uint8_t>& sound, const std::string& name) {
        if (!HaveTool("sox")) return false;
        WriteBytes("sound.raw", std::string(sound.begin(), sound.end()));
        return testsupport::RunProgram(ToolPath("sox"),
                                       {"-t", "raw", "-r", "8000", "-e", f.bits == 8 ? "unsigned" : "signed",
                                        "-b", std::to_string(f.bits), "-c", std::to_string(f.channels),
                                        "sound.raw", name}) == 0;
    };
}

class SampleWindowTest : public testsupport::TempWorkDir, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(SampleWindowTest, GivesTheRecordingsOwnSamplesForWhatItHolds) {
    const WindowCase& c = GetParam();
    const std::vector<std::uint8_t> sound = Sound(c.bytes);
    const std::string name = c.name + (c.name.find("wav") != std::string::npos ? ".wav" : ".voc");
    if (!c.write(sound, name)) GTEST_SKIP() << "sox is not installed";
    const std::size_t frame = c.format.FrameBytes();

    auto source = voc2tzx::OpenRecording(name);
    voc2tzx::SampleWindow window(c.seconds);
    voc2tzx::PcmPiece piece;
    std::size_t frames = 0;
    int pieces = 0;
    std::vector<float> got, expected;
    while (source->NextPiece(piece)) {
        ASSERT_EQ(piece.format, c.format) << c.name;
        ASSERT_EQ(piece.rate, kRate) << c.name;
        window.Append(piece, static_cast<double>(frames) / kRate,
                      c.keep_buffers ? source->LastPieceBuffer() : nullptr);
        const std::size_t first = frames;
        frames += piece.frames;
        ++pieces;
        // All it promised: the seconds before this piece, and the piece.
        const auto promised = static_cast<std::size_t>(c.seconds * kRate);
        const std::size_t from = first > promised ? first - promised : 0;
        for (int reading = 0; reading < c.format.channels + (c.format.channels > 1 ? 1 : 0); ++reading) {
            double rate = 0, at = 0;
            // Times in the middle of a frame, so that rounding picks no other.
            ASSERT_TRUE(window.Copy((static_cast<double>(from) + 0.5) / kRate,
                                    (static_cast<double>(frames) - 0.5) / kRate, reading, got, rate, at))
                << c.name << ": piece " << pieces;
            voc2tzx::ReadingOf(sound.data() + from * frame, (frames - from) * frame, c.format, reading, expected);
            ASSERT_EQ(at, static_cast<double>(from) / kRate) << c.name;
            ASSERT_TRUE(got == expected) << c.name << ": piece " << pieces << ", reading " << reading << ": "
                                         << got.size() << " samples against " << expected.size();
        }
    }
    EXPECT_EQ(frames, c.bytes / frame) << c.name;
    EXPECT_GE(pieces, 4) << c.name;
    // The start is long gone.
    double rate = 0, at = 0;
    EXPECT_FALSE(window.Copy(0, 0.01, 0, got, rate, at)) << c.name;
}

const voc2tzx::PcmFormat kMono8{8, 1};
const voc2tzx::PcmFormat kStereo16{16, 2};
constexpr std::size_t kLong = 5 * 1024 * 1024 + 1000;  // pieces of a megabyte and a short one

INSTANTIATE_TEST_SUITE_P(
    Pieces, SampleWindowTest,
    ::testing::Values(WindowCase{"continued_voc_kept", kMono8, kLong, 200, WriteContinuedVoc, true},
                      WindowCase{"continued_voc_copied", kMono8, kLong, 200, WriteContinuedVoc, false},
                      WindowCase{"sox_voc_kept", kMono8, kLong, 200, BySox(kMono8), true},
                      WindowCase{"sox_wav_stereo_kept", kStereo16, kLong, 100, BySox(kStereo16), true},
                      WindowCase{"sox_wav_stereo_copied", kStereo16, kLong, 100, BySox(kStereo16), false}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

}  // namespace
