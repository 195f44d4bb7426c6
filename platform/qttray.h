#pragma once

#include <QIcon>
#include <QObject>

#include "platform/tray.h"

class QSystemTrayIcon;

namespace zelto {

// The notification-area icon. Emits doubleClicked for a left double-click,
// also on hosts that report a double-click as two activations.
class QtTray : public QObject, public Tray {
    Q_OBJECT
public:
    explicit QtTray(QIcon icon, QObject* parent = nullptr);
    ~QtTray() override;
    void AddTrayIcon() override;
    void RemoveTrayIcon() override;
    [[nodiscard]] bool isShown() const override;

signals:
    void doubleClicked();

private:
    QIcon icon_;
    QSystemTrayIcon* icon_widget_ = nullptr;
};

}  // namespace zelto
