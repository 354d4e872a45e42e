// What the decoder says has settled holds: no record (nor leader that led
// to none) it hands over afterwards starts earlier, however the tape is
// damaged and wherever the pulses are cut into batches; and it moves on
// with the tape, so that the records of stereo need not wait for its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/tapesynth/TapeSynth.h"
#include "voc2tzx/decode/DecodeSettings.h"
#include "voc2tzx/signal/EdgeDetector.h"
#include "voc2tzx/decode/RecordDecoder.h"

namespace {

using tapesynth::PulseHook;

struct SettledCase {
    std::string name;
    voc2tzx::DecodeSettings settings;
    // What the tape plays of record `record`'s pulses; none: as recorded.
    std::function<PulseHook(std::size_t record)> hooks;
    std::size_t batch;  // samples of each batch of pulses
};

void PrintTo(const SettledCase& c, std::ostream* os) { *os << c.name; }

// Record `which` loses its pulses from `from` to `to`: silence, then the rest.
std::function<PulseHook(std::size_t)> Loses(std::size_t which, std::size_t from, std::size_t to) {
    return [=](std::size_t record) -> PulseHook {
        if (record != which) return nullptr;
        return [=](std::size_t index, double length, std::vector<double>& played) {
            if (index < from || index >= to) played.push_back(length);
        };
    };
}

// Record `which` ends after its leader and `pulses` more.
std::function<PulseHook(std::size_t)> EndsAfter(std::size_t which, std::size_t pulses) {
    return [=](std::size_t record) -> PulseHook {
        if (record != which) return nullptr;
        return [=](std::size_t index, double length, std::vector<double>& played) {
            if (index < 4096 + pulses) played.push_back(length);
        };
    };
}

class DecoderSettledTest : public ::testing::TestWithParam<SettledCase> {};

TEST_P(DecoderSettledTest, NoRecordHandedOverLaterStartsBeforeIt) {
    const SettledCase& c = GetParam();
    tapesynth::RenderOptions options;
    options.noise = 0.01;
    std::vector<float> samples;
    {
        tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) {
            samples.insert(samples.end(), s.begin(), s.end());
        });
        const std::vector<tapesynth::CpcFile> files = {tapesynth::SampleProgram("ONE", 3000),
                                                        tapesynth::SampleProgram("TWO", 1500)};
        tapesynth::RenderFiles(files, renderer, options, c.hooks);
    }

    double settled = -1;
    std::vector<std::string> late;
    int handed = 0;
    double settled_before_last = -1;
    voc2tzx::RecordDecoder decoder(c.settings, [&](voc2tzx::StreamItem&& item) {
        const voc2tzx::Record& r = *voc2tzx::RecordOf(item);
        ++handed;
        settled_before_last = settled;
        if (r.start < settled) {
            late.push_back((std::holds_alternative<voc2tzx::LeaderItem>(item) ? "a leader at " : "a record at ") + std::to_string(r.start) +
                           " s, after " + std::to_string(settled) + " s had settled");
        }
    });
    voc2tzx::EdgeDetector edges(c.settings.diff);
    for (std::size_t at = 0; at < samples.size(); at += c.batch) {
        edges.Feed(samples.data() + at, std::min(c.batch, samples.size() - at), options.rate);
        decoder.Add(edges.Pulses());
        edges.Pulses().clear();
        const double now = decoder.Settled();
        EXPECT_GE(now, settled) << "what had settled went back";
        settled = now;
    }
    edges.Finish();
    decoder.Add(edges.Pulses());
    decoder.Finish(edges.Now());

    EXPECT_TRUE(late.empty()) << late.front();
    EXPECT_GE(handed, 3);
    // Before the last record came, the records before it had settled.
    EXPECT_GT(settled_before_last, 10.0);
}

INSTANTIATE_TEST_SUITE_P(
    Tapes, DecoderSettledTest,
    ::testing::Values(
        SettledCase{"Whole", {}, nullptr, 4096},
        SettledCase{"WholeInSmallBatches", {}, nullptr, 333},
        // The data record breaks off, and goes on after the damage.
        SettledCase{"DataLosesPulses", {}, Loses(1, 9000, 9400), 4096},
        // A leader that leads to no record, then the next file.
        SettledCase{"HeaderEndsAfterItsLeader", {}, EndsAfter(0, 0), 4096},
        SettledCase{"HeaderEndsInItsSync", {}, EndsAfter(0, 1), 2048},
        // Raw streams, the way protected tapes are read.
        SettledCase{"SpeedlockRaw", {.slock = 2}, nullptr, 4096},
        SettledCase{"SpeedlockSkipsPulses", {.slock = 2, .slskip = 40}, Loses(2, 6000, 6100), 4096}),
    [](const auto& info) { return info.param.name; });

}  // namespace
