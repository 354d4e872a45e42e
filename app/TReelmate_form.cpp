/*
 * Builds the main window from the layout resource and links it to the conversion code. The
 * constructor builds the widgets first, then binds each to the member of the same name. A click
 * reaches Dispatch with the handler's name from the layout, and Dispatch calls the matching
 * method. For a conversion the window passes itself on as the ConversionWindow, whose overrides
 * here read the controls, write the log and show errors. The form buffers stay in the window
 * between calls.
 */
#include "app/TReelmate_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QToolButton>
#include <exception>

#include "app/ErrorDisplay.h"
#include "app/FilePicker.h"
#include "app/FormDescription.h"
#include "app/QtFormBuilder.h"
#include "app/RecordingFilter.h"
#include "app/UpDown.h"
#include "convert/BuildArgs.h"
#include "convert/FileNameRules.h"
#include "convert/RunConverter.h"
#include "platform/Files.h"

// The resources live in a static library, whose registration the linker
// would otherwise drop.
static void RegisterResources() { Q_INIT_RESOURCE(reelmate); }

namespace {

constexpr char kFormResource[] = ":/TREELMATE_FORM";

app::FormObject LoadFormResource() {
    // Must come before the file is opened, or the resource might not be registered and would seem
    // to be missing.
    RegisterResources();
    QFile resource(kFormResource);
    if (!resource.open(QIODevice::ReadOnly)) {
        throw app::FormDescriptionError(
            "Reelmate's window layout is missing from the program; reinstall Reelmate");
    }
    app::FormObject layout = app::ParseFormDescription(resource.readAll().toStdString());
    // Done on the layout data before any widget exists, because a FilePicker reads its filter only
    // once, in its constructor.
    app::TakeRecordingFilter(layout);
    return layout;
}

// Finds a control by both name and class, so one of the right name but another class counts as
// missing. It throws instead of returning null, so a finished form has all its bound pointers set.
template <typename T>
T* Control(QWidget* form, const char* name) {
    auto* control = form->findChild<T*>(QString::fromLatin1(name));
    if (!control) {
        throw app::FormDescriptionError(std::string("Reelmate's window layout has no control ") +
                                        name + " of the expected kind; reinstall Reelmate");
    }
    return control;
}

}  // namespace

// A normal top-level window, so that task bars and Alt+Tab list it.
TReelmate_form::TReelmate_form(QWidget* parent) : QWidget(parent, Qt::Window) {
    // The lambda may hold this, since the buttons that keep copies of it are owned by the form.
    app::BuildQtForm(LoadFormResource(), this,
                     [this](const QString& handler, QAbstractButton* sender) {
                         Dispatch(handler, sender);
                     });

// The member's name is also the name looked up: for maxp the line becomes maxp =
// Control<QLineEdit>(this, "maxp"). Renaming a member or a layout object alone still compiles, but
// the constructor then throws.
#define REELMATE_BIND(type, name) name = Control<type>(this, #name)
    REELMATE_BIND(QWidget, top_panel);
    REELMATE_BIND(QWidget, btm_panel);
    REELMATE_BIND(QPlainTextEdit, output_win);
    REELMATE_BIND(QToolButton, exit_btn);
    REELMATE_BIND(QLabel, Label1);
    REELMATE_BIND(QLabel, Label2);
    REELMATE_BIND(QLabel, Label3);
    REELMATE_BIND(QLabel, Label4);
    REELMATE_BIND(QLabel, Label6);
    REELMATE_BIND(QLabel, Label7);
    REELMATE_BIND(QLabel, Label8);
    REELMATE_BIND(QLabel, Label9);
    REELMATE_BIND(QLabel, Label10);
    REELMATE_BIND(QLabel, Label11);
    REELMATE_BIND(QLineEdit, maxp);
    REELMATE_BIND(QLineEdit, diff);
    REELMATE_BIND(QLineEdit, pilot);
    REELMATE_BIND(QLineEdit, std_v);
    REELMATE_BIND(QLineEdit, slskip);
    REELMATE_BIND(QLineEdit, slock1val);
    REELMATE_BIND(QLineEdit, slock3val);
    REELMATE_BIND(QLineEdit, vocfile);
    REELMATE_BIND(QLineEdit, cdtfile);
    REELMATE_BIND(app::UpDown, UpDown1);
    REELMATE_BIND(app::UpDown, UpDown2);
    REELMATE_BIND(app::UpDown, UpDown3);
    REELMATE_BIND(app::UpDown, UpDown4);
    REELMATE_BIND(app::UpDown, UpDown5);
    REELMATE_BIND(app::UpDown, UpDown6);
    REELMATE_BIND(QGroupBox, GroupBox1);
    REELMATE_BIND(QRadioButton, slockoff);
    REELMATE_BIND(QRadioButton, slock1);
    REELMATE_BIND(QRadioButton, slock2);
    REELMATE_BIND(QRadioButton, slock3);
    REELMATE_BIND(QRadioButton, slock4);
    REELMATE_BIND(QToolButton, convert_btn);
    REELMATE_BIND(QToolButton, final_btn);
    REELMATE_BIND(QToolButton, SpeedButton3);
    REELMATE_BIND(QToolButton, SpeedButton5);
    REELMATE_BIND(app::FilePicker, OpenDlg);
    REELMATE_BIND(app::FilePicker, SaveDlg);
#undef REELMATE_BIND
}

// A handler name in the layout works only if it has a line here; any other name does nothing. The
// exceptions are caught at this point because they must not pass through Qt's event loop.
void TReelmate_form::Dispatch(const QString& handler, QAbstractButton* sender) {
    // An error that leaves a handler goes to the error display; the program
    // goes on.
    try {
        if (handler == "exit_btnClick") exit_btnClick(sender);
        if (handler == "convert_btnClick") convert_btnClick(sender);
        if (handler == "SpeedButton3Click") SpeedButton3Click(sender);
        if (handler == "SpeedButton5Click") SpeedButton5Click(sender);
    } catch (const std::exception& error) {
        ShowError(error.what());
    }
}

void TReelmate_form::exit_btnClick(QAbstractButton*) { close(); }

void TReelmate_form::convert_btnClick(QAbstractButton* sender) {
    // Both conversion buttons can share this handler; the sender tells them apart, and any sender
    // but final_btn counts as convert_btn.
    const auto button =
        sender == final_btn ? convert::CommandButton::final_btn : convert::CommandButton::convert_btn;
    convert::convert_btnClick(*this, button, buffers_);
}

void TReelmate_form::SpeedButton3Click(QAbstractButton*) {
    if (!OpenDlg->Execute()) return;
    // A recording must exist to be read, so a name without a file leaves the edit as it was. The
    // save handler below has no such test, since its file may not be there yet.
    if (!platform::FileExists(OpenDlg->FileName())) return;
    vocfile->setText(QString::fromStdString(convert::NameForEdit(OpenDlg->FileName())));
}

void TReelmate_form::SpeedButton5Click(QAbstractButton*) {
    if (!SaveDlg->Execute()) return;
    cdtfile->setText(QString::fromStdString(convert::NameForEdit(SaveDlg->FileName())));
}

std::string TReelmate_form::BuildArgs(bool trial) {
    // Uses the tzx_name that the buffers hold at this moment and keeps the result there too, so
    // buffers() shows the argument text built last.
    buffers_.arg_buf = convert::BuildArgs(convert::ReadSettings(*this), buffers_.tzx_name, trial);
    return buffers_.arg_buf;
}

void TReelmate_form::StripPath(std::string& name) const { convert::StripPath(name); }

platform::StartResult TReelmate_form::RunConverter(const std::string& argument_text) {
    return convert::RunConverter(argument_text);
}

// ControlName must give the name of a QLineEdit in the layout, as the widget found is used at
// once. IsChecked relies on the same for radio buttons.
std::string TReelmate_form::FieldText(convert::Field field) const {
    const QString name = QString::fromLatin1(convert::ControlName(field));
    return findChild<QLineEdit*>(name)->text().toStdString();
}

bool TReelmate_form::IsChecked(convert::SpeedlockButton button) const {
    const QString name = QString::fromLatin1(convert::ControlName(button));
    return findChild<QRadioButton*>(name)->isChecked();
}

void TReelmate_form::ClearLog() { output_win->clear(); }

void TReelmate_form::AddLogLine(const std::string& line) {
    // Each call starts a new paragraph, so the line needs no line break of its own, and markup in
    // it appears as plain characters.
    output_win->appendPlainText(QString::fromStdString(line));
}

void TReelmate_form::ShowError(const std::string& message) { app::ShowErrorBox(this, message); }

void TReelmate_form::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The bands have no Qt layout to manage them, so without this call they would keep their old
    // width when the window is resized.
    app::ArrangeAlignedChildren(this);
}

void TReelmate_form::closeEvent(QCloseEvent* event) {
    // The base class comes first, so that the test below sees its decision. The exit button ends
    // the program by this path too, through close().
    QWidget::closeEvent(event);
    // The form ends the program, whatever other windows are left.
    if (event->isAccepted()) QCoreApplication::quit();
}
