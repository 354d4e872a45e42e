#pragma once
// The application's error display: a message box with the application's
// title, the error icon, one OK button, and the message finished with a
// full stop where it needs one.

#include <string>

class QWidget;

namespace app {

void ShowErrorBox(QWidget* parent, const std::string& message);

}  // namespace app
