#include "platform/desktop/xfcebackend.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QRegularExpression>
#include <optional>
#include <vector>

namespace zelto {

namespace {

const QString kService = QStringLiteral("org.xfce.Xfconf");
const QString kPath = QStringLiteral("/org/xfce/Xfconf");
const QString kInterface = QStringLiteral("org.xfce.Xfconf");
const QString kChannel = QStringLiteral("xfce4-desktop");
const QString kBackdrop = QStringLiteral("/backdrop");
// xfdesktop's "None" (the colour alone), "Stretched" and "Zoomed" (fills the
// screen, proportions kept).
constexpr int kNone = 0;
constexpr int kStretched = 3;
constexpr int kZoomed = 5;
// xfconfd is started on demand by the bus: its first answer may take a while.
constexpr int kTimeoutMs = 5000;

// The property xfdesktop reads for the primary monitor (`screen`) when none exists yet.
QString firstImageProperty(const QString& screen) {
    const QString monitor = screen.isEmpty() ? QStringLiteral("0") : screen;
    return QStringLiteral("/backdrop/screen0/monitor%1/workspace0/last-image").arg(monitor);
}

QString styleProperty(QString imageProperty) {
    static const QRegularExpression last(QStringLiteral("last-image$"));
    return imageProperty.replace(last, QStringLiteral("image-style"));
}

QDBusMessage call(const QString& method, const QVariantList& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(args);
    return message;
}

// The session bus the environment names (the process's own when it names none).
QDBusConnection sessionBus(const Environment& env) {
    const std::string named = environmentValue(env, "DBUS_SESSION_BUS_ADDRESS");
    if (named.empty()) return QDBusConnection::sessionBus();
    const QString address = QString::fromStdString(named);
    const QString name = QStringLiteral("zelto-session ") + address;
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    // A failed connection keeps its name: drop it, so a later change tries again.
    if (!bus.isConnected()) QDBusConnection::disconnectFromBus(name);
    return bus;
}

// Every property under /backdrop with its value; a channel never set up has none.
Expected<QVariantMap, QString> backdrop(QDBusConnection& bus) {
    const QDBusMessage answer =
        bus.call(call(QStringLiteral("GetAllProperties"), {kChannel, kBackdrop}), QDBus::Block, kTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        if (answer.errorName() == QLatin1String("org.xfce.Xfconf.Error.PropertyNotFound") ||
            answer.errorName() == QLatin1String("org.xfce.Xfconf.Error.ChannelNotFound"))
            return QVariantMap();
        return unexpected(QStringLiteral("xfconfd: %1").arg(answer.errorMessage()));
    }
    if (answer.arguments().size() != 1) return unexpected(QStringLiteral("xfconfd gave an unexpected answer"));
    return qdbus_cast<QVariantMap>(answer.arguments().front());
}

// A value from GetAllProperties, which arrive wrapped in variants.
QVariant plain(const QVariant& value) {
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

}  // namespace

Expected<void, QString> XfceBackend::set(const QString& file, WallpaperStyle style) {
    QDBusConnection bus = sessionBus(env_);
    if (!bus.isConnected()) {
        return unexpected(
            QStringLiteral("xfconfd cannot be reached: no session bus (%1)").arg(bus.lastError().message()));
    }
    const Expected<QVariantMap, QString> read = backdrop(bus);
    if (!read) return unexpected(read.error());
    const QVariantMap& before = *read;
    static const QRegularExpression imageProperty(
        QStringLiteral("^/backdrop/screen[^/]+/monitor[^/]+/workspace[^/]+/last-image$"));
    QStringList images;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (imageProperty.match(it.key()).hasMatch()) images << it.key();
    if (images.isEmpty()) images << firstImageProperty(screen().name);

    // Sent together and answered in turn: one round trip rather than one per value.
    std::vector<QDBusPendingCall> pending;
    // The stretched route sets its style; the bitmap route keeps a visible
    // one and turns "None" into zoomed, so that the picture shows.
    const auto wanted = [&](const QString& image) -> std::optional<int> {
        if (style == WallpaperStyle::Stretch) return kStretched;
        const QVariant now = plain(before.value(styleProperty(image)));
        if (!now.isValid() || now.toInt() == kNone) return kZoomed;
        return std::nullopt;
    };
    for (const QString& image : std::as_const(images)) {
        if (const std::optional<int> imageStyle = wanted(image))
            pending.push_back(
                bus.asyncCall(call(QStringLiteral("SetProperty"),
                                   {kChannel, styleProperty(image), QVariant::fromValue(QDBusVariant(*imageStyle))}),
                              kTimeoutMs));
        pending.push_back(bus.asyncCall(
            call(QStringLiteral("SetProperty"), {kChannel, image, QVariant::fromValue(QDBusVariant(file))}),
            kTimeoutMs));
    }
    for (QDBusPendingCall& answer : pending) {
        answer.waitForFinished();
        if (answer.isError()) {
            return unexpected(QStringLiteral("xfconfd: %1").arg(answer.error().message()));
        }
    }

    const Expected<QVariantMap, QString> written = backdrop(bus);
    if (!written) return unexpected(written.error());
    const QVariantMap& after = *written;
    for (const QString& image : std::as_const(images)) {
        if (plain(after.value(image)).toString() != file) {
            return unexpected(
                QStringLiteral("xfconfd kept %1 as %2, not %3").arg(image, plain(after.value(image)).toString(), file));
        }
        if (const std::optional<int> imageStyle = wanted(image);
            imageStyle && plain(after.value(styleProperty(image))).toInt() != *imageStyle) {
            return unexpected(QStringLiteral("xfconfd kept %1 as %2")
                                  .arg(styleProperty(image), plain(after.value(styleProperty(image))).toString()));
        }
    }
    return {};
}

}  // namespace zelto
