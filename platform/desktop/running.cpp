/*
 * Gathers what the session shows about itself from two independent sources: the names on the D-Bus
 * session bus and the command lines under /proc. The bus address and display come from the given
 * Environment, and a source that cannot be read adds nothing instead of raising an error. A
 * process counts when it belongs to this user and started with the same display value.
 */
#include "platform/desktop/running.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zelto {

namespace {

std::set<std::string> busNames(const Environment& env) {
    const std::string address = environmentValue(env, "DBUS_SESSION_BUS_ADDRESS");
    if (address.empty()) return {};
    // Qt registers connections by name, so the address in it keeps probes of different buses
    // apart.
    const QString name = QStringLiteral("zelto-probe ") + QString::fromStdString(address);
    std::set<std::string> names;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), name);
        if (bus.isConnected()) {
            const QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
            // Blocks for at most 1000 ms; a timeout or an error reply leaves the set empty.
            const QDBusMessage answer = bus.call(call, QDBus::Block, 1000);
            if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty())
                for (const QString& found : answer.arguments().front().toStringList())
                    names.insert(found.toStdString());
        }
    }
    // The inner scope has dropped its reference by now, so the connection can really close.
    QDBusConnection::disconnectFromBus(name);
    return names;
}

// The value of `name` in a process's environment as it started.
std::string environValue(const QString& pid, const std::string& name) {
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly)) return {};
    // The "=" keeps DISPLAY from matching a longer name that begins the same way.
    const QByteArray prefix = QByteArray::fromStdString(name + "=");
    for (const QByteArray& variable : environ.readAll().split('\0'))
        if (variable.startsWith(prefix)) return variable.mid(prefix.size()).toStdString();
    return {};
}

}  // namespace

// This user's processes on the same display: a desktop of another session
// (another login, a nested X server) draws no background here.
std::vector<std::vector<std::string>> sessionProcesses(const Environment& env) {
    std::vector<std::vector<std::string>> found;
    const std::string display = environmentValue(env, "DISPLAY");
    const std::string wayland = environmentValue(env, "WAYLAND_DISPLAY");
    // An empty value would match every process that lacks the variable, since environValue gives
    // an empty string for those.
    if (display.empty() && wayland.empty()) return found;
    const std::string variable = display.empty() ? "WAYLAND_DISPLAY" : "DISPLAY";
    const std::string ours = display.empty() ? wayland : display;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        (void)entry.toLongLong(&number);
        struct stat owner {};
        // A process may end between the listing and these reads, so a failing step just skips it.
        if (!number || ::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &owner) != 0 ||
            owner.st_uid != ::getuid())
            continue;
        if (environValue(entry, variable) != ours) continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly)) continue;
        std::vector<std::string> args;
        for (const QByteArray& arg : cmdline.readAll().split('\0')) args.push_back(arg.toStdString());
        // The command line ends in a NUL, so "a\0b\0" splits into "a", "b" and an empty piece;
        // only that last piece is dropped. A kernel thread's empty command line ends up with no
        // arguments and is skipped.
        if (!args.empty() && args.back().empty()) args.pop_back();
        if (args.empty()) continue;
        // The program by its name, wherever it was started from.
        args.front() = QFileInfo(QString::fromStdString(args.front())).fileName().toStdString();
        found.push_back(std::move(args));
    }
    return found;
}

RunningSession probeRunningSession(const Environment& env) { return {busNames(env), sessionProcesses(env)}; }

}  // namespace zelto
