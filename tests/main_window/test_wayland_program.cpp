// The real program as a native Wayland client (Qt's wayland platform) under a
// headless sway of the test's own, which it does not know by name: its window
// maps at its size, and F5 (typed by wtype through the compositor) changes
// the wallpaper, which grim captures. Skipped where sway, Qt's wayland
// platform or wtype is missing.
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

#include "main_window/test_startup_store.h"
#include "support/temphome.h"
#include "wallpaper/headlesssway.h"

using namespace zelto;
using namespace zelto::test;

namespace {

// The window's client area: 8184 x 5760 twips at 96 dpi, below the menu bar.
constexpr int kClientWidth = 546, kClientHeight = 384;

// A toplevel in sway's tree whose app_id is "zelto", or an empty object.
QJsonObject zeltoWindow(const QJsonObject& node) {
    if (node.value(QStringLiteral("app_id")).toString() == QLatin1String("zelto")) return node;
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
            if (const QJsonObject found = zeltoWindow(child.toObject()); !found.isEmpty()) return found;
    return {};
}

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

    QJsonObject window() const {
        QProcess msg;
        QProcessEnvironment env;
        env.insert(QStringLiteral("SWAYSOCK"), sway_.ipcSocket());
        msg.setProcessEnvironment(env);
        msg.start(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
        if (!msg.waitForFinished(5000)) return {};
        return zeltoWindow(QJsonDocument::fromJson(msg.readAllStandardOutput()).object());
    }

    // Starts the program in `home` as a client of the compositor, and waits until its window maps.
    QJsonObject start(const TempHome& home, const QStringList& args = {}) {
        QProcessEnvironment env;
        for (const auto& [name, value] : home.environment({{"PATH", qgetenv("PATH").toStdString()}}))
            env.insert(QString::fromStdString(name), QString::fromStdString(value));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), sway_.waylandSocket());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        zelto_.setProcessEnvironment(env);
        zelto_.setProcessChannelMode(QProcess::MergedChannels);
        zelto_.start(QStringLiteral(ZELTO_BINARY), args);
        if (!zelto_.waitForStarted(5000)) return {};
        for (QDeadlineTimer deadline(15000); !deadline.hasExpired(); QThread::msleep(100)) {
            const QJsonObject found = window();
            if (!found.isEmpty() && found.value(QStringLiteral("visible")).toBool()) return found;
            if (zelto_.state() == QProcess::NotRunning) break;
        }
        return {};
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
    }

    void cleanup() {
        // How the program ends is not under test here: it is stopped outright.
        if (zelto_.state() != QProcess::NotRunning) {
            zelto_.kill();
            zelto_.waitForFinished(5000);
        }
    }

    void cleanupTestCase() { sway_.stop(); }

    void windowMapsAtItsSize() {
        TempHome home;
        const QJsonObject found = start(home);
        QVERIFY2(!found.isEmpty(), qPrintable(QString::fromUtf8(zelto_.readAll().right(600))));
        QCOMPARE(found.value(QStringLiteral("shell")).toString(), QStringLiteral("xdg_shell"));
        QCOMPARE(found.value(QStringLiteral("name")).toString(), QStringLiteral("Zelto - Veltrane"));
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
        QCOMPARE(found.value(QStringLiteral("name")).toString(), QStringLiteral("Zelto - Veltrane"));
    }

    // F5 makes the next picture the wallpaper through swaybg, on a compositor
    // known only by its Wayland socket.
    void f5ChangesTheWallpaper() {
        TempHome home;
        ::chmod(home.path().c_str(), 0755);
        const std::vector<std::string> pictures = makePictures(home, 3);
        writeStore(home, {pictures, 0, (home.path() / "three.zel").string()});
        QVERIFY(!start(home).isEmpty());
        // The start may already change the picture, as on the first start of a day: wait until it settles.
        QRgb before = corner();
        for (int stable = 0; stable < 5; QThread::msleep(200)) {
            const QRgb now = corner();
            stable = now == before ? stable + 1 : 0;
            before = now;
        }

        QProcess wtype;
        QProcessEnvironment env;
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), sway_.waylandSocket());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        wtype.setProcessEnvironment(env);
        wtype.start(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("F5")});
        QVERIFY(wtype.waitForFinished(5000));
        QCOMPARE(wtype.exitCode(), 0);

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
