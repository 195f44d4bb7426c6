#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <chrono>
#include <functional>
#include <optional>

#include "ports/tray.h"

namespace zelto {

inline constexpr const char* kTrayTip = "Zelto - Wallpaper Changer";

// The notification-area icon. Emits doubleClicked for a left double-click,
// also on hosts that report a double-click as two activations.
class QtTray : public QObject, public Tray {
    Q_OBJECT
public:
    // The time of a click on a steady clock; tests pass their own.
    using Clock = std::function<std::chrono::milliseconds()>;

    explicit QtTray(QIcon icon, QObject* parent = nullptr, Clock clock = steadyNow);
    ~QtTray() override;
    void AddTrayIcon() override;
    void RemoveTrayIcon() override;
    // The menu a right-click on the icon opens (the tray does not own it).
    void setContextMenu(QMenu* menu);
    // Where the host shows the icon; empty when no host shows it.
    [[nodiscard]] QRect geometry() const;

    // What the host reports about the icon, in the host's own terms.
    void activated(QSystemTrayIcon::ActivationReason reason);

signals:
    void doubleClicked();

private:
    void install();
    static std::chrono::milliseconds steadyNow();

    QIcon icon_;
    bool wanted_ = false;
    QSystemTrayIcon* icon_widget_ = nullptr;
    QMenu* menu_ = nullptr;
    Clock clock_;
    // When the first of two activations that may make a double-click came.
    std::optional<std::chrono::milliseconds> pending_;
};

}  // namespace zelto
