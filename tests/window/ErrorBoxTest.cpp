// Reelmate's message boxes show their text whole, however long the names in
// it.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "ModalWatcher.h"
#include "WindowFixture.h"
#include "app/FilePicker.h"
#include "convert/Messages.h"
#include "converter/ConverterContract.h"

namespace {

// Applied to both sides of a comparison, so it does not matter where the box broke its lines.
QString WithoutBlanks(QString text) {
    text.remove(' ');
    text.remove('\n');
    return text;
}

// What a message box showed, read while it was open.
struct ShownBox {
    QString text;
    QStringList too_wide;  // lines wider than the box's label
    bool all_lines_in_view = false;
    bool on_screen = false;
};

// Without the label the defaults come back, and all_lines_in_view and on_screen are false, so the
// test fails. Lines are split only at the line breaks in the text, so one that is too wide is
// reported with its words.
ShownBox Read(QMessageBox* box) {
    ShownBox shown;
    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    if (!label) return shown;
    shown.text = label->text();
    const QFontMetrics metrics(label->font());
    const QStringList lines = shown.text.split('\n');
    for (const QString& line : lines) {
        if (metrics.horizontalAdvance(line) > label->contentsRect().width()) shown.too_wide << line;
    }
    // Five lines with a spacing of 16, for example, need a label at least 80 pixels high.
    shown.all_lines_in_view =
        label->contentsRect().height() >= static_cast<int>(lines.size()) * metrics.lineSpacing();
    // The frame geometry includes the title bar, and the available geometry leaves out space
    // reserved by the desktop, such as a task bar.
    shown.on_screen = box->screen()->availableGeometry().contains(box->frameGeometry());
    return shown;
}

// 146 characters without a blank, so a line break has to fall inside the name.
const std::string kLongName =
    "recording_of_side_a_at_high_level_several_times_over_with_the_volume_turned_up_and_the_"
    "tone_control_at_its_middle_setting_for_the_second_try_of_it";

class ErrorBoxTest : public testsupport::WindowFixture {};

TEST_F(ErrorBoxTest, ARefusalNamingALongInputNameIsShownWhole) {
    const std::string name = kLongName + ".voc";
    ASSERT_EQ(name.size(), 150u);
    form->vocfile->setText(QString::fromStdString(name));
    form->cdtfile->setText("game.cdt");

    ShownBox shown;
    // Set up before the key is pressed, because the box holds up Press until it is closed. The box
    // is read before the click that closes it.
    testsupport::WhenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shown = Read(box);
        box->button(QMessageBox::Ok)->click();
    });
    Press(Qt::Key_C, Qt::AltModifier);

    EXPECT_TRUE(shown.too_wide.isEmpty()) << shown.too_wide.join('\n').toStdString();
    EXPECT_TRUE(shown.all_lines_in_view);
    EXPECT_TRUE(shown.on_screen);
    // Only line breaks are added, and blanks where a line was broken.
    const std::string refusal = convert::messages::ArgumentsTooLong(
        name.size() + 51 - converter::kMaxArgumentChars, name, "game.tzx");
    EXPECT_EQ(WithoutBlanks(shown.text), WithoutBlanks(QString::fromStdString(refusal) + "."));
}

TEST_F(ErrorBoxTest, TheSaveDialogsQuestionShowsALongNameWhole) {
    const QString name = QString::fromStdString(kLongName + ".cdt");
    ShownBox shown;
    testsupport::WhenModalOpens([&](QWidget* dialog) {
        // The inner watcher must be in place before Return is pressed, since that key brings up
        // the question. It is given the file dialog, which is itself modal and still open at that
        // moment.
        testsupport::WhenModalOpens(
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr);
                shown = Read(box);
                box->button(QMessageBox::Yes)->click();
            },
            dialog);
        auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(field, nullptr);
        field->setText(name);
        QTest::keyClick(field, Qt::Key_Return);
    });
    QTest::mouseClick(form->SpeedButton5, Qt::LeftButton);

    EXPECT_EQ(form->cdtfile->text(), name);
    EXPECT_TRUE(shown.too_wide.isEmpty()) << shown.too_wide.join('\n').toStdString();
    EXPECT_TRUE(shown.all_lines_in_view);
    EXPECT_TRUE(shown.on_screen);
    // The missing blank after the full stop makes no difference, as blanks and line breaks are
    // taken out of both texts.
    EXPECT_EQ(WithoutBlanks(shown.text),
              WithoutBlanks(name + " does not exist.Do you want to create it?"));
}

}  // namespace
