#include "platform/qttray.h"

#include <QSystemTrayIcon>

namespace zelto {

QtTray::QtTray(QIcon icon, QObject* parent) : QObject(parent), icon_(std::move(icon)) {}
QtTray::~QtTray() = default;

void QtTray::AddTrayIcon() {}
void QtTray::RemoveTrayIcon() {}
bool QtTray::isShown() const { return false; }

}  // namespace zelto
