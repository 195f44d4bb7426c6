#include "platform/qttray.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace zelto {

QtTray::QtTray(QIcon icon, QObject* parent) : QObject(parent), icon_(std::move(icon)) {}

QtTray::~QtTray() { RemoveTrayIcon(); }

void QtTray::AddTrayIcon() {
    if (!icon_widget_) {
        // Made on first use: a start with the rotation off never talks to a tray host.
        icon_widget_ = new QSystemTrayIcon(icon_, this);
        icon_widget_->setToolTip(QString::fromLatin1(kTrayTip));
        connect(icon_widget_, &QSystemTrayIcon::activated, this, &QtTray::activated);
    }
    pending_.invalidate();
    // Without a notification area Qt shows nothing and says nothing; a host
    // that appears later still picks the icon up.
    icon_widget_->show();
}

void QtTray::RemoveTrayIcon() {
    pending_.invalidate();
    if (icon_widget_) icon_widget_->hide();
}

bool QtTray::isShown() const { return icon_widget_ && icon_widget_->isVisible(); }

QRect QtTray::geometry() const { return isShown() ? icon_widget_->geometry() : QRect(); }

void QtTray::activated(QSystemTrayIcon::ActivationReason reason) {
    if (!isShown()) return;
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        // An XEmbed host reports the first click as Trigger, then DoubleClick.
        pending_.invalidate();
        emit doubleClicked();
        break;
    case QSystemTrayIcon::Trigger:
        // A StatusNotifierItem host reports a double-click as two Triggers.
        if (pending_.isValid() && pending_.elapsed() <= QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
            pending_.invalidate();
            emit doubleClicked();
        } else {
            pending_.start();
        }
        break;
    default:
        // Right and middle clicks end any half-made double-click.
        pending_.invalidate();
        break;
    }
}

}  // namespace zelto
