#pragma once
// The application's error display: a message box with the application's
// title, the error icon, one OK button, and the message finished with a
// full stop where it needs one.

#include <QString>
#include <string>

class QMessageBox;
class QWidget;

namespace app {

// `text` broken into lines that `box` shows as they are: a message box
// wraps only at blanks and cuts a word wider than itself, such as a long
// file name.
QString FitToMessageBox(const std::string& text, const QMessageBox& box);

void ShowErrorBox(QWidget* parent, const std::string& message);

}  // namespace app
