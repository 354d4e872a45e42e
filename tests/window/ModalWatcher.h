#pragma once
// Answers the next modal window that opens (a dialog or a message box),
// while the code under test waits in that window's own event loop. A modal
// window that has not opened within the time limit is a test failure.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <functional>

namespace testsupport {

inline void WhenModalOpens(std::function<void(QWidget*)> answer, QWidget* not_this = nullptr) {
    constexpr int kPollMs = 20;
    constexpr int kLimitMs = 20000;
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer, not_this, polls = 0]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == not_this || !modal->isVisible()) {
            if (++polls * kPollMs < kLimitMs) return;
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal window opened within " << kLimitMs / 1000 << " s";
            return;
        }
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start(kPollMs);
}

}  // namespace testsupport
