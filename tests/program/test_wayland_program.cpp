// The real program as a native Wayland client (Qt's wayland platform) under a
// headless sway of the test's own, which it does not know by name: its window
// maps at its size, and F5 (typed by wtype through the compositor) changes
// the wallpaper, which grim captures; F1 opens the Add Files dialog; the start
// from the session's autostart goes to a StatusNotifierItem host's tray.
// Skipped where sway, Qt's wayland platform or wtype is missing.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "platform/desktop/headlesssway.h"
#include "support/startupstore.h"
#include "support/temphome.h"

using namespace zelto;
using namespace zelto::test;

namespace {

// The window's client area: 8184 x 5760 twips at 96 dpi, below the menu bar.
constexpr int kClientWidth = 546, kClientHeight = 384;

// A toplevel of the program's in sway's tree named `title`, or an empty object.
QJsonObject zeltoWindow(const QJsonObject& node, const QString& title) {
    if (node.value(QStringLiteral("app_id")).toString() == QLatin1String("zelto") &&
        node.value(QStringLiteral("name")).toString() == title)
        return node;
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
            if (QJsonObject found = zeltoWindow(child.toObject(), title); !found.isEmpty()) return found;
    return {};
}

const QString kMainTitle = QStringLiteral("Zelto - Veltrane");

bool hasWaylandPlatform() {
    return QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"))
               .entryList({QStringLiteral("libqwayland-generic.so")})
               .size() == 1;
}

}  // namespace

class WaylandProgramTest : public QObject {
    Q_OBJECT

    HeadlessSway sway_;
    QTemporaryDir runtime_;
    QProcess zelto_;
    // A virtual keyboard that exists before any window maps: sway gives a
    // window the keyboard focus only when a keyboard is there as it maps.
    QProcess keyboard_;

    QJsonObject window(const QString& title = kMainTitle) const {
        QProcess msg;
        QProcessEnvironment env;
        env.insert(QStringLiteral("SWAYSOCK"), sway_.ipcSocket());
        msg.setProcessEnvironment(env);
        msg.start(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
        if (!msg.waitForFinished(5000)) return {};
        return zeltoWindow(QJsonDocument::fromJson(msg.readAllStandardOutput()).object(), title);
    }

    // Starts the program in `home` as a client of the compositor.
    bool launch(const TempHome& home, const QStringList& args = {}, bool withBus = false) {
        QProcessEnvironment env;
        for (const auto& [name, value] : home.environment({{"PATH", qgetenv("PATH").toStdString()}}))
            env.insert(QString::fromStdString(name), QString::fromStdString(value));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), sway_.waylandSocket());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   withBus ? qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS") : QStringLiteral("disabled:"));
        zelto_.setProcessEnvironment(env);
        zelto_.setProcessChannelMode(QProcess::MergedChannels);
        zelto_.start(QStringLiteral(ZELTO_BINARY), args);
        return zelto_.waitForStarted(5000);
    }

    // Starts the program, and waits until its main window maps.
    QJsonObject start(const TempHome& home, const QStringList& args = {}, bool withBus = false) {
        if (!launch(home, args, withBus)) return {};
        for (QDeadlineTimer deadline(15000); !deadline.hasExpired(); QThread::msleep(100)) {
            QJsonObject found = window();
            if (!found.isEmpty() && found.value(QStringLiteral("visible")).toBool()) return found;
            if (zelto_.state() == QProcess::NotRunning) break;
        }
        return {};
    }

    // Types `key` into the focused window through the compositor.
    bool type(const QString& key) const {
        QProcess wtype;
        QProcessEnvironment env;
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), sway_.waylandSocket());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        wtype.setProcessEnvironment(env);
        wtype.start(QStringLiteral("wtype"), {QStringLiteral("-k"), key});
        return wtype.waitForFinished(5000) && wtype.exitCode() == 0;
    }

    // The colour of the wallpaper left of the window (which floats in the
    // middle), away from the edges, where swaybg's scaling blends.
    QRgb corner() const {
        const QImage screen = sway_.screenshot();
        return screen.isNull() ? QRgb(0) : screen.pixel(screen.width() / 8, screen.height() / 2);
    }

private slots:
    void initTestCase() {
        for (const char* tool : {"sway", "swaymsg", "swaybg", "grim", "wtype"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        if (!hasWaylandPlatform()) QSKIP("Qt's wayland platform (qt6-wayland) is not installed");
        QVERIFY(runtime_.isValid());
        // Floating, so that the window keeps the size it asks for (sway tiles otherwise).
        const QString problem = sway_.start("xwayland disable\nfor_window [app_id=\".*\"] floating enable\n");
        if (problem.startsWith(QLatin1String("sway cannot run here"))) QSKIP(qPrintable(problem));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QProcessEnvironment env;
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), sway_.waylandSocket());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        keyboard_.setProcessEnvironment(env);
        // It sleeps until it is stopped; the Shift after the sleep is never typed.
        keyboard_.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("600000"), QStringLiteral("-k"),
                                                  QStringLiteral("Shift_L")});
        QVERIFY(keyboard_.waitForStarted(5000));
        QThread::msleep(300);
    }

    void cleanup() {
        // How the program ends is not under test here: it is stopped outright.
        if (zelto_.state() != QProcess::NotRunning) {
            zelto_.kill();
            zelto_.waitForFinished(5000);
        }
    }

    void cleanupTestCase() {
        keyboard_.kill();
        keyboard_.waitForFinished(2000);
        sway_.stop();
    }

    void windowMapsAtItsSize() {
        TempHome home;
        const QJsonObject found = start(home);
        QVERIFY2(!found.isEmpty(), qPrintable(QString::fromUtf8(zelto_.readAll().right(600))));
        QCOMPARE(found.value(QStringLiteral("shell")).toString(), QStringLiteral("xdg_shell"));
        QCOMPARE(found.value(QStringLiteral("name")).toString(), kMainTitle);
        const QJsonObject rect = found.value(QStringLiteral("window_rect")).toObject();
        QCOMPARE(rect.value(QStringLiteral("width")).toInt(), kClientWidth);
        const int menuBar = rect.value(QStringLiteral("height")).toInt() - kClientHeight;
        QVERIFY2(menuBar >= 15 && menuBar <= 40, qPrintable(QStringLiteral("menu bar of %1 px").arg(menuBar)));
    }

    // From the session's autostart, with no tray to go to: sway has no
    // minimised state, so the window must map rather than vanish.
    void autostartWithoutATrayStaysReachable() {
        TempHome home;
        const QJsonObject found = start(home, {QStringLiteral("--autostart")});
        QVERIFY2(!found.isEmpty(), qPrintable(QString::fromUtf8(zelto_.readAll().right(600))));
        QCOMPARE(found.value(QStringLiteral("name")).toString(), kMainTitle);
    }

    // With a StatusNotifierItem host on the session bus, the start from the
    // session's autostart goes to the tray: its item is registered with the
    // watcher and no window maps. The host (gtk-sni-tray) draws on the X
    // server of the test: it cannot run as a Wayland client.
    void autostartGoesToTheTray() {
        for (const char* tool : {"status-notifier-watcher", "gtk-sni-tray-standalone"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected() && qEnvironmentVariableIsSet("DISPLAY"), "needs a session bus and an X server");
        const auto watcher = [&bus](const char* property) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << QStringLiteral("org.kde.StatusNotifierWatcher") << QString::fromLatin1(property);
            const QDBusMessage answer = bus.call(get, QDBus::Block, 2000);
            return answer.arguments().value(0).value<QDBusVariant>().variant();
        };
        QProcess watch, host;
        watch.start(QStringLiteral("status-notifier-watcher"), QStringList{});
        QVERIFY(watch.waitForStarted(5000));
        QProcessEnvironment hostEnv = QProcessEnvironment::systemEnvironment();
        hostEnv.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        hostEnv.remove(QStringLiteral("WAYLAND_DISPLAY"));
        host.setProcessEnvironment(hostEnv);
        const auto stop = qScopeGuard([&] {
            for (QProcess* p : {&host, &watch}) {
                p->kill();
                p->waitForFinished(2000);
            }
        });
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(100))
            if (bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"))) break;
        host.start(QStringLiteral("gtk-sni-tray-standalone"), QStringList{});
        QVERIFY(host.waitForStarted(5000));
        bool hosted = false;
        for (QDeadlineTimer deadline(10000); !hosted && !deadline.hasExpired(); QThread::msleep(100))
            hosted = watcher("IsStatusNotifierHostRegistered").toBool();
        QVERIFY2(hosted, "no StatusNotifierItem host registered");

        TempHome home;
        // A rotation to resume: a start with the session hides only for one.
        writeStore(home, {makePictures(home, 1), 1, (home.path() / "one.zel").string()});
        QVERIFY(launch(home, {QStringLiteral("--autostart")}, true));
        QStringList items;
        for (QDeadlineTimer deadline(10000); items.isEmpty() && !deadline.hasExpired(); QThread::msleep(100))
            items = watcher("RegisteredStatusNotifierItems").toStringList();
        QCOMPARE(items.size(), 1);
        // The item belongs to the program's own connection.
        const QDBusReply<uint> owner = bus.interface()->servicePid(items.front().section(u'/', 0, 0));
        QVERIFY2(owner.isValid(), qPrintable(items.front()));
        QCOMPARE(qint64(owner.value()), zelto_.processId());
        // The program has chosen the tray by now: no window maps.
        QThread::msleep(300);
        QVERIFY(window().isEmpty());
        QCOMPARE(zelto_.state(), QProcess::Running);
    }

    // F1 opens the Add Files dialog as a window of its own, at its size
    // (the place it asks for is the compositor's to decide).
    void addFilesDialogOpens() {
        TempHome home;
        QVERIFY(!start(home).isEmpty());
        QVERIFY(type(QStringLiteral("F1")));
        QJsonObject dialog;
        for (QDeadlineTimer deadline(10000); dialog.isEmpty() && !deadline.hasExpired(); QThread::msleep(100))
            dialog = window(QStringLiteral("Open Wallpapers..."));
        QVERIFY2(!dialog.isEmpty(), "no Add Files dialog mapped");
        const QJsonObject rect = dialog.value(QStringLiteral("window_rect")).toObject();
        // 9252 x 3348 twips at 96 dpi.
        QCOMPARE(rect.value(QStringLiteral("width")).toInt(), 617);
        QCOMPARE(rect.value(QStringLiteral("height")).toInt(), 223);
    }

    // F5 makes the next picture the wallpaper through swaybg, on a compositor
    // known only by its Wayland socket.
    void f5ChangesTheWallpaper() {
        TempHome home;
        ::chmod(home.path().c_str(), 0755);
        const std::vector<std::string> pictures = makePictures(home, 3);
        writeStore(home, {pictures, 0, (home.path() / "three.zel").string()});
        QVERIFY(!start(home).isEmpty());
        // No change is due at the start (no date of a last change is stored); whatever shows stays.
        QRgb before = corner();
        for (int stable = 0; stable < 5; QThread::msleep(200)) {
            const QRgb now = corner();
            stable = now == before ? stable + 1 : 0;
            before = now;
        }

        QVERIFY(type(QStringLiteral("F5")));

        QRgb after = before;
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired() && after == before; QThread::msleep(100))
            after = corner();
        QVERIFY2(after != before, "F5 left the wallpaper as it was");
        bool isAPicture = false;
        for (int i = 0; i < 3; ++i) isAPicture = isAPicture || near(after, pictureColor(i).rgb(), 8);
        QVERIFY2(isAPicture, qPrintable(QStringLiteral("the wallpaper shows %1").arg(describe(after))));
    }
};

QTEST_MAIN(WaylandProgramTest)
#include "test_wayland_program.moc"
