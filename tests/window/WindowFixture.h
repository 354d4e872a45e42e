#pragma once
// A shown, active main window in a temporary working directory holding the
// fixture converter.

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <memory>

#include "app/TReelmate_form.h"
#include "support/TempWorkDir.h"

namespace testsupport {

class WindowFixture : public TempWorkDir {
protected:
    void SetUp() override {
        TempWorkDir::SetUp();
        InstallProgram(FIXTURE_CONVERTER, "VOC2TZX");
        form = std::make_unique<TReelmate_form>();
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    void TearDown() override {
        form.reset();
        TempWorkDir::TearDown();
    }

    QStringList LogLines() const { return form->output_win->toPlainText().split('\n'); }

    // Presses a key where the focus is, as a user would.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QTest::keyClick(target, key, modifiers);
        // An accelerator holds its button down for a short animation and
        // then clicks it, and the command runs in that click: on a loaded
        // machine the click may come late, so this waits for every button
        // to be up again.
        QCoreApplication::processEvents();
        const auto all_up = [this] {
            const auto buttons = form->findChildren<QAbstractButton*>();
            // The form's own: its file dialogs have theirs.
            return std::none_of(buttons.begin(), buttons.end(), [this](QAbstractButton* b) {
                return b->window() == form.get() && b->isVisible() && b->isDown();
            });
        };
        EXPECT_TRUE(QTest::qWaitFor(all_up, 20000)) << "a button stayed down";
    }

    std::unique_ptr<TReelmate_form> form;
};

}  // namespace testsupport
