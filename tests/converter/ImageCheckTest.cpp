// The check of an image against its recording: a tape written by our own
// writer and played by tape2wav is the recording; the same tape written
// again with one fault is caught and named at its place, and the tape as
// it is passes whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "MasteredImage.h"
#include "support/HostTools.h"
#include "support/TempWorkDir.h"
#include "tools/tapesynth/CustomLoaders.h"
#include "voc2tzx/Options.h"
#include "voc2tzx/check/ImageCheck.h"
#include "voc2tzx/check/ImagePlayer.h"
#include "voc2tzx/check/ItemsOf.h"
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
    std::vector<voc2tzx::ImageItem> items;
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

constexpr std::size_t kWavHeader = 44;  // tape2wav's: RIFF, fmt and data, no more

std::vector<std::uint8_t> ReadAll(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
        std::fclose(f);
    }
    return bytes;
}

// Where block `index` of a TZX image our writer made begins.
std::size_t BlockOffset(const std::vector<std::uint8_t>& image, std::uint32_t index) {
    std::size_t at = 10;
    const auto u = [&](std::size_t p, int n) {
        std::size_t v = 0;
        for (int k = n - 1; k >= 0; --k) v = (v << 8) | image[p + static_cast<std::size_t>(k)];
        return v;
    };
    for (std::uint32_t b = 0; b < index; ++b) {
        switch (image[at]) {
            case 0x30: at += 2 + image[at + 1]; break;
            case 0x20: at += 3; break;
            case 0x11: at += 19 + u(at + 16, 3); break;
            case 0x12: at += 5; break;
            case 0x13: at += 2 + 2 * std::size_t{image[at + 1]}; break;
            case 0x14: at += 11 + u(at + 8, 3); break;
            case 0x19: at += 5 + u(at + 1, 4); break;
            default: ADD_FAILURE() << "block of type " << int{image[at]}; return at;
        }
    }
    return at;
}

// A firmware record as a custom loader's part: its leader and data given
// by the caller, so that the recording can play what the image does not.
KeptPart AsPart(const Record& r, KeptBlock leader, std::vector<KeptBlock> data) {
    KeptPart p;
    p.start = r.start;
    p.pause_ms = r.pause_ms;
    KeptBlock sync;
    sync.pulses = {static_cast<std::uint16_t>(r.zero_pulse), static_cast<std::uint16_t>(r.zero_pulse)};
    p.blocks = {std::move(leader), sync};
    for (KeptBlock& d : data) p.blocks.push_back(std::move(d));
    return p;
}

KeptBlock DataAt(const std::vector<std::uint8_t>& bytes, double zero, double one) {
    KeptBlock d;
    d.kind = KeptBlock::Kind::data;
    d.zero = static_cast<int>(std::lround(zero));
    d.one = static_cast<int>(std::lround(one));
    d.bytes = bytes;
    return d;
}

struct Fault {
    std::string name;
    std::function<void(std::vector<Item>&)> make;
    std::string place;  // what the stretch's place says
    std::string what;   // what its line says
    // What the place says when the image comes without the writer's list
    // (a record played twice is one more; two records with no pause
    // between are one run, named by the first), where it says otherwise.
    std::string place_in_file = "";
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
        {"BlockPlayedTwice", [](auto& t) { t.push_back(t.back()); }, "record 3,", "not in the recording",
         "record 4,"},
        {"PauseRemoved", [](auto& t) { t[3].record->pause_ms = 0; }, "record 3,",
         "the recording pauses where the image plays on", "record 2,"},
    };
}

class ImageCheckTest : public testsupport::TempWorkDir {
  protected:
    void SetUp() override {
        if (!testsupport::HaveTool("tape2wav")) GTEST_SKIP() << "tape2wav is not installed";
        TempWorkDir::SetUp();
    }

    // The tape as written, played by tape2wav at `rate`, read by the check.
    void Record(const std::vector<Item>& tape, int rate) { RecordImage(Write(tape).image, rate); }

    // `truth` played by tape2wav at `rate` (8-bit mono WAV), its samples
    // changed by `change` (from the first after the header), read by the check.
    void RecordImage(const std::vector<std::uint8_t>& truth, int rate,
                     const std::function<void(std::uint8_t*, std::size_t)>& change = {},
                     const std::vector<std::string>& sox_effects = {}) {
        std::FILE* f = std::fopen("tape.tzx", "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(truth.data(), 1, truth.size(), f);
        std::fclose(f);
        ASSERT_EQ(testsupport::RunProgram(testsupport::ToolPath("tape2wav"),
                                          {"-r", std::to_string(rate), "tape.tzx", "tape.wav"}, "/dev/null",
                                          kToolLimitMs),
                  0);
        if (!sox_effects.empty()) {
            std::vector<std::string> words = {"-R", "tape.wav", "-b", "8", "sox.wav"};
            words.insert(words.end(), sox_effects.begin(), sox_effects.end());
            ASSERT_EQ(testsupport::RunProgram(testsupport::ToolPath("sox"), words, "/dev/null", kToolLimitMs), 0);
            ASSERT_EQ(std::rename("sox.wav", "tape.wav"), 0);
        }
        if (change) {
            std::vector<std::uint8_t> wav = ReadAll("tape.wav");
            ASSERT_GT(wav.size(), kWavHeader);
            change(wav.data() + kWavHeader, wav.size() - kWavHeader);
            f = std::fopen("tape.wav", "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(wav.data(), 1, wav.size(), f);
            std::fclose(f);
        }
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
        // With the writer's places, and with none, as for an image read from a file.
        for (const auto& items : {image.items, voc2tzx::check::ItemsOf(image.image)}) {
            const auto result = check_.Compare(image.image, items);
            EXPECT_FALSE(result.Differs()) << Lines(result);
            EXPECT_EQ(result.missing, 0u) << Lines(result);
            EXPECT_GT(result.matched, 15000u);
            EXPECT_EQ(result.Lines().front(),
                      "Check: the image plays 100 % of the recording's pulses outside leaders; every record "
                      "and kept part is there.");
        }
    }
}

// An image read from a file names its records and kept parts as the writer did.
TEST(ItemsOfTest, NamesTheRecordsAndPartsTheWriterWrote) {
    const Written image = Write(Tape());
    const auto items = voc2tzx::check::ItemsOf(image.image);
    ASSERT_EQ(items.size(), image.items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ItemName(items[i]), ItemName(image.items[i]));
        EXPECT_EQ(items[i].block, image.items[i].block);
        EXPECT_LT(items[i].start, 0);
    }
    std::vector<std::uint8_t> cut(image.image.begin(), image.image.end() - 100);
    EXPECT_THROW(voc2tzx::check::ItemsOf(cut), voc2tzx::check::ImageError);
}

// Recordings whose pulses differ from the image's where the image is
// right: what a CPC reads of them is what the image plays.
struct Recording {
    std::string name;
    int rate;
    std::vector<Item> tape;
    // The recording's tape from the image's; `samples` changes what tape2wav played.
    std::function<std::vector<std::uint8_t>(const std::vector<Item>&)> truth;
    std::function<void(std::uint8_t*, std::size_t)> samples;
    std::string damage;  // the line that blames the recording, where one does
};

std::vector<Recording> Recordings() {
    const auto as_written = [](const std::vector<Item>& t) { return Write(t).image; };
    // Two 2000 baud records 10 ms apart, at a rate where a zero is two samples.
    std::vector<Item> close = {{Firmware(1167, 70, 1, 10), {}}, {Firmware(1167, 300, 2, 500), {}}};
    close[1].record->start = 2 + Length(*close[0].record);
    close[0].record->start = 2;
    return {
        {"CloseRecordsAt11025Hz", 11025, close, as_written, {}, ""},
        // A turned phase made the leader's halves uneven; its cycles are whole.
        {"UnevenLeaderHalves", 44100, Tape(),
         [](std::vector<Item> t) {
             const Record r = *t[0].record;
             KeptBlock leader;
             for (int k = 0; k < r.leader_pulses / 2; ++k) leader.pulses.insert(leader.pulses.end(), {1400, 934});
             t[0] = {{}, AsPart(r, leader, {DataAt(r.bytes, r.zero_pulse, r.one_pulse)})};
             return Write(t).image;
         },
         {}, ""},
        // The tape slowed by a quarter halfway through a record.
        {"SpeedJumpInARecord", 44100, Tape(),
         [](std::vector<Item> t) {
             const Record r = *t[4].record;
             KeptBlock leader;
             leader.kind = KeptBlock::Kind::tone;
             leader.pulse = static_cast<int>(r.leader_pulse);
             leader.count = r.leader_pulses;
             const auto half = r.bytes.begin() + static_cast<std::ptrdiff_t>(r.bytes.size() / 2);
             t[4] = {{}, AsPart(r, leader,
                                {DataAt({r.bytes.begin(), half}, r.zero_pulse, r.one_pulse),
                                 DataAt({half, r.bytes.end()}, 1.25 * r.zero_pulse, 1.25 * r.one_pulse)})};
             return Write(t).image;
         },
         {}, ""},
        // Record 2 followed straight by record 3: the image holds the least
        // pause a TZX does, the tape none.
        {"NoGapBetweenRecords", 44100,
         [] {
             // At 1000 baud, where no three pulses of the leader after it make the pause's length.
             std::vector<Item> t = Tape();
             t[3].record->pause_ms = 0;
             const double start = t[4].record->start - 0.6;
             t[4].record = Firmware(2333, 400, 3, 500);
             t[4].record->start = start;
             t[4].record->number = 3;
             return t;
         }(),
         [](const std::vector<Item>& t) {
             Written w = Write(t);
             const std::size_t at = BlockOffset(w.image, w.items[3].block);
             EXPECT_EQ(w.image[at], 0x11);
             w.image[at + 14] = w.image[at + 15] = 0;
             return w.image;
         },
         {}, ""},
        // A pause longer than a turbo block holds (the rest in a pause block),
        // far longer than a run is looked for beyond the one before.
        {"LongPauseBetweenRecords", 44100,
         [] {
             std::vector<Item> t = Tape();
             t[3].record->pause_ms = 70000;
             t[4].record->start += 69.4;
             return t;
         }(),
         as_written, {}, ""},
        // A whistle of 9 kHz over a stretch of record 2's data, louder than the tape.
        {"WhistleOverARecord", 44100, Tape(), as_written,
         [](std::uint8_t* x, std::size_t n) {
             const double record_2 = Tape()[3].record->start;
             const auto from = static_cast<std::size_t>((record_2 + 3.2) * 44100);
             for (std::size_t i = 0; i < n; ++i) {
                 double v = (x[i] - 128) * 0.3;
                 if (i >= from && i < from + 4410) v += 100 * std::sin(2 * 3.14159265358979 * 9000 * static_cast<double>(i) / 44100);
                 x[i] = static_cast<std::uint8_t>(std::clamp(std::lround(v) + 128, 0L, 255L));
             }
         },
         "the recording has noise over the signal there, not the image"},
    };
}

// At 11,025 Hz a 2000 baud zero lasts two samples and a one four: a byte
// changed in the image is still caught, each pulse held to a sample.
TEST_F(ImageCheckTest, AByteChangedIsCaughtAtALowRate) {
    std::vector<Item> tape = {{Firmware(1167, 70, 1, 300), {}}, {Firmware(1167, 300, 2, 500), {}}};
    tape[0].record->start = 2;
    tape[1].record->start = 2 + Length(*tape[0].record);
    Record(tape, 11025);
    tape[1].record->bytes[100] ^= 0xFF;
    const Written image = Write(tape);
    const auto result = check_.Compare(image.image, image.items);
    ASSERT_TRUE(result.Differs()) << Lines(result);
    for (const auto& s : result.stretches) EXPECT_NE(s.place.find("record 2,"), std::string::npos) << Lines(result);
}

// A mastering tool's image of a BASIC program, played at 11,025 Hz, band-
// limited and very quiet into 8 bits: the check reads the image as played.
TEST_F(ImageCheckTest, ASoftEightBitPlayingOfAnImageMatchesIt) {
    if (!testsupport::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    const auto records = tapesynth::FirmwareRecords(tapesynth::SampleProgram("CHECKED", 2500));
    for (const double baud : {1000.0, 2000.0}) {
        SCOPED_TRACE(baud);
        check_ = {};
        const std::string tzx = testsupport::MasteredImage(records, baud, 10);
        const std::vector<std::uint8_t> image(tzx.begin(), tzx.end());
        RecordImage(image, 11025, {}, {"vol", "0.02", "lowpass", "4000"});
        const auto result = check_.Compare(image, voc2tzx::check::ItemsOf(image));
        EXPECT_FALSE(result.Differs()) << Lines(result);
        EXPECT_TRUE(result.stretches.empty()) << Lines(result);
    }
}

class RecordingTest : public ImageCheckTest, public ::testing::WithParamInterface<Recording> {};

TEST_P(RecordingTest, TheImageThatPlaysWhatACpcReadsPasses) {
    const Recording& c = GetParam();
    RecordImage(c.truth(c.tape), c.rate, c.samples);
    const Written image = Write(c.tape);
    for (const auto& items : {image.items, voc2tzx::check::ItemsOf(image.image)}) {
        const auto result = check_.Compare(image.image, items);
        EXPECT_FALSE(result.Differs()) << Lines(result);
        if (c.damage.empty()) {
            EXPECT_TRUE(result.stretches.empty()) << Lines(result);
        } else {
            ASSERT_FALSE(result.stretches.empty()) << Lines(result);
            for (const auto& s : result.stretches) EXPECT_NE(s.what.find(c.damage), std::string::npos) << Lines(result);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tapes, RecordingTest, ::testing::ValuesIn(Recordings()),
                         [](const auto& info) { return info.param.name; });

class WrongImageTest : public ImageCheckTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(WrongImageTest, IsCaughtAndNamedAtItsPlace) {
    const Fault& fault = GetParam();
    Record(Tape(), 44100);
    std::vector<Item> wrong = Tape();
    fault.make(wrong);
    const Written image = Write(wrong);
    for (const bool in_file : {false, true}) {
        const auto result =
            check_.Compare(image.image, in_file ? voc2tzx::check::ItemsOf(image.image) : image.items);
        const std::string& place = in_file && !fault.place_in_file.empty() ? fault.place_in_file : fault.place;
        ASSERT_TRUE(result.Differs()) << Lines(result);
        // Every stretch that differs lies where the fault is, and one says what it is.
        bool said = false;
        for (const auto& s : result.stretches) {
            EXPECT_NE(s.place.find(place), std::string::npos) << Lines(result);
            said = said || s.what.find(fault.what) != std::string::npos;
            EXPECT_FALSE(s.damaged) << Lines(result);
        }
        EXPECT_TRUE(said) << Lines(result);
    }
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

// Every family of custom loaders, converted: the image the converter made
// plays every pulse of the recording, at a rate where a short pulse is a
// few samples and at one where it is many.
struct FamilyCase {
    std::string family;
    int rate;
    // Where the image differs from the tape, which the check must name.
    std::string differs_at = "";
};

std::vector<FamilyCase> FamilyCases() {
    std::vector<FamilyCase> cases;
    for (const auto& family : tapesynth::LoaderFamilies()) {
        for (const int rate : {22050, 44100}) {
            cases.push_back({family.name, rate});
            // The converter reads the sync of two 650 T-state pulses after the
            // second part's tone as a zero of its data, of 556 (17 % short):
            // at 44,100 Hz that is more than a sample and a tenth off.
            if (family.name == "odd_sync" && rate == 44100) cases.back().differs_at = "kept part 2,";
        }
    }
    return cases;
}

class ConvertedFamilyTest : public ImageCheckTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(ConvertedFamilyTest, ItsImagePlaysEveryPulse) {
    const FamilyCase& c = GetParam();
    RecordImage(tapesynth::FamilyTape(*tapesynth::FindLoaderFamily(c.family)).bytes(), c.rate);
    const voc2tzx::Options options = voc2tzx::ParseOptions({"VOC2TZX", "tape.wav", "out.cdt"});
    std::vector<std::uint8_t> image;
    std::string text;
    voc2tzx::Report report(text);
    voc2tzx::ConvertToMemory(options, [] { return voc2tzx::OpenRecording("tape.wav"); }, image, report);
    ASSERT_FALSE(image.empty()) << text;
    const auto result = check_.Compare(image, voc2tzx::check::ItemsOf(image));
    if (c.differs_at.empty()) {
        EXPECT_FALSE(result.Differs()) << Lines(result) << text;
        EXPECT_EQ(result.missing, 0u) << Lines(result);
        return;
    }
    ASSERT_EQ(result.stretches.size(), 1u) << Lines(result);
    EXPECT_NE(result.stretches[0].place.find(c.differs_at), std::string::npos) << Lines(result);
}

INSTANTIATE_TEST_SUITE_P(Families, ConvertedFamilyTest, ::testing::ValuesIn(FamilyCases()),
                         [](const auto& info) { return info.param.family + "_" + std::to_string(info.param.rate); });

INSTANTIATE_TEST_SUITE_P(Faults, WrongImageTest, ::testing::ValuesIn(Faults()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
