#pragma once
// The main window: the controls built from the layout resource, the event
// handlers, and the two form buffers. The handlers hold no logic of their
// own: they read the controls and call the conversion command.

#include <QWidget>
#include <string>

#include "convert/ConversionCommand.h"
#include "convert/ConversionWindow.h"
#include "platform/Process.h"

class QAbstractButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QToolButton;

namespace app {
class FilePicker;
class UpDown;
}  // namespace app

class TReelmate_form : public QWidget, public convert::ConversionWindow {
    Q_OBJECT
public:
    // Loads the layout from the program's resource TREELMATE_FORM; throws
    // when it is missing or damaged.
    explicit TReelmate_form(QWidget* parent = nullptr);

    // The controls, owned by the form through their parents.
    QWidget* top_panel;
    QWidget* btm_panel;
    QPlainTextEdit* output_win;
    QToolButton* exit_btn;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label6, *Label7, *Label8, *Label9, *Label10,
        *Label11;
    QLineEdit *maxp, *diff, *pilot, *std_v, *slskip, *slock1val, *slock3val, *vocfile, *cdtfile;
    app::UpDown *UpDown1, *UpDown2, *UpDown3, *UpDown4, *UpDown5, *UpDown6;
    QGroupBox* GroupBox1;
    QRadioButton *slockoff, *slock1, *slock2, *slock3, *slock4;
    QToolButton *convert_btn, *final_btn, *SpeedButton3, *SpeedButton5;
    app::FilePicker *OpenDlg, *SaveDlg;

    void exit_btnClick(QAbstractButton* sender);
    void convert_btnClick(QAbstractButton* sender);
    void SpeedButton3Click(QAbstractButton* sender);
    void SpeedButton5Click(QAbstractButton* sender);

    std::string BuildArgs(bool trial);
    void StripPath(std::string& name) const;
    platform::StartResult RunConverter(const std::string& argument_text);

    const convert::FormBuffers& buffers() const { return buffers_; }

    // What the conversion command reads and writes.
    std::string FieldText(convert::Field field) const override;
    bool IsChecked(convert::SpeedlockButton button) const override;
    void ClearLog() override;
    void AddLogLine(const std::string& line) override;
    void ShowError(const std::string& message) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Dispatch(const QString& handler, QAbstractButton* sender);

    convert::FormBuffers buffers_;
};
