#pragma once
// A pair of arrows bound to an edit: each step moves the position by one
// within its range, without wrapping, and writes it into the edit as decimal
// text. The edit still takes any text typed into it.

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace app {

class UpDown : public QWidget {
    Q_OBJECT
public:
    UpDown(int minimum, int maximum, int position, QWidget* parent);

    // The edit whose text this up-down steps; its Up and Down keys step too.
    void Associate(QLineEdit* edit);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int position() const { return position_; }
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

    void Step(int delta);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int minimum_;
    int maximum_;
    int position_;
    QLineEdit* edit_ = nullptr;
    QToolButton* up_;
    QToolButton* down_;
};

}  // namespace app
