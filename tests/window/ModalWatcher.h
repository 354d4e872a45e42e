#pragma once
// Answers the next modal window that opens (a dialog or a message box),
// while the code under test waits in that window's own event loop.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace testsupport {

inline void WhenModalOpens(std::function<void(QWidget*)> answer, QWidget* not_this = nullptr) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer, not_this] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == not_this || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start(20);
}

}  // namespace testsupport
