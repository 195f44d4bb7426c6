/*
 * Puts the file dialog port on Qt, with a parent window that can be set later.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include "ports/filedialog.h"

namespace zelto {

class QtFileDialog : public FileDialog {
public:
    void setParent(QWidget* parent) { parent_ = parent; }
    std::optional<std::string> showOpen(const FileDialogOptions& options) override;
    std::optional<std::string> showSave(const FileDialogOptions& options) override;

private:
    // Turns null when the window is destroyed.
    QPointer<QWidget> parent_;
};

}  // namespace zelto
