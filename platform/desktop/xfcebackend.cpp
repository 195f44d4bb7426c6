#include "platform/desktop/xfcebackend.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include "platform/desktop/externaltool.h"

namespace zelto {

namespace {

const QString kChannel = QStringLiteral("xfce4-desktop");
// xfdesktop's "Stretched".
const QString kStretched = QStringLiteral("3");

// The property xfdesktop reads for the primary monitor when none exists yet.
QString firstImageProperty() {
    QString monitor = QStringLiteral("0");
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && !screen->name().isEmpty())
            monitor = screen->name();
    return QStringLiteral("/backdrop/screen0/monitor%1/workspace0/last-image").arg(monitor);
}

}  // namespace

bool XfceBackend::set(const QString& file, WallpaperStyle style, QString& reason) {
    const auto xfconf = [&](QStringList args) {
        args.prepend(kChannel);
        args.prepend(QStringLiteral("--channel"));
        ToolResult result = runTool(env_, QStringLiteral("xfconf-query"), args);
        if (!result.ok) reason = result.error;
        return result;
    };
    const ToolResult list = xfconf({QStringLiteral("--list")});
    // A fresh channel answers with an error; that is no reason to stop.
    static const QRegularExpression imageProperty(
        QStringLiteral("^/backdrop/screen[^/]+/monitor[^/]+/workspace[^/]+/last-image$"));
    QStringList properties;
    for (const QString& line : list.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (imageProperty.match(line.trimmed()).hasMatch()) properties << line.trimmed();
    if (properties.isEmpty()) properties << firstImageProperty();

    for (const QString& property : properties) {
        if (style == WallpaperStyle::Stretch) {
            QString styleProperty = property;
            styleProperty.replace(QRegularExpression(QStringLiteral("last-image$")), QStringLiteral("image-style"));
            if (!xfconf({QStringLiteral("--create"), QStringLiteral("--property"), styleProperty,
                         QStringLiteral("--type"), QStringLiteral("int"), QStringLiteral("--set"), kStretched})
                     .ok)
                return false;
        }
        if (!xfconf({QStringLiteral("--create"), QStringLiteral("--property"), property, QStringLiteral("--type"),
                     QStringLiteral("string"), QStringLiteral("--set"), file})
                 .ok)
            return false;
    }
    return true;
}

}  // namespace zelto
