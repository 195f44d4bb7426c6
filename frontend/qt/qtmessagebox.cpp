/*
 * Shows a text in a modal Qt message box and turns the button pressed into the port's answer.
 */
#include "frontend/qt/qtmessagebox.h"

#include <QMessageBox>

namespace zelto {

MessageAnswer QtMessageBox::show(const std::string& text, MessageButtons buttons, const std::string& title) {
    QMessageBox box(parent_);
    box.setWindowTitle(QString::fromStdString(title));
    box.setText(QString::fromStdString(text));
    if (buttons == MessageButtons::YesNoCancel) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        // Escape and the title bar's close button then answer Cancel, never No.
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    switch (box.exec()) {
        case QMessageBox::Yes: return MessageAnswer::Yes;
        case QMessageBox::No: return MessageAnswer::No;
        case QMessageBox::Cancel: return MessageAnswer::Cancel;
        // For a box with the Ok button alone, each result ends here as Ok.
        default: return buttons == MessageButtons::YesNoCancel ? MessageAnswer::Cancel : MessageAnswer::Ok;
    }
}

}  // namespace zelto
