// The edge detector scans stored samples (8-bit, 16-bit, the sum of two
// channels) in integers, and floats one by one as the reference: for every
// signal, cut into pieces anywhere, both give the very same pulses, to the
// last bit of each double; and so do the levels and the edges worked out
// apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "voc2tzx/pipeline/EdgeShares.h"
#include "voc2tzx/pipeline/HelperThreads.h"
#include "voc2tzx/signal/EdgeDetector.h"
#include "voc2tzx/signal/EdgesByLevels.h"
#include "voc2tzx/signal/LevelFinder.h"
#include "voc2tzx/input/Pcm.h"
#include "voc2tzx/signal/Readings.h"

namespace {

using voc2tzx::EdgeDetector;
using voc2tzx::EdgesByLevels;
using voc2tzx::LevelFinder;
using voc2tzx::SampleFeed;
using voc2tzx::Pulse;

struct Signal {
    std::string name;
    int bits;  // the values lie in this many bits
    std::vector<std::int32_t> (*make)(std::size_t n, std::mt19937& random);
};

// A tape-like square wave with noise and a low-pass, at `amplitude` of full scale.
std::vector<std::int32_t> Square(std::size_t n, std::mt19937& random, double amplitude, double full,
                                 double noise) {
    std::normal_distribution<double> gauss(0, noise);
    std::vector<std::int32_t> v(n);
    double y = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double half = (i / 600) % 2 == 0 ? 11 : 22;  // two bit lengths
        const double x = std::fmod(static_cast<double>(i), 2 * half) < half ? amplitude : -amplitude;
        y += (x - y) * 0.6;
        v[i] = static_cast<std::int32_t>(std::lround(std::clamp((y + gauss(random)) * full, -full, full - 1)));
    }
    return v;
}

// A wave whose every block of levels sums to nothing, so that its zero line
// stays on a whole value, with two samples on that line at each crossing:
// the crossing is after the second.
std::vector<std::int32_t> OnTheZeroLine(std::size_t n, std::int32_t amplitude) {
    std::vector<std::int32_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t phase = i % 16;
        v[i] = phase % 8 < 2 ? 0 : phase < 8 ? amplitude : -amplitude;
    }
    return v;
}

const Signal kSignals[] = {
    {"Tape8", 8, [](std::size_t n, std::mt19937& r) { return Square(n, r, 0.6, 128, 0.01); }},
    {"Tape16", 16, [](std::size_t n, std::mt19937& r) { return Square(n, r, 0.6, 32768, 0.01); }},
    // Every sample at the ends of the range: the thresholds fall outside it.
    {"Clipped8", 8, [](std::size_t n, std::mt19937& r) { return Square(n, r, 2.0, 128, 0); }},
    {"Clipped16", 16, [](std::size_t n, std::mt19937& r) { return Square(n, r, 2.0, 32768, 0); }},
    // A few steps of a 16-bit sample after a quiet lead-in: thresholds
    // between neighbouring values.
    {"Quiet16", 16,
     [](std::size_t n, std::mt19937& r) {
         auto v = Square(n, r, 0.0006, 32768, 0.00003);
         for (std::size_t i = 0; i < n / 4; ++i) v[i] = static_cast<std::int32_t>(i % 3) - 1;
         return v;
     }},
    {"OnTheZeroLine8", 8, [](std::size_t n, std::mt19937&) { return OnTheZeroLine(n, 40); }},
    {"OnTheZeroLine16", 16, [](std::size_t n, std::mt19937&) { return OnTheZeroLine(n, 9000); }},
    {"Noise16", 16,
     [](std::size_t n, std::mt19937& r) {
         std::uniform_int_distribution<std::int32_t> any(-32768, 32767);
         std::vector<std::int32_t> v(n);
         for (auto& x : v) x = any(r);
         return v;
     }},
    // Silence, a steady level, then the signal and a spike in it.
    {"StepsAndSpike8", 8,
     [](std::size_t n, std::mt19937& r) {
         auto v = Square(n, r, 0.4, 128, 0.005);
         for (std::size_t i = 0; i < n / 4; ++i) v[i] = i < n / 8 ? 0 : 70;
         v[n / 2] = 127;
         v[n / 2 + 1] = -128;
         return v;
     }},
};

void PrintTo(const Signal& s, std::ostream* os) { *os << s.name; }

using Feed = std::function<void(SampleFeed&, std::size_t, std::size_t)>;

// The pulses `edges` gives for the samples `feed` hands it in pieces of `cuts`.
template <typename Detector>
std::vector<Pulse> PulsesOf(Detector& edges, const std::vector<std::size_t>& cuts, const Feed& feed) {
    std::vector<Pulse> all;
    std::size_t at = 0;
    for (std::size_t size : cuts) {
        feed(edges, at, size);
        at += size;
        all.insert(all.end(), edges.Pulses().begin(), edges.Pulses().end());
        edges.Pulses().clear();
    }
    edges.Finish();
    all.insert(all.end(), edges.Pulses().begin(), edges.Pulses().end());
    return all;
}

std::vector<Pulse> PulsesOf(const std::vector<std::size_t>& cuts, const Feed& feed) {
    EdgeDetector edges(30);
    return PulsesOf(edges, cuts, feed);
}

void ExpectSame(const std::vector<Pulse>& reference, const std::vector<Pulse>& fast, const std::string& how) {
    ASSERT_EQ(reference.size(), fast.size()) << how;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        // Bit for bit: the same image depends on it.
        ASSERT_EQ(reference[i].length, fast[i].length) << how << ", pulse " << i;
        ASSERT_EQ(reference[i].start, fast[i].start) << how << ", pulse " << i;
    }
}

class ScanPathsTest : public ::testing::TestWithParam<Signal> {};

TEST_P(ScanPathsTest, StoredSamplesGiveThePulsesOfTheirFloats) {
    const Signal& s = GetParam();
    std::mt19937 random(7);
    constexpr std::size_t kSamples = 60000;
    const std::vector<std::int32_t> v = s.make(kSamples, random);
    const int scale = s.bits == 8 ? 128 : 32768;
    std::vector<float> floats(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) floats[i] = static_cast<float>(v[i]) * (1.0f / static_cast<float>(scale));
    // The other channel of a stereo pair: the same signal, later and inverted.
    std::vector<std::int32_t> other(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) other[i] = -v[(i + kSamples - 7) % kSamples] - 1;
    std::vector<float> mix(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        mix[i] = (static_cast<float>(v[i]) / static_cast<float>(scale) +
                  static_cast<float>(other[i]) / static_cast<float>(scale)) * 0.5f;
    }

    // Whole, and in pieces that cut blocks anywhere, down to one sample.
    std::vector<std::vector<std::size_t>> cutting = {{kSamples}};
    std::vector<std::size_t> cuts;
    std::uniform_int_distribution<std::size_t> size(1, 5000);
    for (std::size_t left = kSamples; left > 0;) {
        const std::size_t n = std::min(left, cuts.size() % 5 == 4 ? std::size_t{1} : size(random));
        cuts.push_back(n);
        left -= n;
    }
    cutting.push_back(cuts);

    const double rate = 44100;
    const auto reference = PulsesOf({kSamples}, [&](SampleFeed& e, std::size_t at, std::size_t n) {
        e.Feed(floats.data() + at, n, rate);
    });
    ASSERT_GT(reference.size(), 100u) << "the signal should give pulses";
    const auto mix_reference = PulsesOf({kSamples}, [&](SampleFeed& e, std::size_t at, std::size_t n) {
        e.Feed(mix.data() + at, n, rate);
    });

    std::vector<std::uint8_t> bytes(kSamples);
    std::vector<std::int16_t> shorts(kSamples);
    std::vector<std::int32_t> sums(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        bytes[i] = static_cast<std::uint8_t>(std::clamp(v[i] + 128, 0, 255));
        shorts[i] = static_cast<std::int16_t>(v[i]);
        sums[i] = v[i] + other[i];
    }
    for (std::size_t c = 0; c < cutting.size(); ++c) {
        const std::string how = c == 0 ? "whole" : "in pieces";
        ExpectSame(reference, PulsesOf(cutting[c], [&](SampleFeed& e, std::size_t at, std::size_t n) {
                       e.Feed(floats.data() + at, n, rate);
                   }), "floats " + how);
        if (s.bits == 8) {
            ExpectSame(reference, PulsesOf(cutting[c], [&](SampleFeed& e, std::size_t at, std::size_t n) {
                           e.Feed(bytes.data() + at, n, rate);
                       }), "8-bit " + how);
        }
        ExpectSame(reference, PulsesOf(cutting[c], [&](SampleFeed& e, std::size_t at, std::size_t n) {
                       e.Feed(shorts.data() + at, n, rate, scale);
                   }), "16-bit " + how);
        ExpectSame(mix_reference, PulsesOf(cutting[c], [&](SampleFeed& e, std::size_t at, std::size_t n) {
                       e.Feed(sums.data() + at, n, rate, 2 * scale);
                   }), "the sum of two channels " + how);
        if (s.bits == 8) {
            // Two 8-bit channels sum within 16 bits.
            std::vector<std::int16_t> short_sums(sums.begin(), sums.end());
            ExpectSame(mix_reference, PulsesOf(cutting[c], [&](SampleFeed& e, std::size_t at, std::size_t n) {
                           e.Feed(short_sums.data() + at, n, rate, 2 * scale);
                       }), "the 16-bit sum of two channels " + how);
        }
    }
}

// A detector of the levels and one of the edges, as two threads share the
// work, give the pulses of one detector: also when each is fed its own
// pieces, as floats or as stored values, so that a block scanned as floats
// by one is scanned in integers by the other.
TEST_P(ScanPathsTest, LevelsAndEdgesApartGiveThePulsesOfOneDetector) {
    const Signal& s = GetParam();
    std::mt19937 random(5);
    constexpr std::size_t kSamples = 40000;
    const std::vector<std::int32_t> v = s.make(kSamples, random);
    const int scale = s.bits == 8 ? 128 : 32768;
    std::vector<float> floats(kSamples);
    std::vector<std::int16_t> shorts(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i) {
        floats[i] = static_cast<float>(v[i]) * (1.0f / static_cast<float>(scale));
        shorts[i] = static_cast<std::int16_t>(v[i]);
    }
    std::vector<std::size_t> pieces;
    std::uniform_int_distribution<std::size_t> size(1, 3000);
    for (std::size_t left = kSamples; left > 0;) {
        pieces.push_back(std::min(left, size(random)));
        left -= pieces.back();
    }
    const double rate = 44100;
    const Feed as_floats = [&](SampleFeed& e, std::size_t at, std::size_t n) { e.Feed(floats.data() + at, n, rate); };
    const Feed as_stored = [&](SampleFeed& e, std::size_t at, std::size_t n) {
        e.Feed(shorts.data() + at, n, rate, scale);
    };
    const std::vector<Pulse> reference = PulsesOf({kSamples}, as_floats);

    struct Way {
        std::string name;
        std::vector<std::size_t> levels_cuts;
        Feed levels_feed;
        std::vector<std::size_t> edges_cuts;
        Feed edges_feed;
    };
    const Way ways[] = {
        {"the same stored pieces", pieces, as_stored, pieces, as_stored},
        {"stored pieces, then floats whole", pieces, as_stored, {kSamples}, as_floats},
        {"floats whole, then stored pieces", {kSamples}, as_floats, pieces, as_stored},
        {"stored whole, then stored pieces", {kSamples}, as_stored, pieces, as_stored},
    };
    for (const Way& way : ways) {
        LevelFinder levels(30);
        std::size_t at = 0;
        for (std::size_t size : way.levels_cuts) {
            way.levels_feed(levels, at, size);
            at += size;
        }
        levels.Finish();
        voc2tzx::LevelsList given = levels.LevelsOut();
        EdgesByLevels edges;
        edges.UseLevels(given);
        ExpectSame(reference, PulsesOf(edges, way.edges_cuts, way.edges_feed), way.name);
        EXPECT_TRUE(edges.UsedAllLevels()) << way.name;
    }
}

// Runs the shares on the caller, the last first: as helpers that take
// every share before the caller takes its own.
void LastFirst(std::size_t count, const std::function<void(std::size_t)>& share) {
    for (std::size_t k = count; k-- > 0;) share(k);
}

// The pulses of a detector of the edges fed stored pieces by the levels of
// the whole (found in floats: its blocks' bits are left to the edges), its
// pieces' edges scanned in four shares through `helpers` (none: whole).
std::vector<Pulse> SharedPulses(const std::vector<std::int16_t>& shorts, int scale,
                                const std::vector<std::size_t>& pieces, const voc2tzx::ShareOut& helpers,
                                bool levels_of_floats = false) {
    const double rate = 44100;
    LevelFinder levels(30);
    if (levels_of_floats) {
        std::vector<float> floats(shorts.size());
        for (std::size_t i = 0; i < shorts.size(); ++i) {
            floats[i] = static_cast<float>(shorts[i]) * (1.0f / static_cast<float>(scale));
        }
        levels.Feed(floats, rate);
    } else {
        levels.Feed(shorts.data(), shorts.size(), rate, scale);
    }
    levels.Finish();
    voc2tzx::LevelsList given = levels.LevelsOut();
    EdgesByLevels edges;
    edges.UseLevels(given);
    voc2tzx::EdgeShares shares(helpers, 4, 1024);
    if (helpers) {
        edges.RunWith([&shares](const voc2tzx::BlockRun& run, voc2tzx::ScanState& state, std::vector<Pulse>& out) {
            shares.Run(run, state, out);
        });
    }
    return PulsesOf(edges, pieces, [&](SampleFeed& e, std::size_t at, std::size_t n) {
        e.Feed(shorts.data() + at, n, rate, scale);
    });
}

INSTANTIATE_TEST_SUITE_P(Signals, ScanPathsTest, ::testing::ValuesIn(kSignals),
                         [](const auto& info) { return info.param.name; });

// The rate changes within a block: the samples before it end their rate's
// last block, short, and the clock goes on at the new rate. One detector,
// and the levels and edges apart, each cut its own way within each rate,
// give the pulses of the floats fed whole, which end where the recording does.
TEST(RateChangeTest, EveryWayGivesTheSamePulsesAcrossAChangeOfRate) {
    std::mt19937 random(9);
    const std::vector<std::int32_t> v = Square(50000, random, 0.5, 32768, 0.01);
    std::vector<float> floats(v.size());
    std::vector<std::int16_t> shorts(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        floats[i] = static_cast<float>(v[i]) * (1.0f / 32768);
        shorts[i] = static_cast<std::int16_t>(v[i]);
    }
    constexpr std::size_t kChange = 20005;  // not on a block's bound
    const auto rate_at = [](std::size_t at) { return at < kChange ? 44100.0 : 22050.0; };
    // Pieces of up to `most` samples, none across the change.
    const auto cuts = [&](std::size_t most) {
        std::vector<std::size_t> pieces;
        std::uniform_int_distribution<std::size_t> size(1, most);
        for (std::size_t at = 0; at < v.size();) {
            const std::size_t end = at < kChange ? kChange : v.size();
            pieces.push_back(std::min(end - at, size(random)));
            at += pieces.back();
        }
        return pieces;
    };
    const Feed as_floats = [&](SampleFeed& e, std::size_t at, std::size_t n) {
        e.Feed(floats.data() + at, n, rate_at(at));
    };
    const Feed as_stored = [&](SampleFeed& e, std::size_t at, std::size_t n) {
        e.Feed(shorts.data() + at, n, rate_at(at), 32768);
    };
    EdgeDetector whole(30);
    const std::vector<Pulse> reference = PulsesOf(whole, {kChange, v.size() - kChange}, as_floats);
    ASSERT_GT(reference.size(), 100u);
    const double end = static_cast<double>(kChange) / 44100 + static_cast<double>(v.size() - kChange) / 22050;
    EXPECT_NEAR(voc2tzx::EndOf(reference.back()), end, 1e-9);
    EXPECT_NEAR(whole.Now(), end, 1e-9);

    ExpectSame(reference, PulsesOf(cuts(700), as_stored), "one detector, stored pieces");
    LevelFinder levels(30);
    std::size_t at = 0;
    for (std::size_t size : cuts(3000)) {
        as_stored(levels, at, size);
        at += size;
    }
    levels.Finish();
    EdgesByLevels edges;
    edges.UseLevels(levels.LevelsOut());
    ExpectSame(reference, PulsesOf(edges, cuts(500), as_stored), "levels and edges apart");
    EXPECT_TRUE(edges.UsedAllLevels());
}

// Each share of a piece after the first is scanned from a guess at the
// state the one before ends in, and scanned again where the guess was
// wrong: either way the pulses are those of one scan. The pieces' first
// shares begin in the signal, in silence after it (the guess is wrong),
// and in a swing to one side only. Where the levels came as floats, a
// share's bits are its own to set, and the blocks before it are not read.
TEST(SharedEdgesTest, EdgesScannedInSharesGiveThePulsesOfOneScan) {
    std::vector<Signal> signals(std::begin(kSignals), std::end(kSignals));
    signals.push_back({"SilenceAfterTheSignal16", 16, [](std::size_t n, std::mt19937& r) {
                           auto v = Square(n, r, 0.5, 32768, 0.01);
                           // The second piece (below) opens with more than a share of silence, a swing
                           // up and back, and a long stay high.
                           std::fill(v.begin() + 90000, v.begin() + 150000, 0);
                           std::fill(v.begin() + 150000, v.begin() + 150040, 20000);
                           std::fill(v.begin() + 150040, v.begin() + 170000, 3000);
                           return v;
                       }});
    constexpr std::size_t kSamples = 300000;
    const std::vector<std::size_t> pieces = {90000, 140000, 70000};
    voc2tzx::HelperThreads threads(2);
    threads.Start();
    for (const Signal& s : signals) {
        std::mt19937 random(3);
        const std::vector<std::int32_t> v = s.make(kSamples, random);
        const int scale = s.bits == 8 ? 128 : 32768;
        std::vector<std::int16_t> shorts(kSamples);
        for (std::size_t i = 0; i < kSamples; ++i) shorts[i] = static_cast<std::int16_t>(v[i]);
        const std::vector<Pulse> reference = SharedPulses(shorts, scale, pieces, {});
        ASSERT_GT(reference.size(), 100u) << s.name;
        ExpectSame(reference, SharedPulses(shorts, scale, pieces, threads.Sharing()), s.name + ", two threads");
        ExpectSame(reference, SharedPulses(shorts, scale, pieces, LastFirst), s.name + ", the last first");
        ExpectSame(reference, SharedPulses(shorts, scale, pieces, threads.Sharing(), true),
                   s.name + ", levels of floats, two threads");
    }
}

}  // namespace

// What each reading of a piece is fed, as stored, gives the pulses of the
// reference's floats: mono and stereo, 8 and 16 bit, the mix and each
// channel, the bytes where the reader put them or one byte off.
TEST(ReadingsTest, EveryFormatAndReadingGivesTheReferencePulses) {
    std::mt19937 random(11);
    constexpr std::size_t kFrames = 30000;
    const auto left = Square(kFrames, random, 0.5, 32768, 0.01);
    const auto right = Square(kFrames, random, -0.4, 32768, 0.02);
    for (int bits : {8, 16}) {
        for (int channels : {1, 2}) {
            std::vector<std::uint8_t> bytes(1);  // the first byte puts the frames one off
            for (std::size_t i = 0; i < kFrames; ++i) {
                for (int c = 0; c < channels; ++c) {
                    const std::int32_t v = c == 0 ? left[i] : right[i];
                    if (bits == 8) {
                        bytes.push_back(static_cast<std::uint8_t>((v >> 8) + 128));
                    } else {
                        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
                        bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
                    }
                }
            }
            const voc2tzx::PcmFormat format{bits, channels};
            for (std::size_t offset : {std::size_t{1}, std::size_t{0}}) {
                std::vector<std::uint8_t> stored(bytes.begin() + 1, bytes.end());
                if (offset == 1) stored = bytes;  // the same frames, one byte on
                for (int reading = 0; reading < (channels == 2 ? 3 : 1); ++reading) {
                    const auto pulses = [&](bool reference) {
                        voc2tzx::Readings feed(reference);
                        EdgeDetector edges(30);
                        // In three pieces, the last a few frames long.
                        const std::size_t cuts[] = {0, 12345, kFrames - 7, kFrames};
                        for (int p = 0; p < 3; ++p) {
                            const voc2tzx::PcmPiece piece{
                                stored.data() + offset + cuts[p] * format.FrameBytes(), cuts[p + 1] - cuts[p],
                                format, 22050};
                            feed.Feed(edges, piece, reading);
                        }
                        edges.Finish();
                        return edges.Pulses();
                    };
                    // Split in two detectors, the values worked out by the first kept for the second.
                    const auto split_pulses = [&] {
                        voc2tzx::Readings levels_feed(false), edges_feed(false);
                        LevelFinder levels(30);
                        EdgesByLevels edges;
                        voc2tzx::Readings::Values values;
                        const std::size_t cuts[] = {0, 12345, kFrames - 7, kFrames};
                        for (int p = 0; p < 3; ++p) {
                            const voc2tzx::PcmPiece piece{
                                stored.data() + offset + cuts[p] * format.FrameBytes(), cuts[p + 1] - cuts[p],
                                format, 22050};
                            levels.LevelsOut().clear();
                            levels_feed.FeedKeeping(levels, piece, reading, values);
                            edges.UseLevels(levels.LevelsOut());
                            edges_feed.FeedKept(edges, piece, reading, values);
                        }
                        levels.LevelsOut().clear();
                        levels.Finish();
                        edges.UseLevels(levels.LevelsOut());
                        edges.Finish();
                        return edges.Pulses();
                    };
                    const auto reference = pulses(true);
                    ASSERT_GT(reference.size(), 100u);
                    const std::string what = std::to_string(bits) + "-bit, " + std::to_string(channels) +
                                             " channels, reading " + std::to_string(reading) + ", offset " +
                                             std::to_string(offset);
                    ExpectSame(reference, pulses(false), what);
                    ExpectSame(reference, split_pulses(), what + ", split");
                }
            }
        }
    }
}
