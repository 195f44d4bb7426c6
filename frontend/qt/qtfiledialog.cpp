/*
 * Runs Qt's file dialog for both the open and the save request and hands back the first chosen
 * path, or nothing when the user cancels.
 */
#include "frontend/qt/qtfiledialog.h"

#include <QFileDialog>

namespace zelto {

namespace {

std::optional<std::string> run(QWidget* parent, const FileDialogOptions& options, bool save) {
    QFileDialog dialog(parent, QString::fromStdString(options.title));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Held without its dot: with "abc", "(.abc)" in the filter below becomes "(*.abc)", a pattern
    // Qt can match. A filter without that exact text stays as it is.
    const QString ext = QString::fromStdString(options.defaultExt);
    dialog.setDefaultSuffix(ext);
    // The collection type first, and a way to see every file.
    const QString filter = QString::fromStdString(options.filter)
                               .replace(QStringLiteral("(.%1)").arg(ext), QStringLiteral("(*.%1)").arg(ext));
    dialog.setNameFilters({filter, QFileDialog::tr("All Files (*)")});
    // An accepted dialog with no file counts as cancelled, so constFirst never meets an empty
    // list.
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
