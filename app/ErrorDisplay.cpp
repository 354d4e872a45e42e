/*
 * Breaks a message into lines by measured pixel width before the box gets it, then shows it and
 * waits for the user. ShowErrorBox creates the box without text, because FitToMessageBox needs
 * that box's screen and label font to measure with, and sets the text last.
 */
#include "app/ErrorDisplay.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

#include "converter/TextWrap.h"
#include "platform/ErrorText.h"

namespace app {

// Lines narrower than the width the box allows itself (half the screen, at
// most 500 pixels, less its icon and margins) are shown as they are.
QString FitToMessageBox(const std::string& text, const QMessageBox& box) {
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    const int screen_width = screen ? screen->availableGeometry().width() : 800;
    constexpr int kIconAndMargins = 120;
    // A screen 1920 wide gives min(960, 500) - 120 = 380, one of 800 gives 400 - 120 = 280. Below
    // 440 the floor of 100 takes over, so the width never gets near zero or negative.
    const int width = std::max(100, std::min(screen_width / 2, 500) - kIconAndMargins);

    // This is the name Qt gives the label inside a message box. If the lookup finds none, the
    // box's own font is measured instead.
    const auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    const QFontMetrics metrics(label ? label->font() : box.font());
    const auto pixels = [&metrics](std::string_view piece) {
        const int advance = metrics.horizontalAdvance(
            QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size())));
        // The advance is signed, so it is held at zero before the cast to an unsigned size.
        return static_cast<std::size_t>(std::max(0, advance));
    };
    QStringList lines;
    for (const auto& line : converter::WrapText(text, static_cast<std::size_t>(width), 0, pixels)) {
        lines << QString::fromStdString(line);
    }
    return lines.join('\n');
}

void ShowErrorBox(QWidget* parent, const std::string& message) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), QString(),
                    QMessageBox::Ok, parent);
    box.setObjectName("ErrorBox");
    box.setTextFormat(Qt::PlainText);
    box.setText(FitToMessageBox(platform::WithFullStop(message), box));
    box.exec();
}

}  // namespace app
