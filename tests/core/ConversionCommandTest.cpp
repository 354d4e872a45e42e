// The conversion command end to end: a real child process (the fixture
// converter) in a temporary working directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "convert/ConversionCommand.h"
#include "convert/Messages.h"
#include "converter/ConverterContract.h"
#include "platform/PathSeparator.h"
#include "support/FakeWindow.h"
#include "support/TempWorkDir.h"

namespace {

using convert::CommandButton;
using convert::Field;
using Lines = std::vector<std::string>;

// The argument line that the window's unchanged fields give for a trial; /cpc is the word a final
// run leaves out. The log and arg_buf hold this text alone, while the converter also gets the
// program name in front and "> output.txt" behind it.
const std::string kDesignTrial = "/maxp 20 /diff 30 /pilot 1024 /std 0 /cpc game.voc game.tzx";
const std::string kDesignFinal = "/maxp 20 /diff 30 /pilot 1024 /std 0 game.voc game.tzx";
// What the fixture converter writes as its tape image. It differs from the "older image" text, so
// a test can tell a CDT that was replaced from one that was left alone.
const std::string kTape = "fixture tape image\n";
#ifdef _WIN32
const std::string kInstalledName = "VOC2TZX.exe";
#else
const std::string kInstalledName = "VOC2TZX";
#endif

// Gives each test a working directory holding a converter and a recording. Window and buffers last
// for the whole test, so a second Run sees what the first left behind; the tests of kept images
// depend on that.
class ConversionCommandTest : public testsupport::TempWorkDir {
protected:
    // The base class goes first, because the converter and game.voc are written under relative
    // names and belong in the directory it prepares.
    void SetUp() override {
        TempWorkDir::SetUp();
        // On Linux without ".exe": the program search must fall back to the bare name.
        InstallProgram(FIXTURE_CONVERTER, kInstalledName);
        WriteFile("game.voc", "not really a recording");
    }

    void Run(CommandButton button) { convert::convert_btnClick(window, button, buffers); }

    // The fixture converter leaves the words it was given in fixture_words.txt, one to a line, so
    // a name with blanks stays one entry. Other tests take the mere presence of that file as proof
    // that the converter ran.
    static Lines ReceivedWords() {
        Lines words;
        std::istringstream in(ReadFile("fixture_words.txt"));
        for (std::string word; std::getline(in, word);) words.push_back(word);
        return words;
    }

    testsupport::FakeWindow window;
    // Carries Reelmate's knowledge of a staging file it left itself from one run to the next. With
    // fresh buffers the same file counts as the user's.
    convert::FormBuffers buffers;
};

TEST_F(ConversionCommandTest, TrialShowsTheReportAndThrowsTheImageAway) {
    WriteFile("fixture_report.txt", "first line\nsecond line\n");
    Run(CommandButton::convert_btn);

    // The ">" and "output.txt" arrive as plain words, so no shell stands between the command and
    // the converter. The first word is VOC2TZX.exe even where the installed file has the bare
    // name.
    EXPECT_EQ(ReceivedWords(),
              (Lines{"VOC2TZX.exe", "/maxp", "20", "/diff", "30", "/pilot", "1024", "/std", "0",
                     "/cpc", "game.voc", "game.tzx", ">", "output.txt"}));
    EXPECT_EQ(window.log, (Lines{kDesignTrial, "", "first line", "second line"}));
    EXPECT_TRUE(window.errors.empty());
    // A trial leaves neither the staged image nor a CDT; only the report stays on disk.
    EXPECT_FALSE(Exists("game.tzx"));
    EXPECT_FALSE(Exists("game.cdt"));
    EXPECT_TRUE(Exists("output.txt"));
    EXPECT_EQ(buffers.arg_buf, kDesignTrial);
    EXPECT_EQ(buffers.tzx_name, "game.tzx");
}

// The CDT is given by its full path, yet the converter is told plain game.tzx: staging takes the
// file name alone and happens in the working directory. The older image already at the target
// shows that the copy overwrites.
TEST_F(ConversionCommandTest, FinalCopiesToACdtInAnotherDirectoryAndRemovesTheStagingFile) {
    std::filesystem::create_directory("tapes");
    const std::string cdt = (dir() / "tapes" / "game.cdt").string();
    WriteFile(cdt, "older image");
    window.fields[Field::cdtfile] = cdt;
    WriteFile("fixture_report.txt", "done\n");

    Run(CommandButton::final_btn);

    EXPECT_EQ(ReceivedWords().back(), "output.txt");
    EXPECT_EQ(window.log, (Lines{kDesignFinal, "", "done"}));
    EXPECT_EQ(ReadFile(cdt), kTape);
    EXPECT_FALSE(Exists("game.tzx"));
    EXPECT_TRUE(window.errors.empty());
}

struct ReportCase {
    std::string name;
    std::string report;  // "<none>": the converter writes no report
    Lines shown;         // after the argument line and the empty line
};

// GoogleTest finds this overload through the type's namespace and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class ReportShownTest : public ConversionCommandTest,
                        public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportShownTest, LogShowsArgumentLineEmptyLineAndReport) {
    if (GetParam().report != "<none>") WriteFile("fixture_report.txt", GetParam().report);
    Run(CommandButton::convert_btn);
    Lines expected{kDesignTrial, ""};
    expected.insert(expected.end(), GetParam().shown.begin(), GetParam().shown.end());
    EXPECT_EQ(window.log, expected);
}

// 150 characters and a line feed give a piece of 99 and one of 51. The line with blanks has 2 + 40
// + 1 + 45 = 88 characters and so stays whole. With exactly 99 characters the piece is full before
// the line feed is read, and that left-over line feed must not show as an empty line before
// "next".
INSTANTIATE_TEST_SUITE_P(
    Reports, ReportShownTest,
    ::testing::Values(
        // The report is read in pieces of 99 characters, each a line; the
        // pane breaks none of its own.
        ReportCase{"Line150", std::string(150, 'r') + "\n",
                   {std::string(99, 'r'), std::string(51, 'r')}},
        ReportCase{"WiderThanThePaneWithBlanks",
                   "  " + std::string(40, 'a') + " " + std::string(45, 'b') + "\n",
                   {"  " + std::string(40, 'a') + " " + std::string(45, 'b')}},
        ReportCase{"Exactly99ThenALineFeed", std::string(99, 'f') + "\nnext\n",
                   {std::string(99, 'f'), "next"}},
        ReportCase{"NoFinalLineFeed", "a\nlast", {"a", "last"}},
        ReportCase{"Empty", "", {}}, ReportCase{"Missing", "<none>", {}}));

TEST_F(ConversionCommandTest, AStaleReportIsNotShownAsThisRunsReport) {
    WriteFile("output.txt", "report of an earlier run\n");
    Run(CommandButton::convert_btn);
    EXPECT_EQ(window.log, (Lines{kDesignTrial, ""}));
    EXPECT_FALSE(Exists("output.txt"));
}

TEST_F(ConversionCommandTest, ASecondCommandReplacesTheLog) {
    WriteFile("fixture_report.txt", "one\n");
    Run(CommandButton::convert_btn);
    WriteFile("fixture_report.txt", "two\n");
    Run(CommandButton::final_btn);
    EXPECT_EQ(window.log, (Lines{kDesignFinal, "", "two"}));
}

// The log puts quotation marks around names with blanks so that the line reads unambiguously,
// while the converter receives each name as one word without the marks.
TEST_F(ConversionCommandTest, NamesWithBlanksReachTheConverterWhole) {
    WriteFile("my game.voc", "recording");
    window.fields[Field::vocfile] = "my game.voc";
    window.fields[Field::cdtfile] = "my game.cdt";
    Run(CommandButton::final_btn);

    const Lines words = ReceivedWords();
    // Stops the test here when too few words arrived, since end() - 4 would then point before the
    // start of the vector.
    ASSERT_GE(words.size(), 4u);
    EXPECT_EQ(Lines(words.end() - 4, words.end()),
              (Lines{"my game.voc", "my game.tzx", ">", "output.txt"}));
    EXPECT_EQ(window.log.front(),
              "/maxp 20 /diff 30 /pilot 1024 /std 0 \"my game.voc\" \"my game.tzx\"");
    EXPECT_EQ(ReadFile("my game.cdt"), kTape);
    EXPECT_EQ(ReadFile("my game.voc"), "recording");
}

// The fields are checked before the log is cleared, the old files are removed or the converter is
// started, so a refusal leaves the earlier log and the older CDT as they were.
TEST_F(ConversionCommandTest, BadNumberChangesNothing) {
    window.log = {"earlier"};
    window.fields[Field::maxp] = "abc";
    WriteFile("game.cdt", "older image");
    Run(CommandButton::final_btn);
    EXPECT_EQ(window.errors, (Lines{"'abc' is not a valid integer value"}));
    EXPECT_EQ(window.log, (Lines{"earlier"}));
    EXPECT_FALSE(Exists("fixture_words.txt"));
    EXPECT_EQ(ReadFile("game.cdt"), "older image");
}

TEST_F(ConversionCommandTest, MissingConverterIsSaidInTheLogAndNoFileIsTouched) {
    std::filesystem::remove(kInstalledName);
    const char* old_path = std::getenv("PATH");
    // Copied into a string because the pointer from getenv may not survive the change of PATH that
    // follows.
    const std::string saved = old_path ? old_path : "";
    // Points the search at a folder that does not exist, so that a converter installed on the test
    // machine cannot be found by chance.
    SetEnvironment("PATH", (dir() / "empty").string());
    WriteFile("game.cdt", "older image");
    window.log = {"earlier"};

    Run(CommandButton::final_btn);
    // Restored before the first assertion, because a failing ASSERT leaves the test at once and
    // would pass the changed PATH on to later tests.
    SetEnvironment("PATH", saved);

    // The sentence is one line, however wide.
    ASSERT_EQ(window.log.size(), 2u);
    EXPECT_EQ(window.log[0], kDesignFinal);
    // rfind from position 0 finds the text only at the very start. What follows it, the reason for
    // the failure, is left open apart from its closing full stop.
    EXPECT_EQ(window.log[1].rfind("The converter VOC2TZX.exe could not be started: ", 0), 0u)
        << window.log[1];
    EXPECT_EQ(window.log[1].back(), '.') << window.log[1];
    EXPECT_TRUE(window.errors.empty());
    EXPECT_EQ(ReadFile("game.cdt"), "older image");
}

// The copy in the working directory is removed, so only PATH can lead to the converter. It carries
// the .exe ending on every platform here, so the search must try the full name as well as the bare
// one.
TEST_F(ConversionCommandTest, ConverterIsFoundOnThePathUnderItsExactName) {
    std::filesystem::remove(kInstalledName);
    std::filesystem::create_directory("tools");
    InstallProgram(FIXTURE_CONVERTER, "tools/VOC2TZX.exe");
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    SetEnvironment("PATH", (dir() / "tools").string());
    Run(CommandButton::convert_btn);
    SetEnvironment("PATH", saved);
    EXPECT_EQ(window.log.front(), kDesignTrial);
    EXPECT_TRUE(Exists("fixture_words.txt"));
}

// Both buttons stage under game.tzx and would overwrite it, and a trial would then delete it. The
// file is not one Reelmate left, so each is refused before the log is cleared or the converter
// starts.
TEST_F(ConversionCommandTest, AFileBearingTheStagingNameIsNeverTouched) {
    for (auto button : {CommandButton::convert_btn, CommandButton::final_btn}) {
        WriteFile("game.tzx", "the user's own file");
        window.errors.clear();
        window.log = {"earlier"};
        Run(button);
        EXPECT_EQ(window.errors, (Lines{convert::messages::StagingFileInTheWay("game.tzx")}));
        EXPECT_EQ(ReadFile("game.tzx"), "the user's own file");
        EXPECT_EQ(window.log, (Lines{"earlier"}));
        EXPECT_FALSE(Exists("fixture_words.txt"));
        EXPECT_FALSE(Exists("game.cdt"));
    }
}

// Staging changes the extension: game.cdt stages as game.tzx, but tape.tzx and a name without an
// extension stage under themselves. A final run may overwrite such a file, since the user named it
// as the output, and must not remove it afterwards as a leftover.
TEST_F(ConversionCommandTest, FinalMayReplaceACdtThatIsItsOwnStagingFile) {
    for (const std::string cdt : {"tape.tzx", "tape"}) {
        WriteFile(cdt, "older image");
        window.fields[Field::cdtfile] = cdt;
        Run(CommandButton::final_btn);
        // The streamed part is evaluated only when the expectation fails, so front() is not called
        // on an empty vector.
        EXPECT_TRUE(window.errors.empty()) << window.errors.front();
        EXPECT_EQ(ReadFile(cdt), kTape) << cdt;
    }
    // A trial must not throw such a file away.
    Run(CommandButton::convert_btn);
    // The CDT field still holds "tape" from the last pass, so the trial would stage on the
    // finished image and then delete it. It is refused with a single error.
    EXPECT_EQ(window.errors.size(), 1u);
    EXPECT_EQ(ReadFile("tape"), kTape);
}

// Every spelling of the recording's own name, and a link to it, is refused
// as the CDT name before anything runs; a trial, which copies nothing, runs.
TEST_F(ConversionCommandTest, ACdtNameThatNamesTheRecordingIsRefusedBeforeAnythingRuns) {
    WriteFile("victim.voc", "the only recording");
    WriteFile("output.txt", "report of an earlier run\n");
    window.fields[Field::vocfile] = "victim.voc";
    const std::string folder = dir().filename().string();
    std::vector<std::string> spellings{"victim.voc", "./victim.voc", "../" + folder + "/victim.voc",
                                       (dir() / "victim.voc").string()};
    // Another case names the same file only where the file system folds case.
    if (Exists("VICTIM.VOC")) spellings.push_back("VICTIM.VOC");
    // With an error code, a file system that cannot make links drops that spelling from the list
    // instead of ending the test with an exception.
    std::error_code no_link;
    std::filesystem::create_hard_link("victim.voc", "hard link.cdt", no_link);
    if (!no_link) spellings.push_back("hard link.cdt");
    std::filesystem::create_symlink("victim.voc", "symbolic link.cdt", no_link);
    if (!no_link) spellings.push_back("symbolic link.cdt");
#ifndef _WIN32
    EXPECT_EQ(spellings.size(), 6u);  // both links are made here
#endif

    for (const std::string& cdt : spellings) {
        SCOPED_TRACE(cdt);
        window.errors.clear();
        window.log = {"earlier"};
        window.fields[Field::cdtfile] = cdt;
        Run(CommandButton::final_btn);
        // The message repeats the CDT name as the user typed it, not the path it resolves to.
        ASSERT_EQ(window.errors,
                  (Lines{convert::messages::CdtNamesTheRecording(cdt, "victim.voc")}));
        EXPECT_EQ(window.errors.front().back(), '.');
        EXPECT_EQ(ReadFile("victim.voc"), "the only recording");
        EXPECT_EQ(window.log, (Lines{"earlier"}));
        EXPECT_FALSE(Exists("fixture_words.txt"));
        // The old report is still there, which shows that this check comes before the step that
        // removes it.
        EXPECT_EQ(ReadFile("output.txt"), "report of an earlier run\n");
    }

    // The CDT field keeps the last spelling from the loop, so the trial runs with a name that a
    // final run has just refused.
    window.errors.clear();
    Run(CommandButton::convert_btn);
    EXPECT_TRUE(window.errors.empty());
    EXPECT_TRUE(Exists("fixture_words.txt"));
    EXPECT_EQ(ReadFile("victim.voc"), "the only recording");
}

// The report is written by every run: a CDT name that names it is refused,
// before the run where the report stands already, and instead of the copy
// where it first came with this run (the image then stays staged).
TEST_F(ConversionCommandTest, ACdtNameThatNamesTheReportIsRefused) {
    WriteFile("fixture_report.txt", "this run's report\n");
    // Spelt with a leading "." and separator, so comparing the two names as text would not find
    // them equal.
    const std::string spelt_otherwise = std::string(".") + platform::kPathSeparator + "output.txt";
    window.fields[Field::cdtfile] = spelt_otherwise;
    Run(CommandButton::final_btn);
    EXPECT_EQ(window.errors, (Lines{convert::messages::CdtNamedTheReport(spelt_otherwise, "output.txt",
                                                                          "output.tzx")}));
    EXPECT_EQ(ReadFile("output.txt"), "this run's report\n");
    EXPECT_EQ(ReadFile("output.tzx"), kTape);
    // The run itself was completed, so its log is shown in full; only the copy was refused. The
    // CDT name output.txt gives output.tzx as the staging name.
    EXPECT_EQ(window.log, (Lines{"/maxp 20 /diff 30 /pilot 1024 /std 0 game.voc output.tzx", "",
                                 "this run's report"}));

    window.errors.clear();
    // The first run left this file, so it has to go before its absence can show that the second
    // command started nothing.
    std::filesystem::remove("fixture_words.txt");
    window.fields[Field::cdtfile] = "output.txt";
    Run(CommandButton::final_btn);
    EXPECT_EQ(window.errors,
              (Lines{convert::messages::CdtNamesTheReport("output.txt", "output.txt")}));
    EXPECT_FALSE(Exists("fixture_words.txt"));
    EXPECT_EQ(ReadFile("output.txt"), "this run's report\n");
}

// The old report is removed before every run.
TEST_F(ConversionCommandTest, ARecordingThatIsTheReportFileIsRefused) {
    WriteFile("output.txt", "a recording");
    window.fields[Field::vocfile] = "output.txt";
    // Both buttons are refused here, unlike a CDT name that names the recording: a trial copies
    // nothing but does remove the old report, which would be the recording itself.
    for (auto button : {CommandButton::convert_btn, CommandButton::final_btn}) {
        window.errors.clear();
        Run(button);
        EXPECT_EQ(window.errors,
                  (Lines{convert::messages::RecordingIsTheReport("output.txt", "output.txt")}));
        EXPECT_EQ(ReadFile("output.txt"), "a recording");
        EXPECT_FALSE(Exists("fixture_words.txt"));
    }
}

class FailedCopyTest : public ConversionCommandTest {
protected:
    // A final run whose copy fails: the image stays as the staging file.
    void FailACopy() {
        // The copy does not create missing folders, so this target makes it fail after the
        // converter has run and the image is staged.
        const std::string cdt = (dir() / "no such folder" / "game.cdt").string();
        window.fields[Field::cdtfile] = cdt;
        Run(CommandButton::final_btn);
        ASSERT_EQ(window.errors.size(), 1u);
        const std::string& error = window.errors[0];
        EXPECT_EQ(error.rfind("The tape image could not be copied from 'game.tzx' to '" + cdt + "' (", 0), 0u)
            << error;
        // The end of the message is compared word for word. Between it and the checked beginning
        // stands the reason in brackets, which is left open.
        const std::string advice =
            "; it is kept as 'game.tzx' in the working folder, until the next run that stages under "
            "that name replaces it while Reelmate stays open (once Reelmate is closed, it is yours to "
            "move or remove). Choose an Output CDT in a folder you can write to and press Make Final "
            "again.";
        EXPECT_GT(error.size(), advice.size());
        // The min keeps the subtraction from wrapping round when the message is shorter than the
        // advice; the whole message is then compared, and the test fails with a readable
        // difference instead of an exception from substr.
        EXPECT_EQ(error.substr(error.size() - std::min(error.size(), advice.size())), advice);
        ASSERT_EQ(ReadFile("game.tzx"), kTape);
        // Callers start with no errors and a CDT name that can be written. game.cdt stages as
        // game.tzx again, so their next run meets the kept image.
        window.errors.clear();
        window.fields[Field::cdtfile] = "game.cdt";
    }
};

// The image a failed copy kept is Reelmate's own: the next run replaces it,
// a trial as well as a final run.
TEST_F(FailedCopyTest, TheKeptImageDoesNotBlockTheNextRun) {
    FailACopy();
    WriteFile("fixture_report.txt", "second run\n");
    Run(CommandButton::final_btn);
    EXPECT_TRUE(window.errors.empty()) << window.errors.front();
    EXPECT_EQ(ReadFile("game.cdt"), kTape);
    EXPECT_FALSE(Exists("game.tzx"));
    EXPECT_EQ(window.log.back(), "second run");

    FailACopy();
    Run(CommandButton::convert_btn);
    EXPECT_TRUE(window.errors.empty()) << window.errors.front();
    EXPECT_FALSE(Exists("game.tzx"));
}

// Removed before the run, the kept image never passes for this run's when
// the converter writes none.
TEST_F(FailedCopyTest, TheKeptImageIsNotCopiedAsTheImageOfARunThatMadeNone) {
    FailACopy();
    // The presence of this file makes the fixture converter write no image; its content plays no
    // part.
    WriteFile("fixture_no_tape", "");
    Run(CommandButton::final_btn);
    EXPECT_TRUE(window.errors.empty()) << window.errors.front();
    EXPECT_FALSE(Exists("game.cdt"));
    EXPECT_FALSE(Exists("game.tzx"));
}

// For the table's functions, which stand outside the fixture class. Binary mode keeps the line
// feed in kTape a single byte on Windows too, and the stream closes at the end of the statement,
// so the file is complete when the next step reads it.
void WriteText(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

// One way in which the kept image stops being Reelmate's: change runs after the failed copy and
// before the next command, and vocfile is the recording chosen for that command.
struct AfterTheCopy {
    std::string name;
    std::function<void()> change;
    std::string vocfile = "game.voc";
};

void PrintTo(const AfterTheCopy& c, std::ostream* os) { *os << c.name; }

class KeptImageChangedTest : public FailedCopyTest,
                             public ::testing::WithParamInterface<AfterTheCopy> {};

// Once it is not exactly the file Reelmate left, or is the recording to
// convert, it is the user's: refused, named, never touched.
TEST_P(KeptImageChangedTest, IsTheUsersAndNeverTouched) {
    FailACopy();
    GetParam().change();
    // Read after the change, so each case is held to its own content, whether that is new text or
    // the image as it was kept.
    const std::string before = ReadFile("game.tzx");
    window.fields[Field::vocfile] = GetParam().vocfile;
    // The restart is played by fresh buffers, because the table's function cannot reach the
    // fixture's members. The case is picked by its name, so renaming it in the table means
    // changing it here too.
    if (GetParam().name == "AfterARestart") buffers = convert::FormBuffers{};
    for (auto button : {CommandButton::final_btn, CommandButton::convert_btn}) {
        window.errors.clear();
        Run(button);
        EXPECT_EQ(window.errors, (Lines{convert::messages::StagingFileInTheWay("game.tzx")}));
        EXPECT_EQ(ReadFile("game.tzx"), before);
        EXPECT_FALSE(Exists("game.cdt"));
    }
}

// Each row breaks one condition. Equal bytes in a new file are not enough, and neither is an
// untouched content with another time. In the last two rows the file is exactly as it was left,
// but the buffers have forgotten it or it is now the recording.
INSTANTIATE_TEST_SUITE_P(
    Table, KeptImageChangedTest,
    ::testing::Values(
        AfterTheCopy{"Rewritten", [] { WriteText("game.tzx", "the user's own image"); }},
        AfterTheCopy{"ReplacedByTheSameBytes",
                     [] {
                         std::filesystem::remove("game.tzx");
                         WriteText("game.tzx", kTape);
                     }},
        AfterTheCopy{"Touched",
                     [] {
                         const auto when = std::filesystem::last_write_time("game.tzx");
                         // Ten seconds are added to the file's own time, so the difference shows
                         // even where the file system stores times coarsely.
                         std::filesystem::last_write_time("game.tzx", when + std::chrono::seconds(10));
                     }},
        AfterTheCopy{"AfterARestart", [] {}},
        AfterTheCopy{"ChosenAsTheRecording", [] {}, "game.tzx"}));

TEST_F(ConversionCommandTest, OverLongNamesAreRefusedBeforeAnythingRuns) {
    window.fields[Field::cdtfile] = std::string(500, 'c');
    Run(CommandButton::final_btn);
    EXPECT_EQ(window.errors, (Lines{convert::messages::CdtNameTooLong(1)}));

    window.errors.clear();
    // 144 characters pass the limit on the name itself, but the argument line carrying the staging
    // name made from it becomes too long. The two refusals have different messages.
    window.fields[Field::cdtfile] = std::string(140, 'c') + ".cdt";
    Run(CommandButton::final_btn);
    ASSERT_EQ(window.errors.size(), 1u);
    EXPECT_NE(window.errors[0].find("too long for the converter's command line"),
              std::string::npos);
    EXPECT_FALSE(Exists("fixture_words.txt"));
}

// A converter that makes no image is not reported as a window error, and the CDT from an earlier
// run survives, because nothing is removed from the target before there is an image to copy.
TEST_F(ConversionCommandTest, NoImageFromTheConverterMeansNoCopy) {
    WriteFile("fixture_no_tape", "");
    WriteFile("game.cdt", "older image");
    Run(CommandButton::final_btn);
    EXPECT_TRUE(window.errors.empty());
    EXPECT_EQ(ReadFile("game.cdt"), "older image");
}

}  // namespace
