#pragma once

// What the real program shows in words, read as a screen reader reads it:
// through the accessibility bus (AT-SPI over D-Bus), which Qt serves when
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON is set and a session bus is there.

#include <sys/types.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include <functional>
#include <string>
#include <vector>

namespace zelto::test {

class ShownWords {
public:
    ShownWords() {
        QDBusInterface launcher(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus());
        const QDBusReply<QString> address = launcher.call(QStringLiteral("GetAddress"));
        if (address.isValid()) bus_ = QDBusConnection::connectToBus(address.value(), QStringLiteral("zelto-test-a11y"));
    }
    ~ShownWords() { QDBusConnection::disconnectFromBus(QStringLiteral("zelto-test-a11y")); }
    ShownWords(const ShownWords&) = delete;
    ShownWords& operator=(const ShownWords&) = delete;

    [[nodiscard]] bool connected() const { return bus_.isConnected(); }

    // One accessible object: its role ("frame", "label", "alert", …), its
    // name (a label's text, a window's caption) and what lies inside it.
    struct Node {
        std::string role;
        std::string name;
        std::vector<Node> children;
    };

    // The windows of process `pid` whose caption `wanted` takes, with their
    // contents; empty when the program is not on the bus.
    [[nodiscard]] std::vector<Node> windowsOf(pid_t pid, const std::function<bool(const std::string&)>& wanted) const {
        const Ref root{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
        const Ref dbus{QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")};
        for (const Ref& app : children(root)) {
            const QVariant owner = first(call(dbus, "org.freedesktop.DBus", "GetConnectionUnixProcessID", {app.bus}));
            if (!owner.isValid() || static_cast<pid_t>(owner.toUInt()) != pid) continue;
            std::vector<Node> windows;
            for (const Ref& window : children(app)) {
                Node node = read(window, 1, false);
                if (wanted(node.name)) windows.push_back(read(window, 1, true));
            }
            return windows;
        }
        return {};
    }

private:
    struct Ref {
        QString bus;
        QString path;
    };

    // One call without the introspection that QDBusInterface makes first.
    QDBusMessage call(const Ref& ref, const char* interface, const char* method, const QVariantList& args = {}) const {
        QDBusMessage message = QDBusMessage::createMethodCall(ref.bus, ref.path, QString::fromLatin1(interface),
                                                              QString::fromLatin1(method));
        message.setArguments(args);
        return bus_.call(message, QDBus::Block, 5000);
    }

    static QVariant first(const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return reply.arguments().constFirst();
    }

    std::vector<Ref> children(const Ref& ref) const {
        std::vector<Ref> refs;
        const QVariant reply = first(call(ref, "org.a11y.atspi.Accessible", "GetChildren"));
        if (!reply.isValid()) return refs;
        const auto array = qvariant_cast<QDBusArgument>(reply);
        array.beginArray();
        while (!array.atEnd()) {
            QString name;
            QDBusObjectPath path;
            array.beginStructure();
            array >> name >> path;
            array.endStructure();
            refs.push_back({name, path.path()});
        }
        array.endArray();
        return refs;
    }

    Node read(const Ref& ref, int depth, bool inside) const {
        Node node;
        node.role = first(call(ref, "org.a11y.atspi.Accessible", "GetRoleName")).toString().toStdString();
        const QVariant name = first(call(ref, "org.freedesktop.DBus.Properties", "Get",
                                         {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")}));
        node.name = qvariant_cast<QDBusVariant>(name).variant().toString().toStdString();
        // The program's windows hold a few levels of widgets; a list's rows
        // (up to 32767) are not needed and would take long to read.
        if (inside && depth < 4 && node.role != "list" && node.role != "list box")
            for (const Ref& child : children(ref)) node.children.push_back(read(child, depth + 1, true));
        return node;
    }

    QDBusConnection bus_{QStringLiteral("unconnected")};
};

// The texts of the labels in `node`, in the order the program made them.
inline void labelsIn(const ShownWords::Node& node, std::vector<std::string>& texts) {
    if (node.role == "label" && !node.name.empty()) texts.push_back(node.name);
    for (const auto& child : node.children) labelsIn(child, texts);
}

}  // namespace zelto::test
