// The window as created, read from the widgets themselves.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTextDocument>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>
#include <QWindow>

#include "WindowFixture.h"
#include "app/UpDown.h"
#include "support/LayoutTable.h"

namespace {

using testsupport::kControls;

// Gives the caption or contents of a control, whichever its class calls them. The classes tried
// are unrelated to one another, so the order of the casts doesn't matter. A widget of any other
// class gives an empty string.
QString ShownText(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* box = qobject_cast<QGroupBox*>(widget)) return box->title();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) return memo->toPlainText();
    return {};
}

class LayoutTest : public testsupport::WindowFixture,
                   public ::testing::WithParamInterface<testsupport::Control> {};

// Runs once for each row of kControls. The control is found by object name at any depth below the
// form, and its place is compared in its parent's coordinates, so the parent's name is checked as
// well.
TEST_P(LayoutTest, ControlStandsWhereTheLayoutPutsIt) {
    const testsupport::Control& c = GetParam();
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
        // A label that has grown must still end inside its parent, or its text would be cut off.
        EXPECT_LE(widget->x() + widget->width(), widget->parentWidget()->width());
    } else {
        EXPECT_EQ(widget->width(), c.width);
    }
    // A row without a text leaves what the control shows unchecked.
    if (c.text) {
        EXPECT_EQ(ShownText(widget), c.text);
    }
    // pixelSize() is -1 for a font set in points, so this also demands a size set in pixels.
    EXPECT_EQ(widget->font().pixelSize(), c.font_pixels);
    EXPECT_EQ(widget->font().bold(), c.bold);
    EXPECT_EQ(widget->font().italic(), c.italic);
}

// Names each case after its control, so a failure tells which row broke. GoogleTest needs these
// names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, LayoutTest, ::testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

class WindowTest : public testsupport::WindowFixture {};

TEST_F(WindowTest, WindowAsCreated) {
    EXPECT_EQ(form->windowTitle(), "Reelmate");
    EXPECT_EQ(form->objectName(), "Reelmate_form");
    // A normal top-level window: task bars and Alt+Tab list it.
    EXPECT_EQ(form->windowType(), Qt::Window);
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::Tool));
    // The native window exists because the fixture has already shown the form. The next line
    // dereferences it, hence the ASSERT.
    ASSERT_NE(form->windowHandle(), nullptr);
    EXPECT_EQ(form->windowHandle()->transientParent(), nullptr);
    EXPECT_EQ(form->parentWidget(), nullptr);
    // The client area of the 600 x 709 window: 592 x 682.
    EXPECT_EQ(form->size(), QSize(592, 682));
    // Equal limits fix the width and leave the height free to change.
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
    // Each row pairs an up-down with the edit beside it. The edit must show the position as a
    // plain decimal number, so UpDown1 at 20 goes with "20" in maxp.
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

TEST_F(WindowTest, LogPaneIsReadOnlyWrapsAtItsWidthAndScrollsVertically) {
    auto* log = form->output_win;
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(log->font().families().value(0), "Lucida Console");
    // QFont only holds the font asked for, while QFontInfo describes the one in use, so this holds
    // for a substitute too.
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
    // Grows the window, shrinks it, then returns it to the height it was created with.
    for (const int height : {900, 400, 682}) {
        // The 700 asked for lies above the maximum width, so Qt cuts it to 592 and only the height
        // takes effect.
        form->resize(700, height);
        QApplication::processEvents();
        EXPECT_EQ(form->width(), 592);
        EXPECT_EQ(form->height(), height);
        EXPECT_EQ(form->top_panel->geometry(), QRect(0, 0, 592, 153));
        EXPECT_EQ(form->btm_panel->geometry(), QRect(0, height - 39, 592, 39));
        // The log pane takes what the two bands leave: at a height of 900 that is 900 - 153 - 39 =
        // 708, at 400 it is 208.
        EXPECT_EQ(form->output_win->geometry(), QRect(0, 153, 592, height - 153 - 39));
    }
}

// Dragged as small as it goes, both bands stay whole, nothing of one lies
// over the other, and the log pane still shows a few lines.
TEST_F(WindowTest, AtItsSmallestHeightNothingOverlaps) {
    // 150 is less than the two bands need together (153 + 39 = 192), so the form must stop at its
    // own minimum height instead.
    form->resize(592, 150);
    QApplication::processEvents();
    const int height = form->height();
    EXPECT_GT(height, 150);
    EXPECT_EQ(height, form->minimumHeight());
    EXPECT_EQ(form->top_panel->geometry(), QRect(0, 0, 592, 153));
    EXPECT_EQ(form->btm_panel->geometry(), QRect(0, height - 39, 592, 39));
    EXPECT_EQ(form->output_win->geometry(), QRect(0, 153, 592, height - 153 - 39));

    const QRect top = form->top_panel->geometry();
    const QRect bottom = form->btm_panel->geometry();
    for (auto* control : form->findChildren<QWidget*>()) {
        // findChildren also reaches into dialogs owned by the form, whose coordinates mean nothing
        // here. Hidden controls cover nothing.
        if (control->window() != form.get() || !control->isVisible()) continue;
        // A control may sit several parents deep, so its corner is mapped to the form's
        // coordinates, the ones the bands are given in.
        const QRect place(control->mapTo(form.get(), QPoint(0, 0)), control->size());
        const std::string name = control->objectName().toStdString();
        // cdtfile must lie in the top band whatever its parent is. The panels themselves and
        // controls outside both bands match neither branch; the panels and the log pane were
        // checked by geometry above.
        if (form->top_panel->isAncestorOf(control) || control == form->cdtfile) {
            EXPECT_TRUE(top.contains(place)) << name;
        } else if (form->btm_panel->isAncestorOf(control)) {
            EXPECT_TRUE(bottom.contains(place)) << name;
        }
    }
    const QFontMetrics metrics(form->output_win->font());
    // The document keeps its margin both above and below the text, so twice the margin is taken
    // off before counting lines.
    const int margins = 2 * static_cast<int>(form->output_win->document()->documentMargin());
    EXPECT_GE(form->output_win->viewport()->height() - margins, 4 * metrics.lineSpacing());
}

}  // namespace
