// The converter's command line and its failures, through the real program.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "converter/ConverterFixture.h"
#include "converter/VocBytes.h"
#include "converter/RecordingFormats.h"

namespace {

using testsupport::VocBytes;

// Runs the converter as a child process on good, broken and clashing input, and checks the exit
// status, the text it gives and the files it leaves behind. Two tables cover the refusals: one
// expects a message and no image, the other expects the recording's bytes to survive when a report
// or image name leads back to it. Single tests then cover the options, where the report goes, the
// help, and the replacing of older files. They share a small recording, good.voc, made afresh
// before each test. Convert adds "> report.txt" by itself, so tests that need another report name,
// or none, call RunProgram directly.
class CommandLineTest : public testsupport::ConverterFixture {
protected:
    // The base's SetUp has to come first: good.voc is a relative name and must land in the test's
    // own working directory.
    void SetUp() override {
        ConverterFixture::SetUp();
        tapesynth::RenderOptions options;
        options.leader_pulses = 2048;
        // One program of 300 bytes; the tests below expect it to convert to exactly 2 records.
        Synthesise("good.voc", {tapesynth::SampleProgram("GOOD", 300)}, options,
                   tapesynth::Container::voc_type1, 8);
    }

    // ReportHas treats a line feed as a blank, so it cannot notice a line that is too long; this
    // looks at the report's lines as they were really broken.
    void ExpectReportLinesFit() {
        for (const auto& line : ReportLines()) EXPECT_LE(line.size(), voc2tzx::kReportLineChars) << line;
    }
};

// One row of the failure table. `words` leaves out the report's name, which Convert appends.
struct FailureCase {
    std::string name;
    // Null where good.voc is enough, or where the run is meant to fail without any file being
    // made.
    std::function<void()> prepare;  // writes the input files
    std::vector<std::string> words;
    // In the table, 2 goes with command lines that are refused as given, and 1 with runs that fail
    // on the recording, on finding no record, or on the output.
    int status;
    std::string says;  // a piece of the report
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public CommandLineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, SaysWhatIsWrongAndWritesNoImage) {
    const FailureCase& c = GetParam();
    if (c.prepare) c.prepare();
    EXPECT_EQ(Convert(c.words), c.status);
    EXPECT_TRUE(ReportHas(c.says)) << ReadFile("report.txt");
    EXPECT_FALSE(Exists("out.cdt"));
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        // With a start position of 0, rfind can match only at the front of the name, so this tests
        // for a prefix. A failed run must clear away its unfinished output as well as leave no
        // out.cdt.
        EXPECT_EQ(entry.path().filename().string().rfind(".reelmate-part-", 0), std::string::npos)
            << "temporary file left: " << entry.path();
    }
    ExpectReportLinesFit();
}

// Binary mode keeps a 0x0A byte from becoming two bytes on Windows, which would shift the header
// fields. The unnamed stream closes at the end of the statement, so the file is complete before
// the converter opens it.
void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

// 128 is the middle of the unsigned 8-bit range, so as plain samples this is silence; the codec
// cases use it merely as a payload.
const std::vector<std::uint8_t> kQuiet(4000, 128);

// Each case's name becomes part of its test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureTest,
    ::testing::Values(
        FailureCase{"UnknownOption", nullptr, {"/fast", "good.voc", "out.cdt"}, 2,
                    "Unknown option /fast"},
        FailureCase{"MissingValue", nullptr, {"good.voc", "out.cdt", "/maxp"}, 2,
                    "The option /maxp needs a number"},
        FailureCase{"NonIntegerValue", nullptr, {"/diff", "x", "good.voc", "out.cdt"}, 2,
                    "needs a whole number, not 'x'"},
        FailureCase{"OutOfRange", nullptr, {"/maxp", "500", "good.voc", "out.cdt"}, 2,
                    "/maxp 500 is out of range: use 0 to 100"},
        FailureCase{"SlockValueOutOfRange", nullptr, {"/slock1", "7", "good.voc", "out.cdt"}, 2,
                    "/slock1 7 is out of range: use 0 to 6"},
        FailureCase{"NoNames", nullptr, {"/cpc"}, 2, "No input recording is named"},
        FailureCase{"OneName", nullptr, {"good.voc"}, 2, "Only one name was given"},
        FailureCase{"ThreeNames", nullptr, {"my", "game.voc", "out.cdt"}, 2, "Too many names"},
        FailureCase{"MissingInput", nullptr, {"none.voc", "out.cdt"}, 1,
                    "Cannot read 'none.voc': No such file or directory."},
        FailureCase{"NotARecording", [] { Write("notes.voc", "just some text\n"); },
                    {"notes.voc", "out.cdt"}, 1,
                    std::string("'notes.voc' is not a recording VOC2TZX reads (") +
                        converter::RecordingFormatNames() + ")."},
        FailureCase{"TruncatedHeader", [] { Write("cut.voc", VocBytes().str().substr(0, 23)); },
                    {"cut.voc", "out.cdt"}, 1, "is cut short"},
        FailureCase{"BadCheckValue",
                    [] {
                        std::string bytes = VocBytes().str();
                        // Bytes 24 and 25 of a VOC header hold a check value, low byte first: the
                        // inverted version plus 0x1234. Version 0x010A gives 0x1129 and 0x0114
                        // gives 0x111F, so a low byte of 0 matches neither.
                        bytes[24] = 0;
                        Write("bad.voc", bytes);
                    },
                    {"bad.voc", "out.cdt"}, 1, "damaged VOC header"},
        FailureCase{"BlockLengthPastTheEnd",
                    [] { Write("long.voc", VocBytes().Raw({1, 0x00, 0x10, 0x00, 233, 0}).str()); },
                    {"long.voc", "out.cdt"}, 1,
                    "The recording 'long.voc' ends early: its sound block promises 0.09 s, the file holds "
                    "0.00 s."},
        FailureCase{"CreativeAdpcm", [] { Write("adpcm.voc", VocBytes().Sound8(kQuiet, 233, 1).str()); },
                    {"adpcm.voc", "out.cdt"}, 1, "Creative ADPCM (codec 1)"},
        FailureCase{"ALaw",
                    [] { Write("alaw.voc", VocBytes(0x0114).Sound9(8000, 8, 1, 6, kQuiet).str()); },
                    {"alaw.voc", "out.cdt"}, 1, "is A-law, which is not supported"},
        FailureCase{"MuLaw",
                    [] { Write("ulaw.voc", VocBytes(0x0114).Sound9(8000, 8, 1, 7, kQuiet).str()); },
                    {"ulaw.voc", "out.cdt"}, 1, "is u-law"},
        FailureCase{"FourBitAdpcm",
                    [] {
                        // Takes the same payload as the A-law and u-law cases; what differs is 4
                        // bits a sample instead of 8, and codec 0x200 instead of 6 or 7.
                        Write("adpcm9.voc", VocBytes(0x0114).Sound9(8000, 4, 1, 0x200, kQuiet).str());
                    },
                    {"adpcm9.voc", "out.cdt"}, 1, "is 4-bit ADPCM"},
        FailureCase{"WavOfAnUnknownCodec",
                    [] {
                        // The lengths are given because the literals hold zero bytes, at which a
                        // plain C string would end. The format tag is 0x1234, and the RIFF size
                        // 0x28 is right: 24 + 20 + 4 bytes in all, less the first 8, is 40.
                        std::string wav("RIFF\x28\0\0\0WAVEfmt \x10\0\0\0\x34\x12\x01\0", 24);
                        // The other fields agree with each other, so the tag is the one odd thing:
                        // 44100 Hz at 2 bytes a sample makes 88200 bytes a second.
                        wav += std::string("\x44\xAC\0\0\x88\x58\x01\0\x02\0\x10\0data\x04\0\0\0", 20);
                        // The 4 bytes that the data chunk's size promises, two 16-bit samples.
                        wav += std::string(4, '\0');
                        Write("codec.wav", wav);
                    },
                    {"codec.wav", "out.cdt"}, 1, "Cannot read 'codec.wav': "},
        FailureCase{"CswOfAnUnknownVersion",
                    [] { Write("v3.csw", std::string("Compressed Square Wave\x1A\x03\x00", 25) + std::string(40, '\x10')); },
                    {"v3.csw", "out.cdt"}, 1,
                    "The recording 'v3.csw' is a CSW file of version 3.0, which VOC2TZX does not read (it reads "
                    "1.01 and 2.0)."},
        FailureCase{"CswCutInItsHeader",
                    [] { Write("cut.csw", std::string("Compressed Square Wave\x1A\x02\x00\x44\xAC\0\0\x10\0\0\0\x02", 34)); },
                    {"cut.csw", "out.cdt"}, 1, "The recording 'cut.csw' ends early: it is cut off inside its header."},
        FailureCase{"CswOfNoSampleRate",
                    [] { Write("rate.csw", std::string("Compressed Square Wave\x1A\x01\x01\0\0\x01\0\0\0\0", 32) + "\x10\x10"); },
                    {"rate.csw", "out.cdt"}, 1, "The recording 'rate.csw' is damaged: its header gives a sample rate of 0 Hz."},
        FailureCase{"CswPackedByAnUnknownMethod",
                    [] { Write("m3.csw", std::string("Compressed Square Wave\x1A\x01\x01\x44\xAC\x03\0\0\0\0", 32) + "\x10\x10"); },
                    {"m3.csw", "out.cdt"}, 1,
                    "The recording 'm3.csw' is a CSW file packed by method 3, which VOC2TZX does not read (it "
                    "reads RLE and, in version 2.0, Z-RLE)."},
        FailureCase{"CswWhosePulsesDoNotUnpack",
                    [] {
                        // The fixed part of a CSW 2.0 header up to its extension length, here 0:
                        // 36 bytes, with 44100 Hz, 16 pulses and method 2, Z-RLE.
                        std::string csw("Compressed Square Wave\x1A\x02\x00\x44\xAC\0\0\x10\0\0\0\x02\0\0", 36);
                        // Sixteen bytes for the encoder's name complete the 52-byte header, so the
                        // text after it is taken as packed pulses. A zlib stream's first byte has
                        // 8 in its low four bits; 'n' is 0x6E, which has 14, so unpacking fails at
                        // once and the message says 0.00 s.
                        Write("packed.csw", csw + std::string(16, 'a') + "not a zlib stream");
                    },
                    {"packed.csw", "out.cdt"}, 1,
                    "The recording 'packed.csw' is damaged after 0.00 s of sound: its packed pulses cannot be "
                    "unpacked from there."},
        FailureCase{"NoRecordInSilence", [] { Write("quiet.voc", VocBytes().Sound8(kQuiet).str()); },
                    {"quiet.voc", "out.cdt"}, 1, "No record found in 'quiet.voc'"},
        FailureCase{"OutputNamesTheInput", nullptr, {"good.voc", "./good.voc"}, 1,
                    "names the recording itself"},
        FailureCase{"WriteFails", nullptr, {"good.voc", "missing/out.cdt"}, 1,
                    "Cannot write the tape image 'missing/out.cdt'"}),
    [](const auto& info) { return info.param.name; });

// The failure table checks the message for this clash; here the recording's bytes are compared
// before and after.
TEST_F(CommandLineTest, OutputNamingTheInputLeavesTheRecordingUntouched) {
    const std::string before = ReadFile("good.voc");
    EXPECT_EQ(Convert({"good.voc", "good.voc"}), 1);
    EXPECT_EQ(ReadFile("good.voc"), before);
}

// One row of the clash table. Unlike FailureCase, `words` names the report too, since that name is
// often the one that clashes.
struct NamesCase {
    std::string name;
    std::function<std::error_code()> prepare;  // makes links; an error skips the case
    std::vector<std::string> words;            // "> FILE" included
    // In the table, a clash of the report's name gives 2, and an image that names the recording
    // gives 1.
    int status;
    std::string says;  // a piece of what standard output or the report shows
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

class ClashingNamesTest : public CommandLineTest, public ::testing::WithParamInterface<NamesCase> {};

TEST_P(ClashingNamesTest, LeaveTheRecordingUntouchedAndWriteNoImage) {
    const NamesCase& c = GetParam();
    if (c.prepare) {
        // Not every file system or account may make links, so a case that cannot be set up is
        // skipped and not failed.
        if (const auto error = c.prepare()) GTEST_SKIP() << "cannot make the link: " << error.message();
    }
    const std::string before = ReadFile("good.voc");
    // Not through Convert, which would add a second "> report.txt" after the case's own.
    EXPECT_EQ(testsupport::RunProgram(VOC2TZX_PROGRAM, c.words, "stdout.txt"), c.status);
    EXPECT_EQ(ReadFile("good.voc"), before);
    // The image's name is either free or the recording's own link.
    if (Exists("out.tzx")) {
        // Catches what the check on good.voc cannot: an image put in the link's place would leave
        // the recording as it was, but out.tzx would then read differently.
        EXPECT_EQ(ReadFile("out.tzx"), before);
    }
    // A refused report name leaves standard output as the place for the message; report.txt is
    // there only in cases that name it. The search is a plain one, without ReportHas's unwrapping,
    // so `says` must be a piece that is not broken across lines.
    const std::string said = ReadFile("stdout.txt") + (Exists("report.txt") ? ReadFile("report.txt") : "");
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
}

// The overload with an error code does not throw on a file system error, so the caller can turn a
// refusal into a skip.
std::error_code HardLink(const std::string& to, const std::string& name) {
    std::error_code error;
    std::filesystem::create_hard_link(to, name, error);
    return error;
}

// The target is kept as text and resolved from the link's own directory; that works here because
// link and recording lie side by side.
std::error_code SymbolicLink(const std::string& to, const std::string& name) {
    std::error_code error;
    std::filesystem::create_symlink(to, name, error);
    return error;
}

const std::string kOverRecording = "would be written over the recording; nothing was converted.";
const std::string kOverImage = "would be written over the tape image; nothing was converted.";

// The same file is reached by its own name, a roundabout path, a hard link and a symbolic link, so
// comparing names as text would not pass. In the case with /fast the clash must be reported
// although an option is wrong too: both give 2, and only the text tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Table, ClashingNamesTest,
    ::testing::Values(
        NamesCase{"ReportIsTheRecording", nullptr,
                  {"/maxp", "20", "good.voc", "out.tzx", ">", "good.voc"}, 2,
                  "VOC2TZX: the report 'good.voc' " + kOverRecording},
        NamesCase{"ReportIsTheRecordingByAnotherPath",
                  [] {
                      std::error_code error;
                      // The directory must really exist, or "sub/../good.voc" would not resolve on
                      // POSIX systems.
                      std::filesystem::create_directory("sub", error);
                      return error;
                  },
                  {"good.voc", "out.tzx", ">", "sub/../good.voc"}, 2, kOverRecording},
        NamesCase{"ReportIsAHardLinkToTheRecording", [] { return HardLink("good.voc", "link.voc"); },
                  {"good.voc", "out.tzx", ">", "link.voc"}, 2, kOverRecording},
        NamesCase{"ReportIsASymbolicLinkToTheRecording",
                  [] { return SymbolicLink("good.voc", "alias.voc"); },
                  {"good.voc", "out.tzx", ">", "alias.voc"}, 2, kOverRecording},
        NamesCase{"ReportIsTheImage", nullptr, {"good.voc", "out.tzx", ">", "./out.tzx"}, 2,
                  kOverImage},
        NamesCase{"ReportIsTheImageWithWrongOptions", nullptr,
                  {"/fast", "good.voc", "out.tzx", ">", "out.tzx"}, 2, kOverImage},
        NamesCase{"ImageIsAHardLinkToTheRecording", [] { return HardLink("good.voc", "out.tzx"); },
                  {"good.voc", "out.tzx", ">", "report.txt"}, 1, "names the recording itself"},
        NamesCase{"ImageIsASymbolicLinkToTheRecording",
                  [] { return SymbolicLink("good.voc", "out.tzx"); },
                  {"good.voc", "out.tzx", ">", "report.txt"}, 1, "names the recording itself"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CommandLineTest, EveryOptionIsTakenInAnyOrder) {
    // Mixes options with and without a value, an upper-case name and a number with a plus sign.
    ASSERT_EQ(Convert({"/pilot", "512", "/cpc", "/std", "5", "/slskip", "0", "/diff", "25",
                       "/MAXP", "+25", "good.voc", "out.cdt"}),
              0)
        << ReadFile("report.txt");
    // The settings come in the report's own order, not that of the command line, where /pilot was
    // first and /MAXP last.
    EXPECT_TRUE(ReportHas("Settings: maxp 25%, diff 25%, pilot 512, std 5%, slskip 0"));
    EXPECT_TRUE(ReportHas("Mode: firmware records, check"));
    EXPECT_TRUE(Exists("out.cdt"));
    ExpectReportLinesFit();
}

TEST_F(CommandLineTest, ReportGoesToTheNamedFileAndOneLineToStandardOutput) {
    ASSERT_EQ(Convert({"good.voc", "out.cdt"}), 0);
    std::string said = ReadFile("stdout.txt");
    // On Windows the line may end in CR LF; dropping the CR lets one expected text serve every
    // platform.
    said.erase(std::remove(said.begin(), said.end(), '\r'), said.end());
    EXPECT_EQ(said, "VOC2TZX: report written to report.txt\n");
    EXPECT_TRUE(ReportHas("Tape image written: 2 records."));
    // Without "> FILE" the report is the standard output, for a shell's own redirect.
    ASSERT_EQ(testsupport::RunProgram(VOC2TZX_PROGRAM, {"good.voc", "again.cdt"}, "shell.txt"), 0);
    // ReportHas reads report.txt, which still holds the first run's report, so the second run's
    // output is searched directly.
    EXPECT_NE(ReadFile("shell.txt").find("Tape image written: 2 records."), std::string::npos);
    EXPECT_TRUE(Exists("again.cdt"));
}

TEST_F(CommandLineTest, ReplacesAnOlderReport) {
    // Made long on purpose: a new report written over it without cutting the file would leave a
    // tail of x's behind.
    WriteFile("report.txt", std::string(10000, 'x'));
    ASSERT_EQ(Convert({"good.voc", "out.cdt"}), 0);
    // Looks for 21 x's in a row, a run that ordinary report text would not hold.
    EXPECT_EQ(ReadFile("report.txt").find('x' + std::string(20, 'x')), std::string::npos);
}

TEST_F(CommandLineTest, HelpListsEveryOptionWithRangeAndDefault) {
    for (const std::string word : {"--help", "/?"}) {
        ASSERT_EQ(testsupport::RunProgram(VOC2TZX_PROGRAM, {word}, "help.txt"), 0);
        const std::string help = ReadFile("help.txt");
        for (const char* option : {"/maxp", "/diff", "/pilot", "/std", "/cpc", "/slock1",
                                   "/slock2", "/slock3", "/slock4", "/slskip"}) {
            EXPECT_NE(help.find(option), std::string::npos) << option;
        }
        // The default stands in brackets after the range; the range is the one the failure table
        // expects in the message for /maxp 500.
        EXPECT_NE(help.find("0 to 100 (20)"), std::string::npos);
        EXPECT_NE(help.find("(1024)"), std::string::npos);
    }
}

// The failing run must come first, while the older image is still there to be lost; the good run
// then shows that an existing file does not itself prevent writing.
TEST_F(CommandLineTest, AnOlderImageIsReplacedOnlyWhenTheNewOneIsWhole) {
    WriteFile("out.cdt", "older image");
    Write("quiet.voc", VocBytes().Sound8(kQuiet).str());
    EXPECT_EQ(Convert({"quiet.voc", "out.cdt"}), 1);
    EXPECT_EQ(ReadFile("out.cdt"), "older image");
    EXPECT_EQ(Convert({"good.voc", "out.cdt"}), 0);
    // The older text is no TZX header, so a valid one shows that the file was really replaced.
    EXPECT_TRUE(Image("out.cdt").valid_header);
}

}  // namespace
