// The window as created, read from the widgets themselves.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>

#include "WindowFixture.h"
#include "app/UpDown.h"

namespace {

struct Control {
    const char* name;
    const char* parent;
    int left, top, width, height;
    const char* text;  // nullptr: the control shows none
    int font_pixels;
    bool bold, italic;
};

void PrintTo(const Control& c, std::ostream* os) { *os << c.name; }

constexpr int kPlain = 11;

const Control kControls[] = {
    {"top_panel", "Reelmate_form", 0, 0, 592, 153, nullptr, kPlain, false, false},
    {"btm_panel", "Reelmate_form", 0, 643, 592, 39, nullptr, kPlain, false, false},
    {"output_win", "Reelmate_form", 0, 153, 592, 490, "", kPlain, false, false},
    {"cdtfile", "Reelmate_form", 128, 120, 193, 21, "", kPlain, false, false},
    {"Label1", "top_panel", 8, 8, 123, 18, "Reelmate v0.1", 16, true, true},
    {"Label2", "top_panel", 8, 32, 167, 18, "by the Reelmate team", 16, false, true},
    {"convert_btn", "top_panel", 16, 80, 97, 25, "Try &Convert", kPlain, true, false},
    {"final_btn", "top_panel", 16, 112, 97, 25, "Make &Final", kPlain, true, false},
    {"Label11", "top_panel", 128, 64, 65, 13, "Input VOC:", kPlain, false, false},
    {"vocfile", "top_panel", 128, 80, 193, 21, "", kPlain, false, false},
    {"SpeedButton3", "top_panel", 322, 82, 18, 17, "...", kPlain, false, false},
    {"Label10", "top_panel", 128, 104, 72, 13, "Output CDT:", kPlain, false, false},
    {"SpeedButton5", "top_panel", 322, 122, 18, 17, "...", kPlain, false, false},
    {"Label4", "top_panel", 352, 11, 44, 13, "/maxp", kPlain, true, false},
    {"maxp", "top_panel", 400, 8, 33, 21, "20", kPlain, false, false},
    {"UpDown1", "top_panel", 433, 8, 16, 21, nullptr, kPlain, false, false},
    {"Label6", "top_panel", 352, 35, 30, 13, "/diff", kPlain, true, false},
    {"diff", "top_panel", 400, 32, 33, 21, "30", kPlain, false, false},
    {"UpDown2", "top_panel", 433, 32, 16, 21, nullptr, kPlain, false, false},
    {"Label7", "top_panel", 352, 59, 37, 13, "/pilot", kPlain, true, false},
    {"pilot", "top_panel", 400, 56, 49, 21, "1024", kPlain, false, false},
    {"Label8", "top_panel", 352, 83, 28, 13, "/std", kPlain, true, false},
    {"std_v", "top_panel", 400, 80, 33, 21, "0", kPlain, false, false},
    {"UpDown3", "top_panel", 433, 80, 16, 21, nullptr, kPlain, false, false},
    {"GroupBox1", "top_panel", 456, 8, 121, 129, "Speedlock", kPlain, false, false},
    {"slockoff", "GroupBox1", 8, 16, 73, 17, "OFF", kPlain, false, false},
    {"slock1", "GroupBox1", 8, 32, 73, 17, "/slock1", kPlain, true, false},
    {"slock1val", "GroupBox1", 80, 32, 17, 21, "2", kPlain, false, false},
    {"UpDown4", "GroupBox1", 97, 32, 16, 21, nullptr, kPlain, false, false},
    {"slock2", "GroupBox1", 8, 48, 73, 17, "/slock2", kPlain, true, false},
    {"slock3", "GroupBox1", 8, 64, 73, 17, "/slock3", kPlain, true, false},
    {"slock3val", "GroupBox1", 80, 64, 17, 21, "2", kPlain, false, false},
    {"UpDown5", "GroupBox1", 97, 64, 16, 21, nullptr, kPlain, false, false},
    {"slock4", "GroupBox1", 8, 80, 73, 17, "/slock4", kPlain, true, false},
    {"Label9", "GroupBox1", 24, 100, 46, 13, "/slskip", kPlain, true, false},
    {"slskip", "GroupBox1", 72, 96, 25, 21, "4", kPlain, false, false},
    {"UpDown6", "GroupBox1", 97, 96, 16, 21, nullptr, kPlain, false, false},
    {"exit_btn", "btm_panel", 8, 8, 121, 25, "E&xit", kPlain, true, false},
    {"Label3", "btm_panel", 296, 18, 292, 13, "Converter: VOC2TZX, by the Reelmate team", kPlain,
     false, true},
};

QString ShownText(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* box = qobject_cast<QGroupBox*>(widget)) return box->title();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) return memo->toPlainText();
    return {};
}

class LayoutTest : public testsupport::WindowFixture,
                   public ::testing::WithParamInterface<Control> {};

TEST_P(LayoutTest, ControlStandsWhereTheLayoutPutsIt) {
    const Control& c = GetParam();
    auto* widget = form->findChild<QWidget*>(c.name);
    ASSERT_NE(widget, nullptr);
    ASSERT_NE(widget->parentWidget(), nullptr);
    EXPECT_EQ(widget->parentWidget()->objectName(), c.parent);
    EXPECT_EQ(widget->x(), c.left);
    EXPECT_EQ(widget->y(), c.top);
    EXPECT_EQ(widget->height(), c.height);
    if (qobject_cast<QLabel*>(widget)) {
        // Labels grow to fit their text in the font standing in for Verdana.
        EXPECT_GE(widget->width(), c.width);
        EXPECT_LE(widget->x() + widget->width(), widget->parentWidget()->width());
    } else {
        EXPECT_EQ(widget->width(), c.width);
    }
    if (c.text) {
        EXPECT_EQ(ShownText(widget), c.text);
    }
    EXPECT_EQ(widget->font().pixelSize(), c.font_pixels);
    EXPECT_EQ(widget->font().bold(), c.bold);
    EXPECT_EQ(widget->font().italic(), c.italic);
}

INSTANTIATE_TEST_SUITE_P(Table, LayoutTest, ::testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

class WindowTest : public testsupport::WindowFixture {};

TEST_F(WindowTest, WindowAsCreated) {
    EXPECT_EQ(form->windowTitle(), "Reelmate");
    EXPECT_EQ(form->objectName(), "Reelmate_form");
    EXPECT_TRUE(form->windowFlags() & Qt::Tool);
    // The client area of the 600 x 709 window: 592 x 682.
    EXPECT_EQ(form->size(), QSize(592, 682));
    EXPECT_EQ(form->minimumWidth(), 592);
    EXPECT_EQ(form->maximumWidth(), 592);
    EXPECT_EQ(form->font().families().value(0), "Verdana");
}

TEST_F(WindowTest, DesignTimeValuesOfTheChoices) {
    EXPECT_TRUE(form->slockoff->isChecked());
    for (auto* radio : {form->slock1, form->slock2, form->slock3, form->slock4}) {
        EXPECT_FALSE(radio->isChecked());
    }
    struct Range {
        app::UpDown* updown;
        QLineEdit* edit;
        int minimum, maximum, position;
    };
    for (const Range& r : {Range{form->UpDown1, form->maxp, 0, 100, 20},
                           Range{form->UpDown2, form->diff, 0, 100, 30},
                           Range{form->UpDown3, form->std_v, 0, 100, 0},
                           Range{form->UpDown4, form->slock1val, 0, 6, 2},
                           Range{form->UpDown5, form->slock3val, 0, 6, 2},
                           Range{form->UpDown6, form->slskip, 0, 99, 4}}) {
        EXPECT_EQ(r.updown->minimum(), r.minimum) << r.updown->objectName().toStdString();
        EXPECT_EQ(r.updown->maximum(), r.maximum) << r.updown->objectName().toStdString();
        EXPECT_EQ(r.updown->position(), r.position) << r.updown->objectName().toStdString();
        EXPECT_EQ(r.edit->text(), QString::number(r.position));
    }
}

TEST_F(WindowTest, LogPaneIsReadOnlyWithoutWrapAndScrollsVertically) {
    auto* log = form->output_win;
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(log->font().families().value(0), "Lucida Console");
    EXPECT_TRUE(QFontInfo(log->font()).fixedPitch());
}

TEST_F(WindowTest, SpeedButtonsAreFlatAndTakeNoFocus) {
    for (auto* button : {form->convert_btn, form->final_btn, form->exit_btn, form->SpeedButton3,
                         form->SpeedButton5}) {
        EXPECT_TRUE(button->autoRaise()) << button->objectName().toStdString();
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << button->objectName().toStdString();
    }
}

TEST_F(WindowTest, ResizingChangesOnlyTheHeightAndTheLogPaneFollows) {
    for (const int height : {900, 400, 682}) {
        form->resize(700, height);
        QApplication::processEvents();
        EXPECT_EQ(form->width(), 592);
        EXPECT_EQ(form->height(), height);
        EXPECT_EQ(form->top_panel->geometry(), QRect(0, 0, 592, 153));
        EXPECT_EQ(form->btm_panel->geometry(), QRect(0, height - 39, 592, 39));
        EXPECT_EQ(form->output_win->geometry(), QRect(0, 153, 592, height - 153 - 39));
    }
}

}  // namespace
