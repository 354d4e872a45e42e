#include <QApplication>
#include <QIcon>
#include <exception>

#include "app/ErrorDisplay.h"
#include "app/TReelmate_form.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Q_INIT_RESOURCE(reelmate);
    application.setWindowIcon(QIcon(":/reelmate.png"));
    try {
        TReelmate_form Reelmate_form;
        Reelmate_form.show();
        return application.exec();
    } catch (const std::exception& error) {
        // Start-up failed: say why, then end as a normal exit does.
        app::ShowErrorBox(nullptr, error.what());
        return 0;
    }
}
