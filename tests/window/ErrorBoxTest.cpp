// The error box shows a refusal whole, however long the names in it.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "ModalWatcher.h"
#include "WindowFixture.h"
#include "convert/Messages.h"
#include "converter/ConverterContract.h"

namespace {

QString WithoutBlanks(QString text) {
    text.remove(' ');
    text.remove('\n');
    return text;
}

class ErrorBoxTest : public testsupport::WindowFixture {};

TEST_F(ErrorBoxTest, ARefusalNamingALongInputNameIsShownWhole) {
    const std::string name =
        "recording_of_side_a_at_high_level_several_times_over_with_the_volume_turned_up_and_the_"
        "tone_control_at_its_middle_setting_for_the_second_try_of_it.voc";
    ASSERT_EQ(name.size(), 150u);
    form->vocfile->setText(QString::fromStdString(name));
    form->cdtfile->setText("game.cdt");

    QString text;
    QStringList too_wide;
    QRect box_place, screen;
    int label_height = 0, text_height = 0;
    testsupport::WhenModalOpens([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        text = label->text();
        const QFontMetrics metrics(label->font());
        const QStringList lines = text.split('\n');
        for (const QString& line : lines) {
            if (metrics.horizontalAdvance(line) > label->contentsRect().width()) too_wide << line;
        }
        label_height = label->contentsRect().height();
        text_height = static_cast<int>(lines.size()) * metrics.lineSpacing();
        box_place = box->frameGeometry();
        screen = box->screen()->availableGeometry();
        box->button(QMessageBox::Ok)->click();
    });
    Press(Qt::Key_C, Qt::AltModifier);

    EXPECT_TRUE(text.contains("'recording_of_side_a")) << text.toStdString();
    EXPECT_TRUE(too_wide.isEmpty()) << too_wide.join('\n').toStdString();
    EXPECT_GE(label_height, text_height);
    EXPECT_TRUE(screen.contains(box_place))
        << box_place.width() << " x " << box_place.height() << " on a screen of " << screen.width();
    // Only line breaks are added, and blanks where a line was broken.
    const std::string refusal = convert::messages::ArgumentsTooLong(
        name.size() + 51 - converter::kMaxArgumentChars, name, "game.tzx");
    EXPECT_EQ(WithoutBlanks(text), WithoutBlanks(QString::fromStdString(refusal) + "."));
}

}  // namespace
