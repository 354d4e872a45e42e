#include "app/ErrorDisplay.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "platform/ErrorText.h"

namespace app {

void ShowErrorBox(QWidget* parent, const std::string& message) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromStdString(platform::WithFullStop(message)), QMessageBox::Ok,
                    parent);
    box.setObjectName("ErrorBox");
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace app
