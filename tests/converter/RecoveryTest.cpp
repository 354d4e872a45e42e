// Degraded tapes from the synthesiser, converted by the real program: each
// must give the records it still holds, and nothing false. Every record in
// the image is either one that was recorded, byte for byte, or one the
// report calls damaged.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "converter/ConverterFixture.h"
#include "converter/TapeFaults.h"
#include "support/HostTools.h"

namespace {

using namespace tapefaults;

constexpr double kRate = 44100;
// The distance from the start of one segment to the next within a record. SegmentOf relies on it,
// and on a single byte ahead of the first segment.
constexpr std::size_t kSegmentOnTape = 258;

// The test renders the result of one call and compares the image with that of another, so each
// call must give the same program. Its 2048 bytes make the data record's segments 1 to 8 that the
// cases name.
tapesynth::CpcFile File() { return tapesynth::SampleProgram("RECOVER", 2048); }

// What the image must hold of one recorded record. `record` is an index into the list from
// FirmwareRecords, 0 for the header and 1 for the data record; segments count from 1, as they do
// in the report.
struct Expect {
    std::size_t record;
    std::vector<int> good_segments;  // empty: the record is whole
};

// One tape and its damage, applied in this order: `options` before rendering, `hooks` while the
// pulses are made, `fault` on the finished samples, `sox` on the written WAV file. A null or empty
// step is skipped. The table names members in the order declared here, as C++20 demands of
// designated initialisers, so moving a member breaks the entries.
struct RecoveryCase {
    std::string name;
    std::function<void(tapesynth::RenderOptions&)> options = nullptr;
    Hooks hooks = nullptr;
    Fault fault = nullptr;
    std::vector<std::string> sox = {};  // effects applied by sox to the WAV
    int bits = 16;
    std::vector<Expect> gives;
    std::vector<std::string> says = {};
};

// gtest would otherwise print a failing case as raw bytes.
void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

class RecoveryTest : public testsupport::ConverterFixture,
                     public ::testing::WithParamInterface<RecoveryCase> {};

// Segment 3, for example, starts at 1 + 258 * 2 = 517 and ends before 775. `segment` must be at
// least 1. A record that ends inside the segment gives an empty result, not a short one.
Bytes SegmentOf(const Bytes& record, int segment) {
    const std::size_t from = 1 + kSegmentOnTape * static_cast<std::size_t>(segment - 1);
    if (from + kSegmentOnTape > record.size()) return {};
    return Bytes(record.begin() + static_cast<std::ptrdiff_t>(from),
                 record.begin() + static_cast<std::ptrdiff_t>(from + kSegmentOnTape));
}

TEST_P(RecoveryTest, GivesWhatTheTapeStillHoldsAndNothingFalse) {
    const RecoveryCase& c = GetParam();
    if (!c.sox.empty() && !testsupport::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    tapesynth::RenderOptions options;
    options.rate = kRate;
    options.noise = 0.01;
    // This comes after the defaults, so that a case can override the rate and the noise too, and
    // before the renderer, which is made from the options.
    if (c.options) c.options(options);
    Tape tape;
    {
        // Rendering fills the left channel only; a fault that wants stereo fills the right one
        // itself. The inner scope ends the renderer, and its reference to `tape`, before the
        // samples are used.
        tapesynth::Renderer renderer(options, [&](const Samples& s) {
            tape.left.insert(tape.left.end(), s.begin(), s.end());
        });
        tapesynth::RenderFiles({File()}, renderer, options, c.hooks);
    }
    // Set before the fault runs, so that a fault can look up the records. The trailer is taken
    // from the options because a case may have changed it.
    tape.records = tapesynth::FirmwareRecords(File(), options.trailer);
    if (c.fault) c.fault(tape, options);
    WriteWav("in.wav", tape, options.rate, c.bits);
    if (!c.sox.empty()) {
        // Repeatable: sox dithers with a random seed otherwise.
        std::vector<std::string> words = {"-R", "in.wav", "filtered.wav"};
        // sox takes its effects after the output file's name, so they go at the end of the list.
        words.insert(words.end(), c.sox.begin(), c.sox.end());
        ASSERT_EQ(testsupport::RunProgram(testsupport::ToolPath("sox"), words), 0);
        // The filtered file replaces the input, so that the conversion below is the same with and
        // without sox.
        std::filesystem::rename("filtered.wav", "in.wav");
    }

    // The exit status is not judged here, as a case may expect a damaged record; the report and
    // the image decide.
    Convert({"in.wav", "out.cdt"});
    const std::string report = ReadFile("report.txt");
    for (const auto& piece : c.says) EXPECT_TRUE(Holds(report, piece)) << piece << "\n" << report;
    for (const auto& line : ReportLines()) EXPECT_LE(line.size(), voc2tzx::kReportLineChars) << line;
    const auto recorded = tapesynth::FirmwareRecords(File(), options.trailer);
    // Stays empty if the converter wrote no image. The checks below then still run, and each
    // record in `gives` fails as missing.
    std::vector<Bytes> image;
    if (Exists("out.cdt")) {
        const auto tzx = Image("out.cdt");
        ASSERT_TRUE(tzx.error.empty()) << tzx.error;
        image = RecordData(tzx);
    }
    // Nothing false: whatever is not a recorded record is reported damaged.
    std::size_t exact = 0;
    // Each record in the image counts by itself, so a file played three times may give the same
    // record three times.
    for (const auto& r : image) exact += std::find(recorded.begin(), recorded.end(), r) != recorded.end();
    std::size_t damaged = 0;
    for (std::size_t at = report.find("DAMAGED"); at != std::string::npos; at = report.find("DAMAGED", at + 1)) {
        ++damaged;
    }
    // In the Dropout case the header is exact and the data record damaged: 2 records = 1 + 1. A
    // wrong record that the report passes as good makes the image larger than the sum, and a whole
    // record called damaged makes it smaller.
    EXPECT_EQ(image.size(), exact + damaged) << report;
    for (const Expect& e : c.gives) {
        if (e.good_segments.empty()) {
            EXPECT_NE(std::find(image.begin(), image.end(), recorded[e.record]), image.end())
                << "record " << e.record << " is missing\n" << report;
            continue;
        }
        // A damaged record whose good segments are the recorded ones, in their places.
        const bool kept = std::any_of(image.begin(), image.end(), [&](const Bytes& r) {
            // A whole record does not count here: a case that lists good segments expects the
            // others to be lost. The first byte must agree, so that a header cannot stand in for a
            // data record.
            if (r == recorded[e.record] || r.empty() || r[0] != recorded[e.record][0]) return false;
            return std::all_of(e.good_segments.begin(), e.good_segments.end(), [&](int s) {
                // Without the check for empty, a segment number beyond the end of both records
                // would match as two empty results.
                return !SegmentOf(r, s).empty() && SegmentOf(r, s) == SegmentOf(recorded[e.record], s);
            });
        });
        EXPECT_TRUE(kept) << "record " << e.record << " lost its good segments\n" << report;
    }
}

const std::vector<Expect> kBoth = {{0, {}}, {1, {}}};

INSTANTIATE_TEST_SUITE_P(
    Table, RecoveryTest,
    ::testing::Values(
        RecoveryCase{.name = "ClickLateInTheHeaderLeader", .hooks = Clicks(0, {3100}), .gives = kBoth},
        RecoveryCase{.name = "ThreeClicksLateInTheDataLeader", .hooks = Clicks(1, {3000, 3301, 3702}),
                     .gives = kBoth},
        RecoveryCase{.name = "ShiftedHalvesAt1000", .hooks = ShiftedHalves(400), .gives = kBoth},
        RecoveryCase{.name = "ShiftedHalvesAt2000",
                     .options = [](tapesynth::RenderOptions& o) { o.baud = 2000; },
                     .hooks = ShiftedHalves(200), .gives = kBoth},
        RecoveryCase{.name = "Hum", .fault = Hum(0.58), .gives = kBoth},
        RecoveryCase{.name = "Spike",
                     .options = [](tapesynth::RenderOptions& o) { o.amplitude = 0.25; },
                     .fault = Spike(208), .gives = kBoth},
        RecoveryCase{.name = "Dropout", .fault = Dropout(600, 0.002, 0.1),
                     .gives = {{0, {}}, {1, {1, 2, 4, 5, 6, 7, 8}}},
                     .says = {"segments with a good CRC: 1-2, 4-8"}},
        RecoveryCase{.name = "QuietSixteenBit",
                     .options = [](tapesynth::RenderOptions& o) { o.amplitude = 0.003; o.noise = 0.0001; },
                     .gives = kBoth},
        RecoveryCase{.name = "DelayedRightChannel",
                     .options = [](tapesynth::RenderOptions& o) { o.baud = 2000; },
                     .fault = Delayed(0.00017), .gives = kBoth},
        RecoveryCase{.name = "InvertedRightChannel", .fault = kInvertedRight, .gives = kBoth},
        RecoveryCase{.name = "PhaseShift", .sox = {"allpass", "1200", "0.7q"}, .gives = kBoth},
        // Strong noise: 10 dB from the signal's peak to the noise's deviation.
        RecoveryCase{.name = "StrongNoise",
                     .options = [](tapesynth::RenderOptions& o) { o.noise = o.amplitude / std::pow(10, 0.5); },
                     .gives = kBoth, .says = {"recovered, read again with a higher hysteresis"}},
        // Its bits lie far from their lengths, but on their side of the threshold.
        RecoveryCase{.name = "StrongPhaseShiftInABandCut",
                     .sox = {"allpass", "1200", "0.7q", "allpass", "1200", "0.7q", "sinc", "500-5000"},
                     .gives = kBoth,
                     .says = {"  1      0.50 s  header "}},
        // Each of these only a second reading recovers.
        RecoveryCase{.name = "SpeedJumpNeedsAWiderTolerance", .hooks = SlowStretch(600, 40, 1.25),
                     .gives = kBoth, .says = {"segments 3-8 recovered, read again with a wider tolerance"}},
        // 8-bit samples come in pieces of 24 s: the data record ends early in
        // the second, whose end is more than the window's 40 s after its start.
        RecoveryCase{.name = "SpeedJumpInLargePieces",
                     .options = [](tapesynth::RenderOptions& o) { o.lead_in = 5; },
                     .hooks = SlowStretch(600, 40, 1.25),
                     .fault = [](Tape& t, const tapesynth::RenderOptions& o) {
                         t.left.resize(t.left.size() + static_cast<std::size_t>(30 * o.rate));
                     },
                     .bits = 8,
                     .gives = kBoth, .says = {"segments 3-8 recovered, read again with a wider tolerance"}},
        RecoveryCase{.name = "WhistleNeedsABandPass", .fault = Whistle(600, 9000, 2), .gives = kBoth,
                     .says = {"segments 3-8 recovered, read again with a band-pass"}},
        RecoveryCase{.name = "FadeNeedsALowerHysteresis", .fault = Dropout(600, 0.03, 0.2),
                     .gives = kBoth, .says = {"segment 3 recovered, read again with a lower hysteresis"}},
        RecoveryCase{.name = "NoiseBurstNeedsAHigherHysteresis", .fault = NoiseBurst(600, 0.5),
                     .gives = kBoth, .says = {"segment 3 recovered, read again with a higher hysteresis"}},
        // Stereo in pieces of 6 s, the file played three times: each fade
        // is read again while the window still holds it, long before the
        // recording ends.
        RecoveryCase{.name = "StereoFadesLongBeforeTheEnd",
                     .fault = [](Tape& t, const tapesynth::RenderOptions& o) {
                         Dropout(600, 0.03, 0.2)(t, o);
                         const Samples once = t.left;
                         for (int again = 0; again < 2; ++again) t.left.insert(t.left.end(), once.begin(), once.end());
                         t.right = t.left;
                     },
                     .gives = kBoth, .says = {"segment 3 recovered, read again with a lower hysteresis"}},
        RecoveryCase{.name = "EachChannelLosesADifferentSegment", .fault = EachChannelLoses(0.005),
                     .gives = kBoth,
                     .says = {"from the left channel", "segment 2 recovered, taken from the right channel"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
