// The check of an image against its recording: a tape written by our own
// writer and played by tape2wav is the recording; the same tape written
// again with one fault is caught and named at its place, and the tape as
// it is passes whole.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HostTools.h"
#include "support/TempWorkDir.h"
#include "voc2tzx/Options.h"
#include "voc2tzx/check/ImageCheck.h"
#include "voc2tzx/input/SampleSource.h"
#include "voc2tzx/pipeline/Conversion.h"
#include "voc2tzx/tape/TzxWriter.h"

namespace {

using voc2tzx::KeptBlock;
using voc2tzx::KeptPart;
using voc2tzx::Record;

constexpr double kTStates = 3500000.0;
constexpr int kToolLimitMs = 60000;

struct Item {
    std::optional<Record> record;
    std::optional<KeptPart> part;
};

std::vector<std::uint8_t> Bytes(std::size_t count, unsigned seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>((i * 37 + seed * 101 + (i >> 3)) & 0xFF);
    return bytes;
}

Record Firmware(double one, std::size_t bytes, unsigned seed, double pause_ms) {
    Record r;
    r.leader_pulses = 4096;
    r.leader_pulse = one;
    r.one_pulse = one;
    r.zero_pulse = std::round(one / 2);
    r.bytes = Bytes(bytes, seed);
    r.bytes[0] = seed == 1 ? 0x2C : 0x16;
    r.bits = static_cast<int>(8 * bytes);
    r.pause_ms = pause_ms;
    return r;
}

// A custom loader's block: a tone, a sync of two short pulses, data by full cycles.
KeptPart TurboLoader(double pause_ms) {
    KeptPart p;
    KeptBlock tone;
    tone.kind = KeptBlock::Kind::tone;
    tone.pulse = 2000;
    tone.count = 1500;
    KeptBlock sync;
    sync.pulses = {190, 190};
    KeptBlock data;
    data.kind = KeptBlock::Kind::data;
    data.zero = 900;
    data.one = 1800;
    data.bytes = Bytes(200, 7);
    p.blocks = {tone, sync, data};
    p.pause_ms = pause_ms;
    return p;
}

// Another: a short marker and bits by single pulses.
KeptPart SinglePulseLoader(double pause_ms) {
    KeptPart p;
    KeptBlock tone;
    tone.kind = KeptBlock::Kind::tone;
    tone.pulse = 1800;
    tone.count = 800;
    KeptBlock marker;
    marker.pulses = {700, 1400, 3000, 700};
    KeptBlock data;
    data.kind = KeptBlock::Kind::data;
    data.zero = 800;
    data.one = 1600;
    data.single_pulse = true;
    data.bytes = Bytes(150, 9);
    p.blocks = {tone, marker, data};
    p.pause_ms = pause_ms;
    return p;
}

double Length(const Record& r) {
    double t = r.leader_pulses * r.leader_pulse + 2 * r.zero_pulse;
    for (int bit = 0; bit < r.bits; ++bit)
        t += 2 * ((r.bytes[static_cast<std::size_t>(bit / 8)] & (0x80 >> (bit % 8))) ? r.one_pulse : r.zero_pulse);
    return t / kTStates + std::max(r.pause_ms, 1.0) / 1000;
}

double Length(const KeptPart& p) {
    double t = 0;
    for (const KeptBlock& b : p.blocks) {
        if (b.kind == KeptBlock::Kind::tone) t += b.count * b.pulse;
        for (auto pulse : b.pulses) t += pulse;
        for (std::size_t i = 0; i < 8 * b.bytes.size(); ++i)
            t += (b.single_pulse ? 1 : 2) * ((b.bytes[i / 8] & (0x80 >> (i % 8))) ? b.one : b.zero);
    }
    return t / kTStates + p.pause_ms / 1000;
}

// Record 1, kept part 1, kept part 2, record 2, record 3, each where it
// lies on the tape after a lead-in of two seconds.
std::vector<Item> Tape() {
    std::vector<Item> items = {{Firmware(1167, 70, 1, 300), {}},
                               {{}, TurboLoader(400)},
                               {{}, SinglePulseLoader(500)},
                               {Firmware(2333, 300, 2, 600), {}},
                               {Firmware(1167, 400, 3, 500), {}}};
    double at = 2;
    int number = 0;
    for (Item& item : items) {
        if (item.record) {
            item.record->start = at;
            item.record->number = ++number;
            at += Length(*item.record);
        } else {
            item.part->start = at;
            at += Length(*item.part);
        }
    }
    return items;
}

struct Written {
    std::vector<std::uint8_t> image;
    std::vector<voc2tzx::check::ImageItem> items;
};

Written Write(const std::vector<Item>& items) {
    Written out;
    voc2tzx::TzxWriter writer(out.image);
    writer.TextDescription("test");
    writer.LeadIn(2);
    for (const Item& item : items) {
        if (item.record) writer.WriteRecord(*item.record, 0);
        if (item.part) writer.WritePart(*item.part);
    }
    out.items = writer.items();
    writer.Commit();
    return out;
}

struct Fault {
    std::string name;
    std::function<void(std::vector<Item>&)> make;
    std::string place;  // what the stretch's place says
    std::string what;   // what its line says
};

std::vector<Fault> Faults() {
    return {
        {"BlockDropped", [](auto& t) { t.erase(t.begin() + 1); }, "after record 1",
         "of the recording are not in the image"},
        {"SyncPulseMerged", [](auto& t) { t[1].part->blocks[1].pulses = {380}; }, "kept part 1,",
         "of the recording " },
        {"ToneShort", [](auto& t) { t[3].record->leader_pulses = 4096 * 4 / 5; }, "record 2,",
         "the leader plays 3,276 pulses in the image, 4,09"},
        {"CustomByteChanged", [](auto& t) { t[2].part->blocks[2].bytes[60] ^= 0x5A; }, "kept part 2,",
         "not in the image"},
        {"BlockPlayedTwice", [](auto& t) { t.push_back(t.back()); }, "record 3,", "not in the recording"},
        {"PauseRemoved", [](auto& t) { t[3].record->pause_ms = 0; }, "record 3,",
         "the recording pauses where the image plays on"},
    };
}

class ImageCheckTest : public testsupport::TempWorkDir {
  protected:
    void SetUp() override {
        if (!testsupport::HaveTool("tape2wav")) GTEST_SKIP() << "tape2wav is not installed";
        TempWorkDir::SetUp();
    }

    // The tape as written, played by tape2wav at `rate`, read by the check.
    void Record(const std::vector<Item>& tape, int rate) {
        const Written truth = Write(tape);
        std::FILE* f = std::fopen("tape.tzx", "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(truth.image.data(), 1, truth.image.size(), f);
        std::fclose(f);
        ASSERT_EQ(testsupport::RunProgram(testsupport::ToolPath("tape2wav"),
                                          {"-r", std::to_string(rate), "tape.tzx", "tape.wav"}, "/dev/null",
                                          kToolLimitMs),
                  0);
        auto source = voc2tzx::OpenRecording("tape.wav");
        voc2tzx::PcmPiece piece;
        while (source->NextPiece(piece)) check_.Take(piece);
        check_.Finish();
    }

    std::string Lines(const voc2tzx::check::CheckResult& result) {
        std::string text;
        for (const auto& line : result.Lines()) text += line + "\n";
        return text;
    }

    voc2tzx::check::ImageCheck check_;
};

TEST_F(ImageCheckTest, TheTapeAsWrittenPlaysEveryPulse) {
    for (const int rate : {44100, 22050, 96000}) {
        SCOPED_TRACE(rate);
        check_ = {};
        Record(Tape(), rate);
        const Written image = Write(Tape());
        const auto result = check_.Compare(image.image, image.items);
        EXPECT_FALSE(result.Differs()) << Lines(result);
        EXPECT_EQ(result.missing, 0u) << Lines(result);
        EXPECT_GT(result.matched, 15000u);
        EXPECT_EQ(result.Lines().front(),
                  "Check: the image plays 100 % of the recording's pulses outside leaders; every record "
                  "and kept part is there.");
    }
}

class WrongImageTest : public ImageCheckTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(WrongImageTest, IsCaughtAndNamedAtItsPlace) {
    const Fault& fault = GetParam();
    Record(Tape(), 44100);
    std::vector<Item> wrong = Tape();
    fault.make(wrong);
    const Written image = Write(wrong);
    const auto result = check_.Compare(image.image, image.items);
    ASSERT_TRUE(result.Differs()) << Lines(result);
    // Every stretch that differs lies where the fault is, and one says what it is.
    bool said = false;
    for (const auto& s : result.stretches) {
        EXPECT_NE(s.place.find(fault.place), std::string::npos) << Lines(result);
        said = said || s.what.find(fault.what) != std::string::npos;
        EXPECT_FALSE(s.damaged) << Lines(result);
    }
    EXPECT_TRUE(said) << Lines(result);
}

// A custom loader's blocks behind short tones with a sync of two 190
// T-state pulses: a /diff far too high loses the start of each tone, which
// the converter does not see; the check does.
TEST_F(ImageCheckTest, ADiffFarTooHighLosesPulsesTheCheckFinds) {
    std::vector<Item> tape;
    for (int block = 0; block < 3; ++block) {
        KeptPart part = TurboLoader(1000);
        part.blocks[0].pulse = 1400;
        part.blocks[0].count = 600;
        part.blocks[2].zero = 500;
        part.blocks[2].one = 1000;
        part.blocks[2].bytes = Bytes(500, 20 + static_cast<unsigned>(block));
        tape.push_back({{}, part});
    }
    Record(tape, 44100);
    for (const char* diff : {"30", "90"}) {
        SCOPED_TRACE(std::string("/diff ") + diff);
        const voc2tzx::Options options = voc2tzx::ParseOptions({"VOC2TZX", "/diff", diff, "tape.wav", "out.cdt"});
        std::vector<std::uint8_t> image;
        std::string text;
        voc2tzx::Report report(text);
        const int status = voc2tzx::ConvertToMemory(
            options, [] { return voc2tzx::OpenRecording("tape.wav"); }, image, report);
        ASSERT_EQ(status, voc2tzx::kExitConverted) << text;
        const auto result = check_.Compare(image, {});
        EXPECT_EQ(result.Differs(), std::string(diff) == "90") << Lines(result) << text;
        for (const auto& s : result.stretches) EXPECT_NE(s.what.find("the leader plays"), std::string::npos) << Lines(result);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, WrongImageTest, ::testing::ValuesIn(Faults()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
