// The "..." buttons with their dialogs driven as a user would drive them.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <vector>

#include "ModalWatcher.h"
#include "WindowFixture.h"
#include "app/FilePicker.h"
#include "support/TzxFile.h"
#include "tools/tapesynth/TapeSynth.h"

namespace {

// Drives the window's "..." buttons through their open and save dialogs and checks which name ends
// up in the edit beside each button. A test first registers what to do with the dialog and only
// then clicks, because the click does not return until the dialog has closed. The callback types a
// name or cancels, and for a save it first registers an answer for the question box that
// confirming the name brings up. After the click the tests read the edits, and some also check the
// files on disk and that the process is still in the same working directory, on which relative
// names depend.
class FilePickerTest : public testsupport::WindowFixture {
protected:
    // Types `name` into the dialog's file name field and confirms it.
    static void Choose(QWidget* modal, const QString& name) {
        // An ASSERT leaves just this helper, not the test that called it, so after a failure here
        // the test still runs on to its own checks.
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // "fileNameEdit" is the object name Qt's own widget dialog gives its name field. A native
        // platform dialog has no such child widget, so this lookup depends on Qt drawing the
        // dialog.
        auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(field, nullptr);
        field->setText(name);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Rejecting ends the dialog's modal loop without an accepted name, and that lets the click
    // that opened it return.
    static void Cancel(QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); }

    // Clicks the real button instead of calling done(), so the box itself records Yes as the
    // button that was clicked.
    static void AnswerYes(QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        box->button(QMessageBox::Yes)->click();
    }
};

TEST_F(FilePickerTest, OpenPutsTheBareNameOfAFileInTheWorkingDirectory) {
    WriteFile("game.voc", "recording");
    // Taken before the dialog runs, because a file dialog could move the whole process to the
    // folder it shows, and a bare name such as game.voc would then point elsewhere.
    const auto before = std::filesystem::current_path();
    testsupport::WhenModalOpens([](QWidget* m) { Choose(m, "game.voc"); });
    QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
    EXPECT_EQ(form->vocfile->text(), "game.voc");
    // The dialog holds the full path while the edit gets the short name, so the two are compared
    // with different strings.
    EXPECT_EQ(form->OpenDlg->FileName(), (dir() / "game.voc").string());
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST_F(FilePickerTest, AFileElsewhereKeepsItsFolder) {
    std::filesystem::create_directories("rec");
    WriteFile("rec/game.voc", "recording");
    // A file of the same name in the working directory makes a lost folder matter: a bare
    // "game.voc" would still name an existing file, but the wrong one.
    WriteFile("game.voc", "another recording");
    const auto before = std::filesystem::current_path();
    testsupport::WhenModalOpens([](QWidget* m) { Choose(m, "rec/game.voc"); });
    QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
    EXPECT_EQ(form->vocfile->text(), "rec/game.voc");
    EXPECT_EQ(std::filesystem::current_path(), before);

    // The answer to the question box has to be registered before Choose confirms the name, because
    // the box opens while Choose is still sending the Return key.
    testsupport::WhenModalOpens([this](QWidget* dialog) {
        testsupport::WhenModalOpens(AnswerYes, dialog);
        Choose(dialog, "rec/game");
    });
    QTest::mouseClick(form->SpeedButton5, Qt::LeftButton);
    // No image exists in rec, so the typed "rec/game" gets the default extension in capitals and
    // keeps its folder.
    EXPECT_EQ(form->cdtfile->text(), "rec/game.CDT");
    EXPECT_EQ(std::filesystem::current_path(), before);
}

// The chosen files are the ones read and written, with the real converter,
// in a folder whose name has a blank.
TEST_F(FilePickerTest, TheCommandsReadAndWriteTheChosenFiles) {
    InstallProgram(VOC2TZX_PROGRAM, "VOC2TZX");
    std::filesystem::create_directories("my tapes");
    const tapesynth::CpcFile file = tapesynth::SampleProgram("PICKED", 1000);
    {
        tapesynth::RenderOptions options;
        // The file and the renderer are given the same rate from one options object, so the
        // samples are stored at the speed they were made for.
        auto out = tapesynth::OpenPcmFile("my tapes/game.voc", tapesynth::Container::voc_type1,
                                          options.rate, 8);
        // The renderer's callback refers to the open file, so the file is declared first and
        // outlives the renderer.
        tapesynth::Renderer renderer(options, [&](const std::vector<float>& s) { out->Write(s); });
        tapesynth::RenderFiles({file}, renderer, options);
        // Closed before any command runs, so that the converter reads a finished recording.
        out->Close();
    }
    // A decoy in the working directory. Reading it instead of the chosen recording would fail the
    // report check, and writing to it would fail the last check of this test.
    WriteFile("game.voc", "not the chosen recording");

    testsupport::WhenModalOpens([](QWidget* m) { Choose(m, "my tapes/game.voc"); });
    QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
    testsupport::WhenModalOpens([this](QWidget* dialog) {
        testsupport::WhenModalOpens(AnswerYes, dialog);
        Choose(dialog, "my tapes/game.cdt");
    });
    QTest::mouseClick(form->SpeedButton5, Qt::LeftButton);
    // The commands take their names from these two edits, so nothing after this would mean much if
    // either were wrong.
    ASSERT_EQ(form->vocfile->text(), "my tapes/game.voc");
    ASSERT_EQ(form->cdtfile->text(), "my tapes/game.cdt");

    QTest::mouseClick(form->convert_btn, Qt::LeftButton);
    const QStringList trial = LogLines();
    ASSERT_FALSE(trial.isEmpty());
    // The recording's path is in quotes because of the blank in "my tapes"; without them it would
    // split into two arguments. The converter's output is a bare game.tzx in the working
    // directory, not in the chosen folder.
    EXPECT_EQ(trial.front(), "/maxp 20 /diff 30 /pilot 1024 /std 0 /cpc \"my tapes/game.voc\" game.tzx");
    EXPECT_TRUE(trial.contains("  \"PICKED\" (BASIC): 1 of 1 block found, all good"))
        << trial.join('\n').toStdString();
    // A trial reports on the recording but must leave no image behind, so the file found after the
    // final command is known to come from that command.
    EXPECT_FALSE(Exists("my tapes/game.cdt"));

    QTest::mouseClick(form->final_btn, Qt::LeftButton);
    const std::string bytes = ReadFile("my tapes/game.cdt");
    std::vector<tapesynth::Bytes> records;
    // Blocks with another id are passed over. The data of the rest, in tape order, must equal the
    // records the sample program was rendered from, which checks the whole way from samples to
    // image.
    for (const auto& block : testsupport::ReadTzx({bytes.begin(), bytes.end()}).blocks) {
        if (block.id == 0x11) records.push_back(block.data);
    }
    EXPECT_EQ(records, tapesynth::FirmwareRecords(file));
    // The converter's output file must be gone once the image has its chosen name, and the image
    // must not turn up in the working directory under its bare name either.
    EXPECT_FALSE(Exists("game.tzx"));
    EXPECT_FALSE(Exists("game.cdt"));
    EXPECT_EQ(ReadFile("game.voc"), "not the chosen recording");
}

// One row of the table: the files created beforehand, what is typed into the dialog, and the exact
// text expected in the edit, including the case of the extension.
struct TypedName {
    std::vector<const char*> on_disk;
    const char* typed;
    const char* chosen;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TypedName. A failing row is then shown as, for example, "game -> game.Voc" and not as raw bytes.
void PrintTo(const TypedName& c, std::ostream* os) { *os << c.typed << " -> " << c.chosen; }

// Each case has a window of its own: a dialog opened again puts the name
// chosen last back into its field, in its own time.
class TypedNameTest : public FilePickerTest, public ::testing::WithParamInterface<TypedName> {};

// A name typed without its extension finds the file on a case-sensitive
// file system too, whatever the case of the extension.
TEST_P(TypedNameTest, OpenFindsANameTypedWithoutItsExtensionInAnyCase) {
    // Needed by the row with rec/take.voc, and made for the other rows as well, where it plays no
    // part.
    std::filesystem::create_directories("rec");
    for (const char* name : GetParam().on_disk) WriteFile(name, "recording");
    // A marker: if the dialog is cancelled the edit still says "before", which matches no row.
    form->vocfile->setText("before");
    QString warning;
    testsupport::WhenModalOpens([&](QWidget* dialog) {
        // A "not found" box would hold the dialog: it is answered and the
        // dialog cancelled.
        QTimer answer;
        // Choose does not return while a box is open, so the box is answered from a timer that
        // fires inside the box's own event loop. When no box is up, the active modal widget is the
        // file dialog, the cast gives null and the tick does nothing.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            warning = box->text();
            box->done(QMessageBox::Ok);
        });
        answer.start(20);
        Choose(dialog, GetParam().typed);
        answer.stop();
        // A dialog that is still visible has refused the name. It is cancelled so that the click
        // below can return and the test can fail with the warning's text.
        if (dialog->isVisible()) Cancel(dialog);
    });
    QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
    EXPECT_EQ(form->vocfile->text().toStdString(), GetParam().chosen) << warning.toStdString();
}

// The default extension is VOC, so "game" alone would become game.VOC, which a case-sensitive file
// system does not find next to game.Voc. The last row needs such a file system, since elsewhere
// its two names are one file.
INSTANTIATE_TEST_SUITE_P(
    Table, TypedNameTest,
    ::testing::Values(TypedName{{"sample.voc"}, "sample", "sample.voc"},
                      TypedName{{"SAMPLE.VOC"}, "SAMPLE", "SAMPLE.VOC"},
                      TypedName{{"game.Voc"}, "game", "game.Voc"},
                      TypedName{{"rec/take.voc"}, "rec/take", "rec/take.voc"},
                      // With the extension in both cases, the one the dialog adds.
                      TypedName{{"both.voc", "both.VOC"}, "both", "both.VOC"}));

TEST_F(FilePickerTest, OpenStartsInTheWorkingDirectoryAndTakesOnlyExistingFiles) {
    QString start;
    // Value-initialised to AnyFile, so the ExistingFile expected below can only have been read
    // from the dialog.
    QFileDialog::FileMode mode{};
    testsupport::WhenModalOpens([&](QWidget* m) {
        auto* dialog = qobject_cast<QFileDialog*>(m);
        start = dialog->directory().absolutePath();
        mode = dialog->fileMode();
        Cancel(m);
    });
    form->vocfile->setText("kept.voc");
    QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
    EXPECT_EQ(start.toStdString(), dir().string());
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    EXPECT_EQ(form->vocfile->text(), "kept.voc");
}

TEST_F(FilePickerTest, FiltersMatchTheExtensionInAnyCase) {
    // One pattern in capitals must come out as patterns that match lower, upper and mixed case.
    const QString filter = app::DialogFilter("VOC Files|*.VOC");
    EXPECT_TRUE(filter.startsWith("VOC Files ("));
    EXPECT_TRUE(filter.contains("*.voc"));
    EXPECT_TRUE(filter.contains("*.VOC"));
    EXPECT_TRUE(filter.contains("*.Voc"));
    EXPECT_TRUE(form->OpenDlg->testOption(QFileDialog::HideNameFilterDetails));
    EXPECT_EQ(form->OpenDlg->defaultSuffix(), "VOC");
}

// The first filter, the one the dialog opens with, shows every recording
// the converter reads; VOC alone, each other kind, and all files follow.
TEST_F(FilePickerTest, TheOpenDialogOffersEveryRecordingTheConverterReads) {
    const QStringList filters = form->OpenDlg->nameFilters();
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters.first().startsWith("All Recordings (")) << filters.first().toStdString();
    // The selected filter is expected without its patterns because the dialog hides filter
    // details, while the entries of nameFilters() still carry them.
    EXPECT_EQ(form->OpenDlg->selectedNameFilter().toStdString(), "All Recordings");
    for (const char* pattern : {"*.voc", "*.wav", "*.rf64", "*.w64", "*.flac", "*.aiff", "*.aif",
                                "*.aifc", "*.ogg", "*.oga", "*.opus", "*.csw", "*.VOC", "*.Wav"}) {
        EXPECT_TRUE(filters.first().contains(pattern)) << pattern;
    }
    EXPECT_TRUE(filters.contains(app::DialogFilter("VOC Files|*.VOC")));
    // The name must be followed by " (" within the same filter as the pattern. Otherwise "*.flac"
    // would be found in "All Recordings" even if there were no FLAC filter.
    const auto offered = [&](const QString& name, const QString& pattern) {
        for (const QString& filter : filters) {
            if (filter.startsWith(name + " (") && filter.contains(pattern)) return true;
        }
        return false;
    };
    EXPECT_TRUE(offered("WAV Files", "*.WAV"));
    EXPECT_TRUE(offered("FLAC Files", "*.flac"));
    EXPECT_TRUE(offered("AIFF Files", "*.aifc"));
    EXPECT_TRUE(offered("Ogg Files", "*.oga"));
    EXPECT_TRUE(offered("CSW Files", "*.Csw"));
    EXPECT_EQ(filters.last(), "All Files (*.*)");
}

TEST_F(FilePickerTest, SaveAddsTheExtensionAndAsksBeforeCreating) {
    const auto before = std::filesystem::current_path();
    testsupport::WhenModalOpens([this](QWidget* dialog) {
        testsupport::WhenModalOpens(AnswerYes, dialog);
        Choose(dialog, "game");
    });
    QTest::mouseClick(form->SpeedButton5, Qt::LeftButton);
    EXPECT_EQ(form->cdtfile->text(), "game.CDT");
    EXPECT_EQ(std::filesystem::current_path(), before);
    EXPECT_FALSE(Exists("game.CDT"));  // the dialog only chooses a name
}

// As the open dialog does: a name typed without its extension names the
// tape image that is there, whatever the case of its extension, and the
// dialog asks before replacing it.
TEST_F(FilePickerTest, SaveTakesTheExtensionOfAnImageThatIsThereAsOnDisk) {
    for (const char* on_disk : {"game.cdt", "tape.Cdt"}) {
        WriteFile(on_disk, "older image");
        // For "tape.Cdt" this types "tape". Adding the default extension would give tape.CDT, so
        // the expected tape.Cdt has to come from the file on disk.
        const QString typed = QFileInfo(on_disk).completeBaseName();
        QString question;
        testsupport::WhenModalOpens([&](QWidget* dialog) {
            testsupport::WhenModalOpens(
                [&](QWidget* box) {
                    question = qobject_cast<QMessageBox*>(box)->text();
                    AnswerYes(box);
                },
                dialog);
            Choose(dialog, typed);
        });
        QTest::mouseClick(form->SpeedButton5, Qt::LeftButton);
        EXPECT_EQ(form->cdtfile->text().toStdString(), on_disk);
        EXPECT_TRUE(question.contains(on_disk)) << question.toStdString();
        // Saving under a new name asks a different question, about creating the file. Its word
        // must be absent here, or the user would not learn that an image is about to be replaced.
        EXPECT_FALSE(question.contains("create")) << question.toStdString();
    }
}

TEST_F(FilePickerTest, SaveAsksBeforeReplacingAnExistingFile) {
    WriteFile("old.CDT", "image");
    // Filled in by the inner callback while the box is open, because the box can no longer be
    // asked once the click has returned. If no box appears it stays empty and the check fails.
    QString question;
    testsupport::WhenModalOpens([&](QWidget* dialog) {
        testsupport::WhenModalOpens(
            [&](QWidget* box) {
                question = qobject_cast<QMessageBox*>(box)->text();
                AnswerYes(box);
            },
            dialog);
        Choose(dialog, "old.CDT");
    });
    QTest::mouseClick(form->SpeedButton5, Qt::LeftButton);
    EXPECT_TRUE(question.contains("old.CDT")) << question.toStdString();
    EXPECT_EQ(form->cdtfile->text(), "old.CDT");
}

TEST_F(FilePickerTest, CancellingLeavesTheEditAsItWas) {
    form->cdtfile->setText("kept.cdt");
    // The dialog is cancelled at once and no name is typed, so a changed edit could only come from
    // code that ignores the dialog's result.
    testsupport::WhenModalOpens(Cancel);
    QTest::mouseClick(form->SpeedButton5, Qt::LeftButton);
    EXPECT_EQ(form->cdtfile->text(), "kept.cdt");
}

}  // namespace
