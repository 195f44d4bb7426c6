#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include "ports/tray.h"

namespace zelto {

inline constexpr const char* kTrayTip = "Zelto - Wallpaper Changer";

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
    // Where the host shows the icon; empty when no host shows it.
    [[nodiscard]] QRect geometry() const;

    // What the host reports about the icon, in the host's own terms.
    void activated(QSystemTrayIcon::ActivationReason reason);

signals:
    void doubleClicked();

private:
    void install();

    QIcon icon_;
    bool wanted_ = false;
    QSystemTrayIcon* icon_widget_ = nullptr;
    // The first of two activations that may make a double-click.
    QElapsedTimer pending_;
};

}  // namespace zelto
