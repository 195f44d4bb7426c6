/*
 * Puts the message box port on Qt, over a parent set separately.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include "ports/messagebox.h"

namespace zelto {

class QtMessageBox : public MessageBox {
public:
    void setParent(QWidget* parent) { parent_ = parent; }
    MessageAnswer show(const std::string& text, MessageButtons buttons, const std::string& title) override;

private:
    // Null once the window is gone; the box then has no parent.
    QPointer<QWidget> parent_;
};

}  // namespace zelto
