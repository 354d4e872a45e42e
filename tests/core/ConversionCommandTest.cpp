// The conversion command end to end: a real child process (the fixture
// converter) in a temporary working directory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "convert/ConversionCommand.h"
#include "convert/Messages.h"
#include "converter/ConverterContract.h"
#include "support/FakeWindow.h"
#include "support/TempWorkDir.h"

namespace {

using convert::CommandButton;
using convert::Field;
using Lines = std::vector<std::string>;

// The argument lines for the fields FakeWindow starts with. Trial and final differ by /cpc, so a
// log line also tells which button was used.
const std::string kDesignTrial = "/maxp 20 /diff 30 /pilot 1024 /std 0 /cpc game.voc game.tzx";
const std::string kDesignFinal = "/maxp 20 /diff 30 /pilot 1024 /std 0 game.voc game.tzx";
// The image the fixture converter writes, compared whole to prove that a tape file comes from this
// run and not from an older one.
const std::string kTape = "fixture tape image\n";
constexpr std::size_t kColumns = converter::kLogPaneColumns;
#ifdef _WIN32
const std::string kInstalledName = "VOC2TZX.exe";
#else
const std::string kInstalledName = "VOC2TZX";
#endif

// GoogleTest builds a new fixture object for each test, so window and buffers start fresh; within
// one test they carry over from one Run to the next.
class ConversionCommandTest : public testsupport::TempWorkDir {
protected:
    void SetUp() override {
        TempWorkDir::SetUp();
        // On Linux without ".exe": the program search must fall back to the bare name.
        InstallProgram(FIXTURE_CONVERTER, kInstalledName);
        WriteFile("game.voc", "not really a recording");
    }

    // Calls the command as a click would. The result is read afterwards from window.log,
    // window.errors, the buffers and the files in the working directory.
    void Run(CommandButton button) { convert::convert_btnClick(window, button, buffers); }

    // The words the child process was started with, one to a line in fixture_words.txt. Other
    // tests use the mere existence of that file as the sign that the converter ran.
    static Lines ReceivedWords() {
        Lines words;
        std::istringstream in(ReadFile("fixture_words.txt"));
        for (std::string word; std::getline(in, word);) words.push_back(word);
        return words;
    }

    // Stands in for the form: the command reads its fields and writes to its log and errors.
    testsupport::FakeWindow window;
    convert::FormBuffers buffers;
};

TEST_F(ConversionCommandTest, TrialShowsTheReportAndThrowsTheImageAway) {
    // The fixture converter passes this text on as its report.
    WriteFile("fixture_report.txt", "first line\nsecond line\n");
    Run(CommandButton::convert_btn);

    // The > and the file name arrive as words of their own, so no shell took them for a
    // redirection. The first word is VOC2TZX.exe even where the program is installed under the
    // bare name.
    EXPECT_EQ(ReceivedWords(),
              (Lines{"VOC2TZX.exe", "/maxp", "20", "/diff", "30", "/pilot", "1024", "/std", "0",
                     "/cpc", "game.voc", "game.tzx", ">", "output.txt"}));
    EXPECT_EQ(window.log, (Lines{kDesignTrial, "", "first line", "second line"}));
    EXPECT_TRUE(window.errors.empty());
    EXPECT_FALSE(Exists("game.tzx"));
    EXPECT_FALSE(Exists("game.cdt"));
    EXPECT_TRUE(Exists("output.txt"));
    // Both buffers keep their texts after the command has ended.
    EXPECT_EQ(buffers.arg_buf, kDesignTrial);
    EXPECT_EQ(buffers.tzx_name, "game.tzx");
}

TEST_F(ConversionCommandTest, FinalCopiesToACdtInAnotherDirectoryAndRemovesTheStagingFile) {
    std::filesystem::create_directory("tapes");
    // The target has a folder, but the staging name is made from the bare file name, so the
    // converter still writes game.tzx in the working directory.
    const std::string cdt = (dir() / "tapes" / "game.cdt").string();
    // An existing target must be overwritten, not kept or refused.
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

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to a fixture that already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class ReportShownTest : public ConversionCommandTest,
                        public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportShownTest, LogShowsArgumentLineEmptyLineAndReport) {
    // Leaving the file out differs from writing an empty one, yet both must end with the same two
    // log lines.
    if (GetParam().report != "<none>") WriteFile("fixture_report.txt", GetParam().report);
    Run(CommandButton::convert_btn);
    Lines expected{kDesignTrial, ""};
    expected.insert(expected.end(), GetParam().shown.begin(), GetParam().shown.end());
    EXPECT_EQ(window.log, expected);
}

// Continuation lines get two more blanks than the line they continue: the row indented by 2 goes
// on with 4. The expected texts suit a pane of 76 to 87 columns: below 76 the rest of the 150
// characters, with its indent, would need a third line, and from 88 on the second row (2 + 40 + 1
// + 45) would not wrap at all.
INSTANTIATE_TEST_SUITE_P(
    Reports, ReportShownTest,
    ::testing::Values(
        // Lines wider than the pane are wrapped, not cut at its edge.
        ReportCase{"Line150", std::string(150, 'r') + "\n",
                   {std::string(kColumns, 'r'), "  " + std::string(150 - kColumns, 'r')}},
        ReportCase{"WrappedAtABlank",
                   "  " + std::string(40, 'a') + " " + std::string(45, 'b') + "\n",
                   {"  " + std::string(40, 'a'), "    " + std::string(45, 'b')}},
        ReportCase{"FitsThePane", std::string(kColumns, 'f') + "\n", {std::string(kColumns, 'f')}},
        ReportCase{"NoFinalLineFeed", "a\nlast", {"a", "last"}},
        ReportCase{"Empty", "", {}}, ReportCase{"Missing", "<none>", {}}));

TEST_F(ConversionCommandTest, AStaleReportIsNotShownAsThisRunsReport) {
    // With no fixture_report.txt the converter writes no report, so any report line in the log
    // could come from this old file alone. The command has to remove it before the run.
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

TEST_F(ConversionCommandTest, NamesWithBlanksReachTheConverterWhole) {
    WriteFile("my game.voc", "recording");
    window.fields[Field::vocfile] = "my game.voc";
    window.fields[Field::cdtfile] = "my game.cdt";
    Run(CommandButton::final_btn);

    const Lines words = ReceivedWords();
    // Must be fatal: the next check steps back four words from the end, which is undefined for a
    // shorter list.
    ASSERT_GE(words.size(), 4u);
    EXPECT_EQ(Lines(words.end() - 4, words.end()),
              (Lines{"my game.voc", "my game.tzx", ">", "output.txt"}));
    // The log shows the quoted command line, while the words received above have lost their
    // quotes.
    EXPECT_EQ(window.log.front(),
              "/maxp 20 /diff 30 /pilot 1024 /std 0 \"my game.voc\" \"my game.tzx\"");
    EXPECT_EQ(ReadFile("my game.cdt"), kTape);
    EXPECT_EQ(ReadFile("my game.voc"), "recording");
}

TEST_F(ConversionCommandTest, BadNumberChangesNothing) {
    // A marker: if it is still there afterwards, the command was refused before it cleared the
    // log.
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
    // Copied before PATH is changed, since the pointer from getenv may no longer be valid after
    // that.
    const std::string saved = old_path ? old_path : "";
    // Nothing creates this folder, so the search along PATH finds no converter either.
    SetEnvironment("PATH", (dir() / "empty").string());
    WriteFile("game.cdt", "older image");
    window.log = {"earlier"};

    Run(CommandButton::final_btn);
    // Restored before the first ASSERT, which could leave the test early and pass the changed PATH
    // on to later tests.
    SetEnvironment("PATH", saved);

    ASSERT_GE(window.log.size(), 2u);
    // The sentence follows the argument line directly, without the empty line that precedes a
    // report.
    EXPECT_EQ(window.log[0], kDesignFinal);
    // The sentence is whole, wrapped to the pane's width.
    std::string sentence = window.log[1];
    // Joins the wrapped sentence again: continuation lines lose their two blanks and get back the
    // one blank at which they were broken.
    for (std::size_t i = 1; i < window.log.size(); ++i) {
        EXPECT_LE(window.log[i].size(), converter::kLogPaneColumns) << window.log[i];
        if (i > 1) {
            EXPECT_EQ(window.log[i].rfind("  ", 0), 0u) << window.log[i];
            sentence += " " + window.log[i].substr(2);
        }
    }
    // rfind with position 0 can match at the start alone, so 0 means the text begins this way.
    // What follows the colon is left open, as the reason differs between systems.
    EXPECT_EQ(sentence.rfind("The converter VOC2TZX.exe could not be started: ", 0), 0u)
        << sentence;
    EXPECT_EQ(sentence.back(), '.') << sentence;
    EXPECT_TRUE(window.errors.empty());
    EXPECT_EQ(ReadFile("game.cdt"), "older image");
}

TEST_F(ConversionCommandTest, ConverterIsFoundOnThePathUnderItsExactName) {
    std::filesystem::remove(kInstalledName);
    std::filesystem::create_directory("tools");
    // The counterpart of the bare name in SetUp: the full name with .exe must be found on every
    // system, here through PATH.
    InstallProgram(FIXTURE_CONVERTER, "tools/VOC2TZX.exe");
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    SetEnvironment("PATH", (dir() / "tools").string());
    Run(CommandButton::convert_btn);
    SetEnvironment("PATH", saved);
    EXPECT_EQ(window.log.front(), kDesignTrial);
    EXPECT_TRUE(Exists("fixture_words.txt"));
}

// game.cdt gives the staging name game.tzx. A file already bearing it might be the user's, so
// trial and final both refuse before the log, the converter or the target is touched.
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

TEST_F(ConversionCommandTest, FinalMayReplaceACdtThatIsItsOwnStagingFile) {
    // For these names the staging name equals the target: "tape.tzx" keeps its ending and "tape"
    // has no dot to replace. The converter then writes the target itself, and removing the staging
    // file would delete the result.
    for (const std::string cdt : {"tape.tzx", "tape"}) {
        WriteFile(cdt, "older image");
        window.fields[Field::cdtfile] = cdt;
        Run(CommandButton::final_btn);
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(window.errors.empty()) << window.errors.front();
        EXPECT_EQ(ReadFile(cdt), kTape) << cdt;
    }
    // A trial must not throw such a file away.
    Run(CommandButton::convert_btn);
    // The field still holds "tape", whose staging file exists, so the trial is refused with one
    // error and the image stays.
    EXPECT_EQ(window.errors.size(), 1u);
    EXPECT_EQ(ReadFile("tape"), kTape);
}

TEST_F(ConversionCommandTest, AFailedCopyKeepsTheStagingFileAndSaysSo) {
    const std::string cdt = (dir() / "no such folder" / "game.cdt").string();
    window.fields[Field::cdtfile] = cdt;
    Run(CommandButton::final_btn);
    ASSERT_EQ(window.errors.size(), 1u);
    // Only the beginning is compared; the reason in brackets is left open.
    EXPECT_EQ(window.errors[0].rfind("The tape image could not be copied from 'game.tzx' to '" +
                                         cdt + "' (",
                                     0),
              0u)
        << window.errors[0];
    // The converter did its work, so the staging file is the one copy of the image and must
    // outlive the failed copy.
    EXPECT_EQ(ReadFile("game.tzx"), kTape);
}

TEST_F(ConversionCommandTest, OverLongNamesAreRefusedBeforeAnythingRuns) {
    window.fields[Field::cdtfile] = std::string(500, 'c');
    Run(CommandButton::final_btn);
    // The argument is the excess: 500 characters are 1 more than the 499 accepted.
    EXPECT_EQ(window.errors, (Lines{convert::messages::CdtNameTooLong(1)}));

    window.errors.clear();
    // 144 characters pass the name check, but the staging name is as long, and 37 + 8 + 1 + 144 =
    // 190 exceeds the 174 characters allowed for the arguments.
    window.fields[Field::cdtfile] = std::string(140, 'c') + ".cdt";
    Run(CommandButton::final_btn);
    ASSERT_EQ(window.errors.size(), 1u);
    EXPECT_NE(window.errors[0].find("too long for the converter's command line"),
              std::string::npos);
    EXPECT_FALSE(Exists("fixture_words.txt"));
}

TEST_F(ConversionCommandTest, NoImageFromTheConverterMeansNoCopy) {
    // The presence of this file makes the fixture converter leave out the image. The command then
    // reports no error and keeps the older target.
    WriteFile("fixture_no_tape", "");
    WriteFile("game.cdt", "older image");
    Run(CommandButton::final_btn);
    EXPECT_TRUE(window.errors.empty());
    EXPECT_EQ(ReadFile("game.cdt"), "older image");
}

}  // namespace
