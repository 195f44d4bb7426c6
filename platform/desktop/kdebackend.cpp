/*
 * Builds a small JavaScript program that sets the picture on each desktop and has plasmashell run
 * it through one blocking D-Bus call. The file's path becomes a URL, then a quoted literal at the
 * head of the script, and the loop after it writes the configuration. Failure to reach the bus or
 * an error reply comes back as text.
 */
#include "platform/desktop/kdebackend.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace zelto {

namespace {
// Plasma's image wallpaper: FillMode 0 stretches (Qt's Image.Stretch).
constexpr int kStretch = 0;
}  // namespace

QString plasmaScript(const QString& file, WallpaperStyle style) {
    const QString url = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    const QByteArray array = QJsonDocument(QJsonArray{url}).toJson(QJsonDocument::Compact);
    const QString literal = QString::fromUtf8(array.mid(1, array.size() - 2));
    QString script = QStringLiteral(
                         "var image = %1;\n"
                         "var all = desktops();\n"
                         "for (var i = 0; i < all.length; i++) {\n"
                         "    var d = all[i];\n"
                         "    d.wallpaperPlugin = \"org.kde.image\";\n"
                         "    d.currentConfigGroup = [\"Wallpaper\", \"org.kde.image\", \"General\"];\n"
                         "    d.writeConfig(\"Image\", image);\n")
                         .arg(literal);
    // Other styles write no FillMode, so each desktop keeps its own. The loop's body is still open
    // here.
    if (style == WallpaperStyle::Stretch)
        script += QStringLiteral("    d.writeConfig(\"FillMode\", %1);\n").arg(kStretch);
    return script + QStringLiteral("}\n");
}

Expected<void, QString> KdeBackend::set(const QString& file, WallpaperStyle style) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return unexpected(QStringLiteral("no session bus: %1").arg(bus.lastError().message()));
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
                                       QStringLiteral("org.kde.PlasmaShell"), QStringLiteral("evaluateScript"));
    call << plasmaScript(file, style);
    // Waits at most 5000 ms; a timeout also arrives as an ErrorMessage.
    const QDBusMessage answer = bus.call(call, QDBus::Block, 5000);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        return unexpected(QStringLiteral("plasmashell: %1").arg(answer.errorMessage()));
    }
    return {};
}

}  // namespace zelto
