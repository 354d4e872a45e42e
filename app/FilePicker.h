#pragma once
// The system's open or save dialog, set up from a TOpenDialog or TSaveDialog
// of the window's layout: filter, default extension, initial directory and
// the options the layout names.

#include <QFileDialog>
#include <string>

namespace app {

struct FormObject;

class FilePicker : public QFileDialog {
    Q_OBJECT
public:
    FilePicker(const FormObject& description, QWidget* parent);

    // Runs the dialog; true when the user confirmed a file.
    bool Execute();
    // The file confirmed last, as a full name.
    std::string FileName() const { return file_name_; }

public slots:
    void accept() override;

private:
    QString ExistingInAnyCase(const QString& chosen) const;
    // On a file system where case counts, the dialog's default extension
    // ("VOC", "CDT") would miss "game.voc" when "game" is typed, and the
    // save dialog would make "game.CDT" beside the "game.cdt" that is there.
    void TakeExtensionAsOnDisk();

    QString initial_dir_;
    bool create_prompt_ = false;
    std::string file_name_;
};

// "VOC Files|*.VOC" as a dialog filter that matches the extension in any case.
QString DialogFilter(const std::string& filter);

}  // namespace app
