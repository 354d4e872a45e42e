// Recordings that go wrong after their sound began: the records decoded
// before the damage go into the image, the report says where and why, and
// the exit status says the image is incomplete.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "converter/ConverterFixture.h"
#include "converter/DamagedCopy.h"
#include "converter/VocBytes.h"
#include "support/HostTools.h"

namespace {

using testsupport::VocBytes;

// The tests spell out the exit status as a number instead of using voc2tzx::kExitIncomplete, so a
// changed value in the converter fails here.
constexpr int kExitIncomplete = 3;
// A type 1 sound block stores its rate as 256 less a divisor of one million: 256 - 233 = 23, which
// gives about 43478 Hz. Sound rendered at any other rate than its block declares would play back
// at the wrong speed and its pulses would be misjudged.
constexpr double kType1Rate = 1000000.0 / 23;  // divisor 233

std::vector<std::uint8_t> Unsigned8(const std::vector<float>& samples) {
    std::vector<std::uint8_t> bytes;
    for (float s : samples) {
        // Silence maps to 128, full scale to 255 and negative full scale to 1. The clamp matters
        // for samples beyond full scale, which the cast would otherwise wrap round to the opposite
        // extreme, making an edge that was never recorded.
        bytes.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(s * 127.0f) + 128, 0L, 255L)));
    }
    return bytes;
}

// A file's records as 8-bit samples, with a little silence around them.
std::vector<std::uint8_t> Rendered(const tapesynth::CpcFile& file) {
    tapesynth::RenderOptions options;
    options.rate = kType1Rate;
    options.leader_pulses = 2048;
    std::vector<float> samples;
    // The renderer hands its samples over in pieces, so they are gathered here and converted to
    // bytes once RenderFiles has returned.
    tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) {
        samples.insert(samples.end(), s.begin(), s.end());
    });
    tapesynth::RenderFiles({file}, renderer, options);
    return Unsigned8(samples);
}

// One row of the damage table. The bytes are made by a function because the test learns the offset
// of the damage only after the sound before it has been laid down.
struct DamageCase {
    std::string name;
    // The damage, given the offset it starts at; empty for a cut.
    std::function<std::vector<std::uint8_t>(std::size_t)> bytes;
    // Each text needs one "@": the test replaces the first it finds, and a text without any would
    // make replace throw.
    std::string says;  // offset filled in for "@"
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures, not a
// dump of the object's bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Two small programs with different names share these tests: the first lies before the damage and
// must survive, the second lies behind it. With 500 bytes each, a program fits one tape block, so
// it makes two records, a header and its data.
class DamageTest : public testsupport::ConverterFixture {
protected:
    // Compares the whole list of records, so a record of the second file, or a fragment of one,
    // fails as surely as a missing record of the first. The input and output must be named in.voc
    // and out.cdt.
    void ExpectKeptOnlyTheFirstFile() {
        const auto image = Image("out.cdt");
        EXPECT_TRUE(image.error.empty()) << image.error;
        EXPECT_EQ(RecordData(image), tapesynth::FirmwareRecords(first_)) << ReadFile("report.txt");
        EXPECT_TRUE(ReportHas("Reading 'in.voc' stopped at ")) << ReadFile("report.txt");
        EXPECT_TRUE(ReportHas("Tape image written: 2 records, from the first "))
            << ReadFile("report.txt");
        // ReportHas ignores how lines were wrapped, so the width of the report is checked
        // separately, line by line.
        for (const auto& line : ReportLines()) EXPECT_LE(line.size(), voc2tzx::kReportLineChars) << line;
    }

    tapesynth::CpcFile first_ = tapesynth::SampleProgram("BEFORE", 500);
    tapesynth::CpcFile second_ = tapesynth::SampleProgram("AFTER", 500);
};

class DamagedBlockTest : public DamageTest, public ::testing::WithParamInterface<DamageCase> {};

// Sound, a short silence, the damage, then sound that is never reached.
TEST_P(DamagedBlockTest, KeepsTheRecordsBeforeIt) {
    const DamageCase& c = GetParam();
    VocBytes voc;
    // Silence blocks store their length less one: 0x03E7 is 999, so this is 1000 samples at
    // divisor 233, or 23 ms.
    voc.Sound8(Rendered(first_)).Block(3, {0xE7, 0x03, 233});
    // The offset is taken after the silence and before the damage, so it is the very place where
    // the damaged section's type byte will stand.
    const std::size_t at = voc.str().size();
    // The second file is intact and directly follows the damage. A converter that skipped the bad
    // section and read on would put its records into the image.
    voc.Raw(c.bytes(at)).Sound8(Rendered(second_)).Terminator();
    WriteFile("in.voc", voc.str());

    EXPECT_EQ(Convert({"in.voc", "out.cdt"}), kExitIncomplete) << ReadFile("report.txt");
    std::string says = c.says;
    says.replace(says.find('@'), 1, std::to_string(at));
    EXPECT_TRUE(ReportHas(says)) << says << "\n" << ReadFile("report.txt");
    ExpectKeptOnlyTheFirstFile();
}

std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint8_t> bytes) { return bytes; }

// Sizes are three bytes, lowest first, after the type byte. Most rows declare a size below what
// the type's own fields need; SilencePastTheEnd instead declares 0x100000, or 1048576 bytes, more
// than the file has left.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedBlockTest,
    ::testing::Values(
        DamageCase{"SoundBlockOfNoBytes", [](std::size_t) { return Bytes({1, 0, 0, 0}); },
                   "The section of type 1 at offset @ holds 0 bytes, fewer than its fields take (2)"},
        DamageCase{"SoundBlockOfOneByte", [](std::size_t) { return Bytes({1, 1, 0, 0, 233}); },
                   "The section of type 1 at offset @ holds 1 bytes, fewer than its fields take (2)"},
        DamageCase{"Type9UnderItsSubHeader",
                   [](std::size_t) {
                       // The declared 11 bytes are really there: four of rate, one of bits, one of
                       // channels, two of codec and three of the four reserved ones. Only the last
                       // byte of the 12-byte sub-header is lacking.
                       return Bytes({9, 11, 0, 0, 0x44, 0xAC, 0, 0, 8, 1, 0, 0, 0, 0, 0});
                   },
                   "The section of type 9 at offset @ holds 11 bytes, fewer than its fields take (12)"},
        DamageCase{"SilenceUnderItsFields", [](std::size_t) { return Bytes({3, 2, 0, 0, 9, 0}); },
                   "The section of type 3 at offset @ holds 2 bytes, fewer than its fields take (3)"},
        DamageCase{"RepeatUnderItsCount", [](std::size_t) { return Bytes({6, 1, 0, 0, 5}); },
                   "The section of type 6 at offset @ holds 1 bytes, fewer than its fields take (2)"},
        DamageCase{"ExtendedUnderItsFields", [](std::size_t) { return Bytes({8, 3, 0, 0, 0, 0, 0}); },
                   "The section of type 8 at offset @ holds 3 bytes, fewer than its fields take (4)"},
        DamageCase{"UnknownBlock", [](std::size_t) { return Bytes({0x47, 2, 0, 0, 1, 2}); },
                   "The section of type 71 at offset @ is of no known type: the file is damaged."},
        DamageCase{"SilencePastTheEnd", [](std::size_t) { return Bytes({3, 0, 0, 0x10, 1}); },
                   "The section of type 3 at offset @ needs 1048576 bytes"},
        DamageCase{"AdpcmAfterTheSound",
                   [](std::size_t) {
                       // The first 26 bytes are the VOC file header. Dropping them leaves a bare
                       // sound block that can be spliced in after the earlier sound.
                       const std::string block = VocBytes().Sound8({128, 128}, 233, 2).str().substr(26);
                       return std::vector<std::uint8_t>(block.begin(), block.end());
                   },
                   "The sound section at offset @ is Creative ADPCM (codec 2)"}),
    [](const auto& info) { return info.param.name; });

TEST_F(DamageTest, AVocCutShortKeepsTheRecordsBeforeTheCut) {
    VocBytes voc;
    voc.Sound8(Rendered(first_));
    const std::size_t second_at = voc.str().size();
    const auto second = Rendered(second_);
    voc.Sound8(second).Terminator();
    // Cut in the silence before the second file's first leader.
    WriteFile("in.voc", voc.str().substr(0, second_at + 4 + 2 + 1000));

    EXPECT_EQ(Convert({"in.voc", "out.cdt"}), kExitIncomplete) << ReadFile("report.txt");
    char says[160];
    std::snprintf(says, sizeof says,
                  "The recording 'in.voc' ends early: its sound block promises %.2f s, the file holds 0.02 s.",
                  static_cast<double>(second.size()) / kType1Rate);
    EXPECT_TRUE(ReportHas(says)) << says << "\n" << ReadFile("report.txt");
    ExpectKeptOnlyTheFirstFile();
}

struct CutCase {
    std::string name;
    // Sample width of full.wav, not necessarily of the cut file: Sox24BitWav starts from 16 bits
    // and has the tool widen them.
    int bits;
    std::string file;               // what is cut
    std::vector<std::string> tool;  // writes `file` from full.wav; none: our own WAV is cut
    std::string says;               // a piece of the report
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutShortTest : public DamageTest, public ::testing::WithParamInterface<CutCase> {};

// A copy broken off in the second file: the first is kept whole.
TEST_P(CutShortTest, KeepsTheRecordsBeforeTheCut) {
    const CutCase& c = GetParam();
    if (!c.tool.empty() && !testsupport::HaveTool(c.tool[0])) GTEST_SKIP() << c.tool[0] << " is not installed";
    tapesynth::RenderOptions options;
    options.leader_pulses = 2048;
    Synthesise("full.wav", {first_, second_}, options, tapesynth::Container::wav, c.bits);
    const std::string name = c.file;
    if (!c.tool.empty()) {
        const std::vector<std::string> words(c.tool.begin() + 1, c.tool.end());
        ASSERT_EQ(testsupport::RunProgram(testsupport::ToolPath(c.tool[0]), words), 0);
    }
    const std::string full = ReadFile(c.tool.empty() ? "full.wav" : name);
    WriteFile(name, full.substr(0, full.size() - full.size() / 4));

    EXPECT_EQ(Convert({name, "out.cdt"}), kExitIncomplete) << ReadFile("report.txt");
    EXPECT_TRUE(ReportHas(c.says)) << ReadFile("report.txt");
    EXPECT_TRUE(ReportHas("Reading '" + name + "' stopped at ")) << ReadFile("report.txt");
    // The record the cut broke is to be recorded again, not converted again.
    EXPECT_TRUE(ReportHas("\"AFTER\" block 1 is ")) << ReadFile("report.txt");
    EXPECT_TRUE(ReportHas(": record the side again from ")) << ReadFile("report.txt");
    EXPECT_FALSE(ReportHas("/diff")) << ReadFile("report.txt");
    // The pulse the cut broke in two is no damage on the tape.
    EXPECT_FALSE(ReportHas("fits neither bit")) << ReadFile("report.txt");
    const auto records = RecordData(Image("out.cdt"));
    const auto first = tapesynth::FirmwareRecords(first_);
    ASSERT_GE(records.size(), first.size()) << ReadFile("report.txt");
    EXPECT_EQ(std::vector(records.begin(), records.begin() + 2), first);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CutShortTest,
    ::testing::Values(
        CutCase{"OurWav", 16, "in.wav", {}, "The recording 'in.wav' ends early: its sound data promises "},
        CutCase{"Sox8BitVoc", 8, "in.voc", {"sox", "full.wav", "in.voc"},
                "The recording 'in.voc' ends early: its sound block promises "},
        CutCase{"Sox16BitVoc", 16, "in.voc", {"sox", "full.wav", "in.voc"},
                "The recording 'in.voc' ends early: its sound block promises "},
        CutCase{"Sox24BitWav", 16, "in.wav", {"sox", "full.wav", "-b", "24", "in.wav"},
                "The recording 'in.wav' ends early: its sound data promises "},
        CutCase{"SoxAiff", 16, "in.aiff", {"sox", "full.wav", "in.aiff"},
                "The recording 'in.aiff' ends early: its sound data promises "},
        CutCase{"FfmpegRf64", 16, "in.wav",
                {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", "full.wav", "-rf64", "always", "in.wav"},
                "The recording 'in.wav' ends early: its sound data promises "},
        CutCase{"SoxW64", 16, "in.w64", {"sox", "full.wav", "-t", "w64", "in.w64"},
                "The recording 'in.w64' ends early: its sound data promises "},
        CutCase{"SoxFlac", 16, "in.flac", {"sox", "full.wav", "in.flac"},
                "The recording 'in.flac' ends early: it promises "},
        CutCase{"OurCsw2", 16, "in.csw", {"python3", FORMAT_FILES_SCRIPT, "csw", "full.wav", "in.csw", "2"},
                "The recording 'in.csw' ends early: its packed pulses break off after "}),
    [](const auto& info) { return info.param.name; });

// Packed pulses spoilt in the second file: the first is kept, and the report
// says so as plainly as for a cut.
TEST_F(DamageTest, ACswWhosePulsesCannotBeUnpackedKeepsTheRecordsBefore) {
    if (!testsupport::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
    tapesynth::RenderOptions options;
    options.leader_pulses = 2048;
    Synthesise("full.wav", {first_, second_}, options, tapesynth::Container::wav, 16);
    ASSERT_EQ(testsupport::RunProgram(testsupport::ToolPath("python3"),
                                      {FORMAT_FILES_SCRIPT, "csw", "full.wav", "in.csw", "2"}),
              0);
    // Three quarters of the pulses packed anew, then a block of no known type.
    const char* spoil =
        "import sys, zlib\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "r = zlib.decompress(d[0x34:])\n"
        "c = zlib.compressobj()\n"
        "b = c.compress(r[:len(r) * 3 // 4]) + c.flush(zlib.Z_FULL_FLUSH) + b'\\x07' + bytes(64)\n"
        "open(sys.argv[1], 'wb').write(d[:0x34] + b)\n";
    ASSERT_EQ(testsupport::RunProgram(testsupport::ToolPath("python3"), {"-c", spoil, "in.csw"}), 0);

    EXPECT_EQ(Convert({"in.csw", "out.cdt"}), kExitIncomplete) << ReadFile("report.txt");
    const std::string report = ReadFile("report.txt");
    EXPECT_TRUE(Holds(report, "The recording 'in.csw' is damaged after ")) << report;
    EXPECT_TRUE(Holds(report, " s of sound: its packed pulses cannot be unpacked from there.")) << report;
    EXPECT_FALSE(Holds(report, "zlib")) << report;
    EXPECT_FALSE(Holds(report, "invalid block type")) << report;
    const auto records = RecordData(Image("out.cdt"));
    const auto first = tapesynth::FirmwareRecords(first_);
    ASSERT_GE(records.size(), first.size()) << report;
    EXPECT_EQ(std::vector(records.begin(), records.begin() + 2), first);
}

// The times a line names, "at 21.868 s" and the like, in order.
std::vector<std::string> TimesIn(const std::string& line) {
    std::vector<std::string> times;
    for (std::size_t at = line.find(" s"); at != std::string::npos; at = line.find(" s", at + 1)) {
        std::size_t from = at;
        while (from > 0 && (std::isdigit(static_cast<unsigned char>(line[from - 1])) || line[from - 1] == '.')) --from;
        if (from < at) times.push_back(line.substr(from, at - from));
    }
    return times;
}

constexpr double kSamePlace = 0.005;  // seconds

// Worn copies whose damaged records a second reading carries further: the
// lines of such a record name one place where it ended, the second reading's.
TEST_F(DamageTest, ARecordsLinesAgreeOnWhereItEnded) {
    if (!testsupport::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    int carried = 0;
    for (const unsigned seed : {8u, 19u, 26u}) {
        const damagedcopy::Copy copy = damagedcopy::Record(seed, "copy.voc");
        Convert({"copy.voc", "out.cdt"});
        // Joined as one line each, the wrapped pieces with their sentence.
        std::string report;
        for (const std::string& line : ReportLines()) {
            report += line.starts_with("        ") ? line.substr(7) : "\n" + line;
        }
        const std::string broke = "broke off in segment ";
        for (std::size_t at = report.find(broke); at != std::string::npos; at = report.find(broke, at + 1)) {
            const std::size_t end = report.find('\n', at);
            const std::size_t next_end = report.find('\n', end + 1);
            const std::string line = report.substr(at, end - at);
            const std::string ended = report.substr(end + 1, next_end - end - 1);
            ASSERT_TRUE(ended.starts_with("      it ended: ")) << ended << "\n" << report << copy.drawn;
            const auto where = TimesIn(line);
            ASSERT_EQ(where.size(), 1u) << line;
            // The last bit's end and the dropout's start lie a pulse apart at most.
            for (const std::string& time : TimesIn(ended)) {
                EXPECT_NEAR(std::stod(time), std::stod(where.front()), kSamePlace)
                    << line << "\n" << ended << "\n" << copy.drawn;
            }
            if (ended.find("no reading gave segment") != std::string::npos) ++carried;
        }
    }
    // Seed 8 holds such a record: a second reading carries it three segments on.
    EXPECT_GE(carried, 1);
}

// The damaged section comes first, right after the 26-byte file header. With nothing decoded
// before it, the status is a plain failure and not an incomplete image.
TEST_F(DamageTest, DamageBeforeAnySoundLeavesNoImage) {
    WriteFile("in.voc", VocBytes().Raw({3, 2, 0, 0, 9, 0}).Sound8(Rendered(first_)).str());
    EXPECT_EQ(Convert({"in.voc", "out.cdt"}), 1) << ReadFile("report.txt");
    EXPECT_TRUE(ReportHas("The section of type 3 at offset 26 holds 2 bytes, fewer than its fields take (3)"));
    EXPECT_FALSE(Exists("out.cdt"));
}

// 0xFFFE repeats of 16.8 s of silence would be 12 days of it.
TEST_F(DamageTest, RepeatsStopAfterReplayingADayOfSound) {
    WriteFile("in.voc", VocBytes()
                            .Block(6, {0xFE, 0xFF})
                            .Block(3, {0xFF, 0xFF, 0})
                            .Block(7, {})
                            .Sound8(Rendered(first_))
                            .Terminator()
                            .str());
    // Ending the repeats early is reported but does not count as damage: the status is 0, and the
    // sound after the loop is still decoded.
    EXPECT_EQ(Convert({"in.voc", "out.cdt"}), 0) << ReadFile("report.txt");
    // Offset 39 is the end-of-repeat block: 26 bytes of file header, 6 of the repeat block and 7
    // of the silence block come before it.
    EXPECT_TRUE(ReportHas("'in.voc': its repeats stop at offset 39, having replayed 24 hours of sound."))
        << ReadFile("report.txt");
    EXPECT_EQ(RecordData(Image("out.cdt")), tapesynth::FirmwareRecords(first_));
}

// A repeat of one-sample blocks at two rates changes the rate half a
// million times: each change costs the converter only the change itself,
// not a window of samples filled anew, and the records after it are there.
struct FrameFormat {
    std::string name;
    unsigned bits, channels;
};

void PrintTo(const FrameFormat& f, std::ostream* os) { *os << f.name; }

class RateChangeTest : public DamageTest, public ::testing::WithParamInterface<FrameFormat> {};

// Half a million pieces of one frame each, in every format the converter
// shares out differently between its threads.
TEST_P(RateChangeTest, AChangeOfRateAtEverySampleCostsLittle) {
    const FrameFormat& f = GetParam();
    // The samples as frames of this format.
    const auto frames = [&f](const std::vector<std::uint8_t>& samples) {
        // For 16 bits the low byte is 0 and the high byte is the sample less 128, so 200 becomes
        // 0x4800 and the middle level 128 becomes 0. Every channel gets the same sample.
        std::vector<std::uint8_t> bytes;
        for (std::uint8_t b : samples) {
            for (unsigned c = 0; c < f.channels; ++c) {
                if (f.bits == 16) bytes.push_back(0);
                bytes.push_back(f.bits == 16 ? static_cast<std::uint8_t>(b - 128) : b);
            }
        }
        return bytes;
    };
    const unsigned codec = f.bits == 16 ? 4 : 0;
    VocBytes voc(0x0114);
    voc.Block(6, {0xFE, 0xFF});
    // The count of blocks is even, so the rate also changes where one pass ends and the next
    // begins. 65535 passes of 8 blocks make 524280 changes, yet only about two minutes of sound,
    // far from the 24-hour limit on repeats.
    for (int i = 0; i < 8; ++i) voc.Sound9(i % 2 == 0 ? 4166 : 4149, f.bits, f.channels, codec, frames({200}));
    voc.Block(7, {}).Sound9(43478, f.bits, f.channels, codec, frames(Rendered(first_))).Terminator();
    WriteFile("in.voc", voc.str());
    EXPECT_EQ(Convert({"in.voc", "out.cdt"}), 0) << ReadFile("report.txt");
    EXPECT_EQ(RecordData(Image("out.cdt")), tapesynth::FirmwareRecords(first_)) << ReadFile("report.txt");
}

INSTANTIATE_TEST_SUITE_P(Table, RateChangeTest,
                         ::testing::Values(FrameFormat{"EightBitMono", 8, 1}, FrameFormat{"SixteenBitMono", 16, 1},
                                           FrameFormat{"EightBitStereo", 8, 2}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
