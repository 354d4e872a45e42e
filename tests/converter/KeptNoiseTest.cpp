// Between the records of a firmware tape there is only silence, hiss, hum
// and clicks: passed through the part finder, as the edge detector gives
// them, they must make no part, down to 10 dB from the signal to the noise.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "converter/TapeFaults.h"
#include "voc2tzx/decode/RecordDecoder.h"
#include "voc2tzx/keep/PartFinder.h"
#include "voc2tzx/signal/EdgeDetector.h"

namespace {

using tapefaults::Tape;

// The defaults describe a noiseless 16-bit tape at 44,100 Hz and 1,000 baud, so a case names just
// what it changes. Designated initialisers must follow the order of these fields.
struct NoiseCase {
    std::string name;
    double rate = 44100;
    int bits = 16;
    double snr_db = 0;  // 0: no noise
    double baud = 1000;
    double hum = 0;  // share of the signal
    bool clicks = false;
    bool steady_gaps = false;  // the gaps hold a level, as decks and tape2wav do
    int maxp = 20;
};

void PrintTo(const NoiseCase& c, std::ostream* os) { *os << c.name; }

// Samples as 8-bit values would hold them.
void Quantise(std::vector<float>& samples) {
    // Sample values move in steps of 1/128, and the clamp keeps the asymmetric 8-bit range: 1.0
    // would round to 128 but becomes 127/128.
    for (float& s : samples)
        s = static_cast<float>(std::clamp(std::round(s * 128.0), -128.0, 127.0) / 128.0);
}

// A burst of a few loud samples in the middle of each gap between blocks.
void Click(Tape& tape, const tapesynth::RenderOptions& o) {
    // Records are taken in pairs, and the click goes into the gap after the second of each. With
    // six records r is 1, then 3; the last record has no successor, so nothing follows it.
    for (std::size_t r = 1; r + 1 < tape.records.size(); r += 2) {
        const double at =
            tapefaults::SecondsAt(o, tape.records, r, tape.records[r].size()) + o.block_gap / 2;
        const auto first = static_cast<std::size_t>(at * o.rate);
        for (std::size_t i = 0; i < 3 && first + i < tape.left.size(); ++i) {
            tape.left[first + i] = i % 2 == 0 ? 0.9f : -0.9f;
        }
    }
}

class KeptNoiseTest : public ::testing::TestWithParam<NoiseCase> {};

// Renders two programs, adds the case's disturbances, decodes the result, then hands the part
// finder the pulses outside the decoded records, one stretch at a time.
TEST_P(KeptNoiseTest, NothingBetweenFirmwareRecordsIsKept) {
    const NoiseCase& c = GetParam();
    tapesynth::RenderOptions options;
    options.rate = c.rate;
    options.baud = c.baud;
    options.steady_lead_in = c.steady_gaps;
    // Decibels of amplitude: 10 dB gives noise of 0.316 of the signal, 20 dB a tenth. Without the
    // test, 0 dB would mean noise as strong as the signal.
    if (c.snr_db > 0) options.noise = options.amplitude / std::pow(10, c.snr_db / 20);
    Tape tape;
    {
        // The callback appends to tape.left, so the renderer's scope closes before the samples are
        // altered below.
        tapesynth::Renderer renderer(options, [&](const tapefaults::Samples& s) {
            tape.left.insert(tape.left.end(), s.begin(), s.end());
        });
        const std::vector<tapesynth::CpcFile> files = {tapesynth::SampleProgram("NOISE", 3000),
                                                       tapesynth::SampleProgram("MORE", 1000)};
        tapesynth::RenderFiles(files, renderer, options);
        renderer.Silence(1.0);
        // Listed in the order they were rendered, since Click places its bursts by record index
        // and the count is checked against this list.
        for (const auto& f : files) {
            for (auto& r : tapesynth::FirmwareRecords(f, options.trailer))
                tape.records.push_back(r);
        }
    }
    if (c.hum > 0) tapefaults::Hum(c.hum)(tape, options);
    if (c.clicks) Click(tape, options);
    // Rounding comes last so that it acts on the sum of signal, hum and clicks.
    if (c.bits == 8) Quantise(tape.left);

    const voc2tzx::DecodeSettings settings;
    voc2tzx::EdgeDetector edges(settings.diff);
    edges.Feed(tape.left, c.rate);
    edges.Finish();
    std::vector<voc2tzx::Record> records;
    voc2tzx::RecordDecoder decoder(settings,
                                   [&](voc2tzx::StreamItem&& r) { records.push_back(*voc2tzx::RecordOf(r)); });
    const std::vector<voc2tzx::Pulse> pulses = edges.Pulses();
    decoder.Add(pulses);
    decoder.Finish(edges.Now());
    // The gaps are bounded by the decoded records, so a missed one would leave its pulses in a gap
    // to be judged as noise.
    ASSERT_EQ(records.size(), tape.records.size());

    // Each stretch from one record's end to the next one's start.
    std::size_t i = 0;
    // One stretch more than there are records: the lead-in before the first and the tail after the
    // last. The index i carries on from stretch to stretch, which relies on pulses being in time
    // order.
    for (std::size_t r = 0; r <= records.size(); ++r) {
        const double from = r == 0 ? 0 : records[r - 1].end;
        const double to = r < records.size() ? records[r].start : edges.Now();
        std::vector<voc2tzx::Pulse> between;
        for (; i < pulses.size() && pulses[i].start < to; ++i) {
            if (pulses[i].start >= from) between.push_back(pulses[i]);
        }
        // Decoding above used the default settings, so maxp varies the part finder alone.
        voc2tzx::DecodeSettings keeping;
        keeping.maxp = c.maxp;
        const auto parts = voc2tzx::FindParts(between, to, keeping);
        EXPECT_TRUE(parts.empty())
            << "before record " << r << ": " << (parts.empty() ? "" : parts[0].what) << " at "
            << (parts.empty() ? 0 : parts[0].start) << " s";
        while (i < pulses.size() && r < records.size() && pulses[i].start < records[r].end) ++i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tapes, KeptNoiseTest,
    ::testing::Values(
        NoiseCase{.name = "Clean"}, NoiseCase{.name = "Hiss10dB", .snr_db = 10},
        NoiseCase{.name = "Hiss10dB8Bit22050", .rate = 22050, .bits = 8, .snr_db = 10},
        NoiseCase{.name = "Hiss10dB48000At2000", .rate = 48000, .snr_db = 10, .baud = 2000},
        NoiseCase{.name = "Hiss20dB8Bit", .bits = 8, .snr_db = 20},
        NoiseCase{.name = "HumAndHiss", .snr_db = 15, .hum = 0.2},
        NoiseCase{.name = "Hum", .hum = 0.3},
        NoiseCase{.name = "ClicksInHiss", .snr_db = 12, .clicks = true},
        NoiseCase{.name = "ClicksInSilence", .clicks = true, .steady_gaps = true},
        NoiseCase{.name = "Hiss10dBAtMaxp33", .snr_db = 10, .maxp = 33},
        NoiseCase{.name = "Hiss10dBAtMaxp100", .snr_db = 10, .maxp = 100}),
    [](const auto& info) { return info.param.name; });

}  // namespace
