/*
 * Sets up a Qt file dialog from one layout object, runs it and keeps the confirmed name. The
 * constructor reads the layout once; Execute can then be called again and again. While it runs,
 * confirming a file calls accept, which first lets TakeExtensionAsOnDisk correct the typed name,
 * then asks about creating a missing file, and only then hands over to Qt. Execute reads the
 * selection after the dialog has closed.
 */
#include "app/FilePicker.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

#include "app/ErrorDisplay.h"
#include "app/FormDescription.h"

namespace app {
namespace {

// Every mixture of upper and lower case of a pattern's letters, since the
// dialog's own matching follows the file system's case rule.
QStringList AnyCase(const QString& pattern) {
    QStringList variants{""};
    // The list doubles at each letter that has two cases and keeps its length at other characters,
    // so "*.VOC" gives eight variants, from "*.voc" to "*.VOC".
    for (const QChar c : pattern) {
        QStringList next;
        const QChar lower = c.toLower();
        const QChar upper = c.toUpper();
        for (const QString& variant : variants) {
            next << variant + lower;
            if (upper != lower) next << variant + upper;
        }
        variants = next;
    }
    return variants;
}

}  // namespace

QString DialogFilter(const std::string& filter) {
    // Pairs of "description|patterns", separated by "|".
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    // A description with no patterns after it is dropped: "A|*.x|B" has three parts, and the loop
    // stops after the first pair.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            patterns << AnyCase(pattern.trimmed());
        }
        filters << parts[i] + " (" + patterns.join(' ') + ")";
    }
    return filters.join(";;");
}

FilePicker::FilePicker(const FormObject& description, QWidget* parent) : QFileDialog(parent) {
    setObjectName(QString::fromStdString(description.name));
    // Set before the other properties, as Qt asks. Qt's own dialog also has the line edit that
    // TakeExtensionAsOnDisk looks up by name.
    setOption(QFileDialog::DontUseNativeDialog);
    // Keeps the long list of case variants out of the filter box.
    setOption(QFileDialog::HideNameFilterDetails);
    setNameFilter(DialogFilter(description.Text("Filter")));
    setDefaultSuffix(QString::fromStdString(description.Text("DefaultExt")));
    initial_dir_ = QString::fromStdString(description.Text("InitialDir", "."));

    const bool saving = description.class_name == "TSaveDialog";
    setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (description.HasItem("Options", "ofFileMustExist")) setFileMode(QFileDialog::ExistingFile);
    // Qt asks before overwriting unless told not to, so the option is needed where the layout
    // leaves the prompt out.
    if (!description.HasItem("Options", "ofOverwritePrompt")) {
        setOption(QFileDialog::DontConfirmOverwrite);
    }
    create_prompt_ = description.HasItem("Options", "ofCreatePrompt");
    setSizeGripEnabled(description.HasItem("Options", "ofEnableSizing"));
    setWindowTitle(saving ? tr("Save As") : tr("Open"));
}

bool FilePicker::Execute() {
    // The dialog never changes the working directory; it starts from it.
    setDirectory(QDir(initial_dir_).absolutePath());
    // A cancelled run leaves file_name_ as the last confirmed run set it, so callers must look at
    // the result first.
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty()) return false;
    file_name_ = selectedFiles().front().toStdString();
    return true;
}

// The file a typed name with the default extension added stands for where
// case counts: the same name with its extension in another case, or none.
QString FilePicker::ExistingInAnyCase(const QString& chosen) const {
    const QFileInfo file(chosen);
    const QString ending = "." + defaultSuffix();
    if (defaultSuffix().isEmpty() || file.exists() || !file.fileName().endsWith(ending)) return {};
    const QString stem = file.fileName().chopped(ending.size());
    for (const QString& name : file.dir().entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        // With "game" as stem and ".VOC" as ending, "game.voc" fits. The length test keeps out
        // "game.old.voc", which starts and ends the same way. The stem itself must match in case.
        if (name.size() == stem.size() + ending.size() && name.startsWith(stem) &&
            name.endsWith(ending, Qt::CaseInsensitive)) {
            return name;
        }
    }
    return {};
}

void FilePicker::TakeExtensionAsOnDisk() {
    auto* typed = findChild<QLineEdit*>("fileNameEdit");
    const QStringList chosen = selectedFiles();
    // Only a name typed without an extension gets the default one.
    if (!typed || chosen.isEmpty() || !QFileInfo(typed->text()).suffix().isEmpty()) return;
    if (const QString found = ExistingInAnyCase(chosen.front()); !found.isEmpty()) {
        // The extra one is for the dot: for "game.voc" and the suffix "VOC" the last four
        // characters, ".voc", join the typed "game".
        typed->setText(typed->text() + found.right(defaultSuffix().size() + 1));
    }
}

void FilePicker::accept() {
    TakeExtensionAsOnDisk();
    // Read only now, since the call above may have changed the typed name.
    const QStringList files = selectedFiles();
    if (create_prompt_ && !files.isEmpty()) {
        const QFileInfo chosen(files.front());
        if (!chosen.exists() && !chosen.isDir()) {
            // Made without its text, because FitToMessageBox needs the box to break the lines for.
            QMessageBox question(QMessageBox::Question, windowTitle(), QString(),
                                 QMessageBox::Yes | QMessageBox::No, this);
            question.setTextFormat(Qt::PlainText);
            question.setText(FitToMessageBox(tr("%1 does not exist.\nDo you want to create it?")
                                                 .arg(chosen.fileName())
                                                 .toStdString(),
                                             question));
            // Returning without the base call keeps the file dialog open, so the user can choose
            // another name.
            if (question.exec() != QMessageBox::Yes) return;
        }
    }
    QFileDialog::accept();
}

}  // namespace app
