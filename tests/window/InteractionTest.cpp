// Using the window with keys and mouse, against the fixture converter.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QToolButton>
#include <filesystem>

#include "ModalWatcher.h"
#include "WindowFixture.h"
#include "app/FilePicker.h"
#include "app/UpDown.h"

namespace {

// Works the main window by key and mouse and checks its edits, focus, log pane and the files its
// commands leave behind. Setup gives each test a window with both file names filled in and a
// recording on disk. Tests that need converter output put it in fixture_report.txt before they run
// a command, then read the log pane: the command's arguments come first, then an empty line, then
// the report. These two constants are the arguments expected while the settings still have their
// initial values.
const QString kDesignTrial = "/maxp 20 /diff 30 /pilot 1024 /std 0 /cpc game.voc game.tzx";
// Differs from the trial's arguments only in lacking /cpc; the converter is given the same output
// name in both.
const QString kDesignFinal = "/maxp 20 /diff 30 /pilot 1024 /std 0 game.voc game.tzx";

class InteractionTest : public testsupport::WindowFixture {
protected:
    // The base setup has to come first, because the lines after it already use the form.
    void SetUp() override {
        WindowFixture::SetUp();
        form->vocfile->setText("game.voc");
        form->cdtfile->setText("game.cdt");
        WriteFile("game.voc", "recording");
    }

    // Sends Tab to whichever widget has the focus and notes where it lands. Eleven steps from the
    // start give twelve names, so with eleven tab stops the last name is the first one again and
    // the list shows a closed circle.
    QStringList TabCycleFrom(QWidget* start) {
        start->setFocus(Qt::OtherFocusReason);
        QStringList names{QApplication::focusWidget()->objectName()};
        for (int i = 0; i < 11; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            names << QApplication::focusWidget()->objectName();
        }
        return names;
    }
};

TEST_F(InteractionTest, TabGoesRoundInTheWindowsOrder) {
    const QStringList expected{"maxp",     "diff",      "pilot",      "std_v",
                               "slockoff", "slskip",    "slock3val",  "slock1val",
                               "vocfile",  "output_win", "cdtfile",   "maxp"};
    EXPECT_EQ(TabCycleFrom(form->maxp), expected);

    // Only the checked radio button is a tab stop.
    form->slock3->setChecked(true);
    // Index 4 is slockoff, the radio button checked at first. Checking another one changes that
    // single stop, and the rest of the order must stay the same.
    QStringList with_slock3 = expected;
    with_slock3[4] = "slock3";
    EXPECT_EQ(TabCycleFrom(form->maxp), with_slock3);
}

TEST_F(InteractionTest, UpDownsStepWithinTheirRangeWithoutWrapping) {
    // 6 is the top of this range, so a further step up must leave it there and not go round to the
    // lowest value.
    form->slock1val->setText("6");
    QTest::mouseClick(form->UpDown4->upButton(), Qt::LeftButton);
    EXPECT_EQ(form->slock1val->text(), "6");

    // Starts one below the top so that both cases show: 98 steps to 99, and the next click stays
    // at 99.
    form->slskip->setText("98");
    QTest::mouseClick(form->UpDown6->upButton(), Qt::LeftButton);
    EXPECT_EQ(form->slskip->text(), "99");
    QTest::mouseClick(form->UpDown6->upButton(), Qt::LeftButton);
    EXPECT_EQ(form->slskip->text(), "99");

    // std_v starts at 0, the bottom of its range, so a step down has no effect.
    QTest::mouseClick(form->UpDown3->downButton(), Qt::LeftButton);
    EXPECT_EQ(form->std_v->text(), "0");

    form->maxp->setFocus();
    // The arrow keys in the edit step the value as the buttons do: 20 becomes 22 after two steps
    // up, then 21 after one down.
    QTest::keyClick(form->maxp, Qt::Key_Up);
    QTest::keyClick(form->maxp, Qt::Key_Up);
    EXPECT_EQ(form->maxp->text(), "22");
    QTest::keyClick(form->maxp, Qt::Key_Down);
    EXPECT_EQ(form->maxp->text(), "21");
}

TEST_F(InteractionTest, TypingBeyondTheRangePassesThroughUnchanged) {
    form->maxp->clear();
    form->maxp->setFocus();
    QTest::keyClicks(form->maxp, "500");
    // The range limits stepping, not typing. A number below it is passed on just like the 500
    // above it, and both must reach the command line as they were entered.
    form->std_v->setText("-3");
    EXPECT_EQ(form->maxp->text(), "500");
    Press(Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(LogLines().value(0), "/maxp 500 /diff 30 /pilot 1024 /std -3 /cpc game.voc game.tzx");
}

TEST_F(InteractionTest, AltCAndAltFRunTheTwoCommands) {
    WriteFile("fixture_report.txt", "trial report\n");
    Press(Qt::Key_C, Qt::AltModifier);
    // The whole log is compared, not just its start, so the second command below must replace the
    // first report and not add to it.
    EXPECT_EQ(LogLines(), (QStringList{kDesignTrial, "", "trial report"}));
    EXPECT_FALSE(Exists("game.tzx"));
    EXPECT_FALSE(Exists("game.cdt"));

    WriteFile("fixture_report.txt", "final report\n");
    Press(Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(LogLines(), (QStringList{kDesignFinal, "", "final report"}));
    // The arguments name game.tzx, yet the converter's output is found in game.cdt and game.tzx is
    // gone, so the final command also has to give the result its chosen name.
    EXPECT_EQ(ReadFile("game.cdt"), "fixture tape image\n");
    EXPECT_FALSE(Exists("game.tzx"));
}

TEST_F(InteractionTest, PlainLettersActWhileARadioButtonHasTheFocus) {
    WriteFile("fixture_report.txt", "report\n");
    form->slock2->setChecked(true);
    form->slock2->setFocus();
    Press(Qt::Key_C);
    EXPECT_EQ(LogLines().value(0), "/maxp 20 /diff 30 /pilot 1024 /std 0 /slock2 /slskip 4 /cpc "
                                   "game.voc game.tzx");
    // Shift must not matter: a capital F runs the final command as the small letter would.
    Press(Qt::Key_F, Qt::ShiftModifier);
    EXPECT_TRUE(Exists("game.cdt"));

    // The save dialog's own "&Save" stays out of it.
    QAbstractButton* save = nullptr;
    // The button is looked up by its text with the "&", which makes S its mnemonic. It sits in a
    // dialog belonging to the form, where a plain S in the window could reach it by mistake.
    for (auto* button : form->SaveDlg->findChildren<QAbstractButton*>()) {
        if (button->text() == "&Save") save = button;
    }
    ASSERT_NE(save, nullptr);
    QSignalSpy pressed(save, &QAbstractButton::pressed);
    form->slock2->setFocus();
    Press(Qt::Key_S);
    EXPECT_EQ(pressed.count(), 0);

    // In an edit the letter is just typed.
    form->vocfile->setFocus();
    // Puts the cursor at the end with nothing selected, so the letter is appended and "game.voc"
    // becomes "game.vocc". A selected text would be replaced instead.
    form->vocfile->end(false);
    Press(Qt::Key_C);
    EXPECT_EQ(form->vocfile->text(), "game.vocc");
}

TEST_F(InteractionTest, ABadNumberShowsTheErrorBoxAndChangesNothingElse) {
    // Text already in the log shows whether the command stops before it touches the pane: it must
    // still be there after the error.
    form->output_win->setPlainText("earlier");
    form->maxp->setText("abc");
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    // The box's properties are copied out while it is open and compared after the key press has
    // returned, when the box has been closed.
    testsupport::WhenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    Press(Qt::Key_C, Qt::AltModifier);

    EXPECT_EQ(text, "'abc' is not a valid integer value.");
    EXPECT_EQ(title, QCoreApplication::applicationName());
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(form->output_win->toPlainText(), "earlier");
    EXPECT_FALSE(Exists("fixture_words.txt"));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(InteractionTest, AltXEndsTheEventLoopWithCodeZero) {
    // Queued so that the key arrives once exec() below is running. Pressed earlier, it would find
    // no event loop to end.
    QTimer::singleShot(0, [this] { Press(Qt::Key_X, Qt::AltModifier); });
    // Should it hang. Gone with the test: fired in a later test, the exit
    // would end every dialog's loop there at once, until the next exec().
    QTimer hang_guard;
    hang_guard.setSingleShot(true);
    // The code 99 tells a timeout from a proper exit, which must return 0.
    QObject::connect(&hang_guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    hang_guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(form->isVisible());
}

}  // namespace

namespace {

TEST_F(InteractionTest, EscapeInTheLogPaneLeavesTheWindowOpen) {
    form->output_win->setFocus();
    Press(Qt::Key_Escape);
    // Tried again from a line edit, since a key goes to the focused widget first and the two kinds
    // of widget may treat Escape differently.
    form->maxp->setFocus();
    Press(Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(InteractionTest, AReportOfAnyLengthIsShownWhole) {
    std::string report;
    // The first line is 69 bytes long with its line break, and lines grow with the number in them,
    // so the loop passes 100000 bytes after 1405 records.
    for (int i = 0; report.size() < 100000; ++i) {
        report += "record " + std::to_string(i) + std::string(60, '.') + "\n";
    }
    report += "Summary: the last line\n";
    WriteFile("fixture_report.txt", report);
    Press(Qt::Key_C, Qt::AltModifier);
    const QStringList lines = LogLines();
    EXPECT_EQ(lines.last(), "Summary: the last line");
    // Skips the arguments and the empty line. Joining puts line breaks between lines but none
    // after the last, so that one is added back before comparing.
    EXPECT_EQ(lines.mid(2).join('\n').toStdString() + "\n", report);
    // Scrolled to the end, the last line is in view.
    auto* bar = form->output_win->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    // A point just inside the lower left corner, in viewport coordinates as cursorForPosition
    // expects. Being in the document is not enough: the last line must really be the one shown
    // there.
    const QPoint bottom(2, form->output_win->viewport()->height() - 4);
    EXPECT_EQ(form->output_win->cursorForPosition(bottom).block().text(), "Summary: the last line");
}

TEST_F(InteractionTest, AfterARadioButtonIsClickedACommandLeavesTheFocusOnIt) {
    WriteFile("fixture_report.txt", "report\n");
    // The focus starts elsewhere, so it is the click that has to bring it to the radio button.
    form->maxp->setFocus();
    QTest::mouseClick(form->slock1, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), form->slock1);
    Press(Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(LogLines().value(0),
              "/maxp 20 /diff 30 /pilot 1024 /std 0 /slock1 2 /slskip 4 /cpc game.voc game.tzx");
    EXPECT_EQ(QApplication::focusWidget(), form->slock1);
}

TEST_F(InteractionTest, SpeedButtonsNeverTakeTheFocus) {
    WriteFile("fixture_report.txt", "report\n");
    form->diff->setFocus();
    QTest::mouseClick(form->convert_btn, Qt::LeftButton);
    // Lets the event loop run for a while, so that a focus change made late would show up too.
    QTest::qWait(50);
    EXPECT_EQ(QApplication::focusWidget(), form->diff);
    EXPECT_EQ(LogLines().value(2), "report");
    Press(Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), form->diff);
    // Just one of these buttons was clicked above, so the focus policy is checked on all five.
    for (auto* button : {form->convert_btn, form->final_btn, form->SpeedButton3, form->SpeedButton5,
                         form->exit_btn}) {
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << button->objectName().toStdString();
        EXPECT_TRUE(button->autoRaise()) << button->objectName().toStdString();
    }
}

}  // namespace
