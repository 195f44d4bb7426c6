#include "frontend/qt/qttray.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>

namespace zelto {

QtTray::QtTray(QIcon icon, QObject* parent, Clock clock)
    : QObject(parent), icon_(std::move(icon)), clock_(std::move(clock)) {}

std::chrono::milliseconds QtTray::steadyNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

QtTray::~QtTray() { QtTray::RemoveTrayIcon(); }

void QtTray::AddTrayIcon() {
    wanted_ = true;
    pending_.reset();
    if (icon_widget_) {
        icon_widget_->show();
        return;
    }
    // Made on the next turn of the event loop: finding the tray host may ask a
    // desktop service on D-Bus, and the window must not wait for its answer.
    QTimer::singleShot(0, this, &QtTray::install);
}

void QtTray::install() {
    if (!wanted_ || icon_widget_) return;
    icon_widget_ = new QSystemTrayIcon(icon_, this);
    icon_widget_->setToolTip(QString::fromLatin1(kTrayTip));
    connect(icon_widget_, &QSystemTrayIcon::activated, this, &QtTray::activated);
    if (menu_) icon_widget_->setContextMenu(menu_);
    // Without a notification area Qt shows nothing and says nothing; a host
    // that appears later still picks the icon up.
    icon_widget_->show();
}

void QtTray::setContextMenu(QMenu* menu) {
    menu_ = menu;
    if (icon_widget_) icon_widget_->setContextMenu(menu);
}

void QtTray::RemoveTrayIcon() {
    wanted_ = false;
    pending_.reset();
    if (icon_widget_) icon_widget_->hide();
}

QRect QtTray::geometry() const { return wanted_ && icon_widget_ ? icon_widget_->geometry() : QRect(); }

void QtTray::activated(QSystemTrayIcon::ActivationReason reason) {
    if (!wanted_) return;
    switch (reason) {
        case QSystemTrayIcon::DoubleClick:
            // An XEmbed host reports the first click as Trigger, then DoubleClick.
            pending_.reset();
            emit doubleClicked();
            break;
        case QSystemTrayIcon::Trigger:
            // A StatusNotifierItem host reports a double-click as two Triggers.
            if (pending_ && clock_() - *pending_ <=
                                std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval())) {
                pending_.reset();
                emit doubleClicked();
            } else {
                pending_ = clock_();
            }
            break;
        default:
            // Right and middle clicks end any half-made double-click.
            pending_.reset();
            break;
    }
}

}  // namespace zelto
