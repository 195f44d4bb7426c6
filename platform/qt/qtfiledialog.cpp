/*
 * Asks the user for one file to open or save and returns its path, or nothing on cancel. Both
 * entry points go through run, which blocks until the dialog closes.
 */
#include "platform/qt/qtfiledialog.h"

#include <QFileDialog>

namespace zelto {

namespace {

std::optional<std::string> run(QWidget* parent, const FileDialogOptions& options, bool save) {
    QFileDialog dialog(parent, QString::fromStdString(options.title));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet; opening must not.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QString::fromStdString(options.defaultExt));
    // The collection type first, and a way to see every file.
    const QString pattern = "*." + QString::fromStdString(options.defaultExt);
    // Qt takes the patterns from inside the parentheses, so with the extension "abc" a label
    // ending in "(.abc)" becomes "(*.abc)"; a filter without that exact text passes unchanged.
    dialog.setNameFilters({QString::fromStdString(options.filter).replace("(." + QString::fromStdString(options.defaultExt) + ")", "(" + pattern + ")"),
                           QFileDialog::tr("All Files (*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace

std::optional<std::string> QtFileDialog::showOpen(const FileDialogOptions& options) {
    return run(parent_, options, false);
}

std::optional<std::string> QtFileDialog::showSave(const FileDialogOptions& options) {
    return run(parent_, options, true);
}

}  // namespace zelto
