/*
 * Steps a whole number in an edit, from two arrow buttons or from the edit's Up and Down keys.
 * Both routes end in Step, which starts from the edit's text, moves within the range and writes
 * the result back.
 */
#include "app/UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "platform/StrToInt.h"
#include "platform/UserError.h"

namespace app {
namespace {

QToolButton* MakeArrow(Qt::ArrowType arrow, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    return button;
}

}  // namespace

UpDown::UpDown(int minimum, int maximum, int position, QWidget* parent)
    : QWidget(parent),
      minimum_(minimum),
      maximum_(maximum),
      position_(std::clamp(position, minimum, maximum)),
      up_(MakeArrow(Qt::UpArrow, this)),
      down_(MakeArrow(Qt::DownArrow, this)) {
    setFocusPolicy(Qt::NoFocus);
    connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void UpDown::Associate(QLineEdit* edit) {
    edit_ = edit;
    // The filter sees the edit's keys before the edit does, which lets eventFilter take Up and
    // Down.
    edit_->installEventFilter(this);
}

void UpDown::Step(int delta) {
    // A number typed into the edit is where the step starts from.
    if (edit_) {
        try {
            // Clamped before the step: with a range of 0 to 10, a typed 50 and a down step give 9.
            position_ = std::clamp<int>(platform::StrToInt(edit_->text().toStdString()),
                                        minimum_, maximum_);
        } catch (const platform::ConversionError&) {
            // Not a number: step from the last position.
        }
    }
    position_ = std::clamp(position_ + delta, minimum_, maximum_);
    if (edit_) edit_->setText(QString::number(position_));
}

void UpDown::resizeEvent(QResizeEvent*) {
    const int upper = height() / 2;
    up_->setGeometry(0, 0, width(), upper);
    // The lower arrow takes the odd pixel: a height of 21 gives 10 and 11.
    down_->setGeometry(0, upper, width(), height() - upper);
}

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            Step(key->key() == Qt::Key_Up ? +1 : -1);
            // True keeps the key from the edit.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace app
