#pragma once
// A shown, active main window in a temporary working directory holding the
// fixture converter.

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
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
        // Accelerators click with a short animation.
        QTest::qWait(250);
    }

    std::unique_ptr<TReelmate_form> form;
};

}  // namespace testsupport
