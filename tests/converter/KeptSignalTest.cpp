// Custom loaders' parts rendered as a deck plays them (band-limited, with
// noise, wow, at the usual rates) and found by the edge detector: the part
// finder must give each part, its blocks in place and its bytes whole.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "converter/KeptPulses.h"
#include "tools/tapesynth/TapeSynth.h"
#include "voc2tzx/keep/PartFinder.h"
#include "voc2tzx/signal/EdgeDetector.h"

namespace {

using keptpulses::Bytes;
using keptpulses::SomeBytes;
using Kind = voc2tzx::KeptBlock::Kind;

struct SignalCase {
    std::string name;
    double rate = 44100;
    int bits = 16;
    double snr_db = 0;  // 0: no noise
    double wow = 0;
    double bandwidth = 7000;
    // Every bit read right; else (at 10 dB) the parts are found and most
    // of their bits are read as data.
    bool whole = true;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

const Bytes kFirst = SomeBytes(300, 11);
const Bytes kSecond = SomeBytes(200, 12);
const Bytes kThird = SomeBytes(64, 13);

// What the tape holds: a turbo part at 2,000 baud, single pulses behind a
// tone and a sync, and a firmware-like record whose leader is too short.
void Render(tapesynth::Renderer& r) {
    r.Silence(0.5);
    const auto data = [&](const Bytes& bytes, double zero, double one, bool single) {
        for (std::size_t b = 0; b < 8 * bytes.size(); ++b) {
            const double length = (bytes[b / 8] & (0x80 >> (b % 8))) ? one : zero;
            r.Pulse(length);
            if (!single) r.Pulse(length);
        }
    };
    for (int i = 0; i < 800; ++i) r.Pulse(1167);
    r.Pulse(500);
    r.Pulse(700);
    data(kFirst, 583, 1167, false);
    r.Silence(0.6);
    for (int i = 0; i < 300; ++i) r.Pulse(1400);
    r.Pulse(2800);
    data(kSecond, 700, 1400, true);
    r.Silence(0.6);
    for (int i = 0; i < 640; ++i) r.Pulse(2333);
    r.Pulse(1167);
    r.Pulse(1167);
    data(kThird, 1167, 2333, false);
    r.Silence(0.6);
}

std::vector<float> Samples(const SignalCase& c,
                           const std::function<void(tapesynth::Renderer&)>& render = Render) {
    tapesynth::RenderOptions options;
    options.rate = c.rate;
    options.wow = c.wow;
    options.bandwidth = c.bandwidth;
    if (c.snr_db > 0) options.noise = options.amplitude / std::pow(10, c.snr_db / 20);
    std::vector<float> samples;
    {
        tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) {
            samples.insert(samples.end(), s.begin(), s.end());
        });
        render(renderer);
        renderer.Flush();
    }
    if (c.bits == 8) {
        for (float& s : samples)
            s = static_cast<float>(std::clamp(std::round(s * 128.0), -128.0, 127.0) / 128.0);
    }
    return samples;
}

class KeptSignalTest : public ::testing::TestWithParam<SignalCase> {};

// The bits of a data block.
std::vector<bool> BitsOf(const voc2tzx::KeptBlock& b) {
    std::vector<bool> bits;
    const std::size_t count =
        b.bytes.empty() ? 0 : 8 * (b.bytes.size() - 1) + static_cast<std::size_t>(b.used_bits);
    for (std::size_t i = 0; i < count; ++i)
        bits.push_back((b.bytes[i / 8] & (0x80 >> (i % 8))) != 0);
    return bits;
}

std::vector<voc2tzx::KeptPart> PartsOf(const std::vector<float>& samples, double rate) {
    voc2tzx::EdgeDetector edges(voc2tzx::DecodeSettings{}.diff);
    edges.Feed(samples, rate);
    edges.Finish();
    return voc2tzx::FindParts(edges.Pulses(), edges.Now(), voc2tzx::DecodeSettings{});
}

TEST_P(KeptSignalTest, EachPartIsFound) {
    const SignalCase& c = GetParam();
    const auto parts = PartsOf(Samples(c), c.rate);
    ASSERT_EQ(parts.size(), 3u);
    const Bytes* sources[] = {&kFirst, &kSecond, &kThird};
    const int tones[] = {800, 300, 640};
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const std::string& what = parts[p].what;
        const auto& blocks = parts[p].blocks;
        std::size_t data_blocks = 0, bits = 0, tone = 0;
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            const auto& b = blocks[k];
            if (b.kind == Kind::tone) tone = std::max(tone, static_cast<std::size_t>(b.count));
            if (b.kind != Kind::data) continue;
            ++data_blocks;
            bits += BitsOf(b).size();
            if (!c.whole) continue;
            // A tone, its sync and the data, whose last pulse may be heard as
            // the silence after it.
            EXPECT_TRUE(k >= 2 && blocks[k - 1].kind == Kind::pulses &&
                        blocks[k - 2].kind == Kind::tone)
                << what;
            voc2tzx::KeptBlock source;
            source.bytes = *sources[p];
            const std::vector<bool> want = BitsOf(source), got = BitsOf(b);
            ASSERT_GE(got.size() + 1, want.size()) << what;
            EXPECT_TRUE(std::equal(want.begin(),
                                   want.begin() + static_cast<std::ptrdiff_t>(want.size() - 1),
                                   got.begin()))
                << what;
        }
        if (c.whole) {
            EXPECT_EQ(data_blocks, 1u) << what;
            EXPECT_NEAR(static_cast<double>(tone), tones[p], 2) << what;
        } else {
            EXPECT_GE(static_cast<double>(tone), 0.5 * tones[p]) << what;
            EXPECT_GE(static_cast<double>(bits), 0.9 * 8 * static_cast<double>(sources[p]->size()))
                << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tapes, KeptSignalTest,
    ::testing::Values(
        SignalCase{.name = "Clean"},
        SignalCase{.name = "Noise20dB8Bit22050", .rate = 22050, .bits = 8, .snr_db = 20},
        SignalCase{.name = "Noise15dBWow48000", .rate = 48000, .snr_db = 15, .wow = 0.01},
        SignalCase{.name = "Noise10dB", .snr_db = 10, .whole = false},
        SignalCase{.name = "NarrowBand", .snr_db = 20, .bandwidth = 3500}),
    [](const auto& info) { return info.param.name; });

// Fast loaders at low rates, where a pulse lasts a few whole samples: a
// tone of 780 T-states (4.9 samples at 22,050 Hz, played as 4, 5 or 6),
// and full cycles of 324 T-states whose halves play as 2 and 3 samples. Each part
// must be its tone, its syncs and its data, every pulse timed within 10 %
// of the source's, as an emulator's loader needs.
struct FastPart {
    double tone = 0;
    int count = 0;
    double sync[2] = {0, 0};
    double zero = 0;  // a one is twice as long
    bool single = false;
};

// The third's pulses of 650 T-states play as 4 or 5 samples at 22,050 Hz.
const FastPart kFastParts[] = {{780, 2000, {390, 390}, 389},
                               {1200, 1500, {400, 450}, 324},
                               {1100, 1000, {2200, 2200}, 650, true}};
const Bytes kFast = SomeBytes(400, 14);

// A tape image played as tape2wav plays it: the level switches at the
// first sample past each pulse's end, so a pulse lasts whole samples.
class SquareWave {
  public:
    explicit SquareWave(double rate) : rate_(rate) {}
    void Pulse(double t_states) {
        end_ += t_states / voc2tzx::kTStatesPerSecond;
        while (static_cast<double>(samples_.size()) < end_ * rate_) samples_.push_back(level_);
        level_ = -level_;
    }
    void Silence(double seconds) {
        end_ += seconds;
        while (static_cast<double>(samples_.size()) < end_ * rate_) samples_.push_back(0);
    }
    std::vector<float>& samples() { return samples_; }

  private:
    double rate_, end_ = 0;
    float level_ = 0.7F;
    std::vector<float> samples_;
};

std::vector<float> FastSamples(const SignalCase& c) {
    SquareWave wave(c.rate);
    wave.Silence(0.5);
    for (const FastPart& part : kFastParts) {
        for (int i = 0; i < part.count; ++i) wave.Pulse(part.tone);
        wave.Pulse(part.sync[0]);
        wave.Pulse(part.sync[1]);
        for (std::size_t b = 0; b < 8 * kFast.size(); ++b) {
            const double length = (kFast[b / 8] & (0x80 >> (b % 8))) ? 2 * part.zero : part.zero;
            wave.Pulse(length);
            if (!part.single) wave.Pulse(length);
        }
        wave.Silence(0.6);
    }
    std::vector<float>& samples = wave.samples();
    std::mt19937 random(5);
    std::normal_distribution<float> noise(
        0, c.snr_db > 0 ? 0.7F / std::pow(10.0F, c.snr_db / 20.0F) : 0);
    for (float& v : samples) {
        if (c.snr_db > 0) v += noise(random);
        if (c.bits == 8) v = std::clamp(std::round(v * 128.0F), -128.0F, 127.0F) / 128.0F;
    }
    return samples;
}

class KeptFastTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(KeptFastTest, ToneSyncsAndDataAreTimedAsTheSource) {
    const SignalCase& c = GetParam();
    const auto parts = PartsOf(FastSamples(c), c.rate);
    ASSERT_EQ(parts.size(), std::size(kFastParts));
    const auto near = [](double got, double want) { return std::fabs(got - want) <= 0.1 * want; };
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const FastPart& want = kFastParts[p];
        const auto& blocks = parts[p].blocks;
        const std::string& what = parts[p].what;
        // On a clean signal nothing comes before the tone: its first
        // pulses, off while the signal settles, are the tone's. Hiss just
        // before it or after the data may be kept as a few loose pulses.
        std::size_t k = 0, after = 0;
        const auto loose = [&](const voc2tzx::KeptBlock& b) {
            return c.snr_db > 0 && b.kind == Kind::pulses && b.pulses.size() <= 16;
        };
        if (!blocks.empty() && loose(blocks.front())) k = 1;
        if (blocks.size() > k + 3 && loose(blocks.back())) after = 1;
        ASSERT_EQ(blocks.size(), k + 3 + after) << what;
        const voc2tzx::KeptBlock& tone = blocks[k];
        const voc2tzx::KeptBlock& sync = blocks[k + 1];
        const voc2tzx::KeptBlock& data = blocks[k + 2];
        ASSERT_EQ(tone.kind, Kind::tone) << what;
        EXPECT_NEAR(tone.count, want.count, 2) << what;
        EXPECT_TRUE(near(tone.pulse, want.tone)) << what << ": " << tone.pulse;
        ASSERT_EQ(sync.kind, Kind::pulses) << what;
        // Single pulses are read by a threshold once both lengths are
        // known: the first few may stay as measured pulses, which play the
        // same, within 10 %.
        ASSERT_GE(sync.pulses.size(), 2u) << what;
        const std::size_t early = sync.pulses.size() - 2;
        EXPECT_LE(early, want.single ? 8u : 0u) << what;
        for (std::size_t e = 0; e < early; ++e) {
            const double length = (kFast[e / 8] & (0x80 >> (e % 8))) ? 2 * want.zero : want.zero;
            EXPECT_TRUE(near(sync.pulses[2 + e], length)) << what << ": " << sync.pulses[2 + e];
        }
        ASSERT_EQ(data.kind, Kind::data) << what;
        EXPECT_EQ(data.single_pulse, want.single) << what;
        EXPECT_TRUE(near(data.zero, want.zero) && near(data.one, 2 * want.zero))
            << what << ": " << data.zero << " " << data.one;
        // The last bit's second half is heard as the silence after it.
        const std::vector<bool> got = BitsOf(data);
        voc2tzx::KeptBlock source;
        source.bytes = kFast;
        const std::vector<bool> all = BitsOf(source);
        ASSERT_GE(got.size() + 1 + early, all.size()) << what;
        EXPECT_TRUE(std::equal(all.begin() + static_cast<std::ptrdiff_t>(early), all.end() - 1,
                               got.begin()))
            << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    LowRates, KeptFastTest,
    ::testing::Values(SignalCase{.name = "Clean8Bit22050", .rate = 22050, .bits = 8},
                      SignalCase{.name = "Clean16Bit22050", .rate = 22050},
                      SignalCase{
                          .name = "Noise30dB8Bit22050", .rate = 22050, .bits = 8, .snr_db = 30},
                      SignalCase{.name = "Clean8Bit32000", .rate = 32000, .bits = 8},
                      SignalCase{.name = "Noise20dB44100", .snr_db = 20},
                      SignalCase{.name = "Clean8Bit48000", .rate = 48000, .bits = 8}),
    [](const auto& info) { return info.param.name; });

}  // namespace
