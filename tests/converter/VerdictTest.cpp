// Each record's verdict is exactly true: records with faults put in pulse by
// pulse through the synthesiser, converted by the real program.

#include <gtest/gtest.h>

#include <functional>

#include "converter/ConverterFixture.h"
#include "voc2tzx/decode/Crc16.h"

namespace {

using tapesynth::Bytes;
using tapesynth::PulseHook;

constexpr int kLeader = 4096;

// The pulse at which byte `byte` of a record begins.
std::size_t FirstPulseOf(std::size_t byte) { return kLeader + 2 + 16 * byte; }

// A name as long as a header holds, and a block whose second segment begins
// like a trailer, FF FF FF FF.
tapesynth::CpcFile File() {
    tapesynth::CpcFile file = tapesynth::SampleProgram("ABCDEFGHIJKLMNOP", 1024);
    std::fill(file.data.begin() + 256, file.data.begin() + 260, 0xFF);
    return file;
}

using Hooks = std::function<PulseHook(std::size_t record)>;

// Record `record` loses every pulse from byte `bytes` on.
Hooks CutAfter(std::size_t record, std::size_t bytes) {
    return [=](std::size_t number) -> PulseHook {
        if (number != record) return nullptr;
        return [=](std::size_t i, double length, std::vector<double>& played) {
            if (i < FirstPulseOf(bytes)) played.push_back(length);
        };
    };
}

// Pulse `pulse` of record `record` split by a click into 45, 10 and 45 %.
Hooks ClickAt(std::size_t record, std::size_t pulse) {
    return [=](std::size_t number) -> PulseHook {
        if (number != record) return nullptr;
        return [=](std::size_t i, double length, std::vector<double>& played) {
            if (i == pulse) {
                played.insert(played.end(), {0.45 * length, 0.1 * length, 0.45 * length});
            } else {
                played.push_back(length);
            }
        };
    };
}

// After every record's last pulse, one stray half-pulse, the head's
// rebound, before the signal settles for a while on the other side.
Hooks Rebound(std::size_t trailer) {
    return [=](std::size_t number) -> PulseHook {
        const Bytes record = tapesynth::FirmwareRecords(File(), trailer)[number];
        const std::size_t last = FirstPulseOf(record.size()) - 1;
        return [=](std::size_t i, double length, std::vector<double>& played) {
            played.push_back(length);
            if (i == last) played.insert(played.end(), {0.5 * length, 0.02 * 3500000});
        };
    };
}

// One bit of record `record` inverted, at 1000 baud.
Hooks FlipBit(std::size_t record, std::size_t byte, int bit) {
    constexpr double kZero = 3500000.0 / 3000;
    return [=](std::size_t number) -> PulseHook {
        if (number != record) return nullptr;
        const std::size_t first = FirstPulseOf(byte) + 2 * static_cast<std::size_t>(7 - bit);
        return [=](std::size_t i, double length, std::vector<double>& played) {
            const bool one = length > 1.5 * kZero;
            const bool flipped = i == first || i == first + 1;
            played.push_back(flipped ? (one ? length / 2 : length * 2) : length);
        };
    };
}

// What the image must hold, from what was recorded.
using Expected = std::function<std::vector<Bytes>(const std::vector<Bytes>& recorded)>;

const Expected kAsRecorded = [](const std::vector<Bytes>& recorded) { return recorded; };

// Record 2 (the data) keeps its first `bytes` bytes.
Expected DataKeeps(std::size_t bytes) {
    return [=](const std::vector<Bytes>& recorded) {
        return std::vector<Bytes>{recorded[0], Bytes(recorded[1].begin(),
                                                     recorded[1].begin() +
                                                         static_cast<std::ptrdiff_t>(bytes))};
    };
}

struct VerdictCase {
    std::string name;
    double baud = 1000;
    std::size_t trailer = 4;
    bool steady_lead_in = false;
    double lead_in = 0.5;
    Hooks hooks = nullptr;
    std::vector<std::string> words = {};
    int status = 0;
    std::vector<std::string> says = {};
    std::vector<std::string> never = {};
    Expected image = nullptr;  // no image is checked
    std::vector<int> timings = {};  // of every turbo block: pilot, sync, sync, zero, one
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class VerdictTest : public testsupport::ConverterFixture,
                    public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(VerdictTest, ReportsExactlyWhatTheTapeHolds) {
    const VerdictCase& c = GetParam();
    tapesynth::RenderOptions options;
    options.rate = 44100;
    options.baud = c.baud;
    options.noise = 0.01;
    options.trailer = c.trailer;
    options.steady_lead_in = c.steady_lead_in;
    options.lead_in = c.lead_in;
    options.leader_pulses = kLeader;
    {
        auto out = tapesynth::OpenPcmFile("in.voc", tapesynth::Container::voc_type9, options.rate, 16);
        tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) { out->Write(s); });
        tapesynth::RenderFiles({File()}, renderer, options, c.hooks);
        out->Close();
    }
    auto words = c.words;
    words.insert(words.end(), {"in.voc", "out.cdt"});
    const int status = Convert(words);
    const std::string report = ReadFile("report.txt");
    EXPECT_EQ(status, c.status) << report;
    for (const auto& piece : c.says) EXPECT_TRUE(Holds(report, piece)) << piece << "\n" << report;
    for (const auto& piece : c.never) EXPECT_FALSE(Holds(report, piece)) << piece << "\n" << report;
    for (const auto& line : ReportLines()) EXPECT_LE(line.size(), voc2tzx::kReportLineChars) << line;
    if (c.image) {
        const auto image = Image("out.cdt");
        ASSERT_TRUE(image.error.empty()) << image.error;
        EXPECT_EQ(RecordData(image), c.image(tapesynth::FirmwareRecords(File(), c.trailer))) << report;
    }
    if (!c.timings.empty()) {
        for (const auto& block : Image("out.cdt").blocks) {
            if (block.id == 0x11) {
                EXPECT_EQ(block.pulses, c.timings);
            }
        }
    }
    if (c.status == voc2tzx::kExitFailed) {
        EXPECT_FALSE(Exists("out.cdt"));
    }
}

// Times: a lead-in of 0.5 s, the header takes 4.21 s, then a gap of 50 ms;
// the data record's first segment ends 4.65 s after its leader began.
const std::string kHeaderWhole = "  1      0.50 s  header  1000 baud  \"ABCDEFGHIJKLMNOP\" block 1   whole";
const std::string kAllGood = "\"ABCDEFGHIJKLMNOP\" (BASIC): 1 of 1 block found, all good";

INSTANTIATE_TEST_SUITE_P(
    Table, VerdictTest,
    ::testing::Values(
        // Whatever follows the last CRC is trailer, however long.
        VerdictCase{.name = "NoTrailer", .trailer = 0, .says = {kHeaderWhole, "4 of 4 segments", kAllGood},
                    .never = {"DAMAGED"}, .image = kAsRecorded},
        VerdictCase{.name = "FourByteTrailer", .says = {kHeaderWhole, kAllGood}, .never = {"DAMAGED"},
                    .image = kAsRecorded},
        VerdictCase{.name = "EightByteTrailer", .trailer = 8, .says = {kHeaderWhole, kAllGood},
                    .never = {"DAMAGED", "broke off"}, .image = kAsRecorded},
        VerdictCase{.name = "LongTrailer", .trailer = 32, .words = {"/cpc"},
                    .says = {"  trailer: 32 bytes\n  verdict: whole", kAllGood,
                             "\nTape image checked (a trial keeps no image): 2 records.\n"},
                    .never = {"damaged", "broke off", "Tape image '", "Tape image written"}, .image = kAsRecorded},
        VerdictCase{.name = "ReboundAfterTheTrailer", .trailer = 8, .hooks = Rebound(8),
                    .words = {"/cpc"},
                    .says = {"  trailer: 8 bytes and 1 bit, not all one-bits\n  verdict: whole", kAllGood},
                    .never = {"damaged", "broke off"}},
        // A data record that lost its last segments is damaged, and says where.
        VerdictCase{.name = "DataCutAfterItsFirstSegment", .hooks = CutAfter(1, 259),
                    .status = 4, .says = {"  2      4.76 s  data    1000 baud  1 of 4 segments good         DAMAGED",
                             "      broke off in segment 2 of 4 after 0 bytes, at 9.414 s",
                             "      it ended: silence or a dropout at 9.413 s",
                             "1 of 1 block found; damaged: block 1",
                             "What to try:\n  \"ABCDEFGHIJKLMNOP\" block 1 is damaged (0.50 s to 9.41 s):",
                             "/diff 20 (now 30)"},
                    .never = {"all good"}, .image = DataKeeps(259)},
        VerdictCase{.name = "DataCutTwoBytesIntoASegmentOfOnes", .hooks = CutAfter(1, 261),
                    .status = 4, .says = {"broke off in segment 2 of 4 after 2 bytes", "damaged: block 1"},
                    .never = {"all good", " whole\n  -"}, .image = DataKeeps(261)},
        VerdictCase{.name = "DataCutFourBytesIntoASegmentOfOnes", .hooks = CutAfter(1, 263),
                    .words = {"/cpc"},
                    .status = 4, .says = {"  segment 2 of 4 broke off after 4 bytes, at 9.457 s",
                             "  verdict: damaged", "damaged: block 1"},
                    .never = {"all good"}, .image = DataKeeps(263)},
        VerdictCase{.name = "BadCrcInTheThirdSegment", .hooks = FlipBit(1, 1 + 2 * 258 + 10, 3),
                    .status = 4, .says = {"CRC bad in segment 3 of 4, read from 11.411 s", "damaged: block 1"},
                    .never = {"all good"}},
        VerdictCase{.name = "UnknownSyncByte", .hooks = FlipBit(1, 0, 0),
                    .status = 4, .says = {"  2      4.76 s  other   1000 baud  sync &17, 4 segments         DAMAGED",
                             "      sync byte &17 is neither a header's (&2C) nor data's (&16): a "
                             "protected tape? try /slock2",
                             "1 record with an unknown sync byte", "The damaged record from 4.76 s to "},
                    .never = {"all good"}},
        // The first record after a deck's steady lead-in.
        VerdictCase{.name = "SteadyLeadInAt1000", .steady_lead_in = true, .lead_in = 3,
                    .says = {"  1      3.00 s  header ", kAllGood}, .image = kAsRecorded},
        VerdictCase{.name = "SteadyLeadInAt2000", .baud = 2000, .steady_lead_in = true, .lead_in = 3,
                    .says = {"  1      3.00 s  header ", kAllGood}, .image = kAsRecorded},
        VerdictCase{.name = "SteadyLeadInAt3000", .baud = 3000, .steady_lead_in = true, .lead_in = 3,
                    .says = {"  1      3.00 s  header ", kAllGood}, .image = kAsRecorded},
        VerdictCase{.name = "SteadyLeadInAt3600", .baud = 3600, .steady_lead_in = true, .lead_in = 3,
                    .says = {"  1      3.00 s  header ", kAllGood}, .image = kAsRecorded},
        // A click restarts the leader; the record still starts at its first pulse.
        VerdictCase{.name = "ClickEarlyInALeader", .hooks = ClickAt(0, 1000), .words = {"/cpc"},
                    .says = {"Record 1 at 0.500 s: header", "  leader 4096 pulses;", kAllGood},
                    .image = kAsRecorded},
        // Late in the leader too: the misfits add up to one leader pulse.
        VerdictCase{.name = "ClickLateInALeader", .hooks = ClickAt(0, 3100), .words = {"/cpc"},
                    .says = {"Record 1 at 0.500 s: header", "  leader 4096 pulses;", kAllGood},
                    .never = {"no record"}, .image = kAsRecorded},
        // Each option at both ends of its range.
        VerdictCase{.name = "NoTolerance", .words = {"/maxp", "0"}, .status = 1,
                    .says = {"No record found", "raise /maxp (now 0)"}},
        VerdictCase{.name = "WholeTolerance", .words = {"/maxp", "100"}, .says = {kHeaderWhole, kAllGood},
                    .image = kAsRecorded},
        VerdictCase{.name = "NoHysteresis", .words = {"/diff", "0"}, .says = {kHeaderWhole, kAllGood},
                    .image = kAsRecorded},
        VerdictCase{.name = "WholeHysteresis", .words = {"/diff", "100"}, .says = {kHeaderWhole, kAllGood},
                    .image = kAsRecorded},
        VerdictCase{.name = "OnePulseLeader", .words = {"/pilot", "1"},
                    .says = {kHeaderWhole, kAllGood, "led to no record", "raise /pilot (now 1)"},
                    .image = kAsRecorded},
        // A whole record is read however short its leader is against /pilot.
        VerdictCase{.name = "LongestLeader", .words = {"/pilot", "65535"},
                    .says = {kHeaderWhole, kAllGood, "with its leader of 4096 pulses, fewer than /pilot 65535"},
                    .image = kAsRecorded},
        VerdictCase{.name = "NearestStandardAtFifty", .baud = 2000, .words = {"/std", "50"},
                    .says = {kAllGood}, .image = kAsRecorded, .timings = {1167, 583, 583, 583, 1167}},
        VerdictCase{.name = "NearestStandardAtHundred", .baud = 2000, .words = {"/std", "100"},
                    .says = {kAllGood}, .image = kAsRecorded, .timings = {1167, 583, 583, 583, 1167}},
        // An odd number leaves the bits after them out of step; the leader and
        // the pulses are still kept.
        VerdictCase{.name = "MostPulsesKeptUndecoded", .words = {"/slock2", "/slskip", "99", "/cpc"},
                    .says = {"Record 1 at 0.500 s: raw record", "99 pulses kept undecoded"}},
        VerdictCase{.name = "NoFirmwareRecordsFirst", .words = {"/slock1", "0"},
                    .says = {"  1      0.50 s  raw ", "  2      4.76 s  raw ", "Summary: 0 files, 2 raw records\n",
                             "Tape image written: 2 records.\n"},
                    .never = {"What to try"}, .image = kAsRecorded},
        // Raw records end at a pause, as they should: no word of damage.
        VerdictCase{.name = "RawRecordsEndAtTheirPauses", .words = {"/slock2", "/cpc"},
                    .says = {"  it ends at the pause at 4.710 s", "  it ends at the pause at 15.433 s", "2 raw records"},
                    .never = {"it ended: silence", "What to try"}, .image = kAsRecorded},
        // A header read as a firmware record and its data as raw bits.
        VerdictCase{.name = "HeaderThenRawData", .words = {"/slock1", "1"},
                    .says = {kHeaderWhole, "1 of 1 block found; kept as raw bits: block 1"},
                    .never = {"What to try", "missing"}, .image = kAsRecorded},
        VerdictCase{.name = "SixFirmwareRecordsFirst", .words = {"/slock1", "6"},
                    .says = {kHeaderWhole, kAllGood}, .never = {" s  raw "}, .image = kAsRecorded}),
    [](const auto& info) { return info.param.name; });

TEST(SynthesiserCrc, GivesThePublishedCheckValue) {
    const std::string check = "123456789";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(check.data());
    EXPECT_EQ(tapesynth::FirmwareCrc(bytes, check.size()), 0xD64E);
    EXPECT_EQ(voc2tzx::SegmentCrc(bytes, check.size()), 0xD64E);
}

// Short tone bursts, each a leader, a sync and one bit, are no records.
class ToneBurstTest : public testsupport::ConverterFixture {
protected:
    void SetUp() override {
        ConverterFixture::SetUp();
        tapesynth::RenderOptions options;
        options.noise = 0.01;
        options.leader_pulses = 1100;
        auto out = tapesynth::OpenPcmFile("bursts.voc", tapesynth::Container::voc_type9, options.rate, 16);
        tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) { out->Write(s); });
        renderer.Silence(0.5);
        for (int i = 0; i < kBursts; ++i) {
            renderer.Record({0x80}, [](std::size_t i, double length, std::vector<double>& played) {
                if (i < 1100 + 2 + 2) played.push_back(length);
            });
            renderer.Silence(0.2);
        }
        renderer.Flush();
        out->Close();
    }
    static constexpr int kBursts = 40;
};

// No record, but each burst plays on the tape: it is listed, and kept. Each
// began as a firmware record, its leader and sync, and was not read: damage.
TEST_F(ToneBurstTest, AreReportedWithTheirPlaceAndKeptInFirmwareMode) {
    EXPECT_EQ(Convert({"bursts.voc", "out.cdt"}), voc2tzx::kExitDamaged) << ReadFile("report.txt");
    const auto lines = ReportLines();
    int listed = 0, kept = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].find(" kept part ") != std::string::npos) {
            ++kept;
            EXPECT_TRUE(Holds(lines[i] + "\n" + lines[i + 1], "that could not be read: tone of 1,1")) << lines[i];
        }
        if (lines[i].find(" s  no record  1000 baud  leader of 110") == std::string::npos) continue;
        ++listed;
        EXPECT_NE(lines[i].find(" pulses, then 1 bit"), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i + 1].rfind("      why: short of a sync byte: silence or a dropout at ", 0), 0u)
            << lines[i + 1];
    }
    EXPECT_EQ(listed, kBursts) << ReadFile("report.txt");
    EXPECT_EQ(kept, kBursts) << ReadFile("report.txt");
    EXPECT_TRUE(ReportHas("  -      0.50 s  no record")) << ReadFile("report.txt");
    EXPECT_TRUE(ReportHas("Tape image written: 0 records, 40 kept parts."));
    EXPECT_TRUE(ReportHas("40 firmware records begun, their leader and sync read, that could not be read"));
    EXPECT_TRUE(ReportHas("What to try:\n  The firmware record begun at 0.50 s (its leader and sync were read)"));
    // Each burst's leader plays as a tone of its own length.
    int tones = 0;
    for (const auto& block : Image("out.cdt").blocks) {
        if (block.id == 0x12 && block.pilot_count > 1000 && block.pilot_count <= 1100) ++tones;
    }
    EXPECT_GE(tones, kBursts);
}

TEST_F(ToneBurstTest, AreKeptInARawMode) {
    ASSERT_EQ(Convert({"/slock2", "bursts.voc", "out.cdt"}), 0) << ReadFile("report.txt");
    const auto records = RecordData(Image("out.cdt"));
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kBursts)) << ReadFile("report.txt");
    for (const auto& bits : records) EXPECT_EQ(bits, (Bytes{0x80}));
    EXPECT_FALSE(ReportHas("no record"));
}

}  // namespace
