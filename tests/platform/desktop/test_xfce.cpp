// The XFCE backend against a real xfconfd on the test's own session bus.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>
#include <QtTest>

#include "platform/desktop/detector.h"
#include "platform/desktop/hostilenames.h"
#include "support/rootwindow.h"
#include "support/temphome.h"

using namespace zelto;
using namespace zelto::test;

namespace {

// Two workspaces of one monitor and a second monitor named by its connector, so a backend that
// changes only the first entry is caught.
const QStringList kImages = {
    QStringLiteral("/backdrop/screen0/monitor0/workspace0/last-image"),
    QStringLiteral("/backdrop/screen0/monitor0/workspace1/last-image"),
    QStringLiteral("/backdrop/screen0/monitorHDMI-1/workspace0/last-image"),
};

// Takes a copy because replace() edits in place: ".../workspace0/last-image" becomes
// ".../workspace0/image-style".
QString styleOf(QString imageProperty) {
    return imageProperty.replace(QStringLiteral("last-image"), QStringLiteral("image-style"));
}

// Runs xfconf-query on the desktop channel and returns its output without the final newline.
// Failures and timeouts are not reported: the caller gets whatever was printed, often an empty
// string, and notices when it compares. Arguments go as a list, so no shell interprets the values.
QString xfconf(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("xfconf-query"),
                  QStringList{QStringLiteral("-c"), QStringLiteral("xfce4-desktop")} + args);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Removes the whole backdrop tree recursively, which leaves the channel as on a desktop that was
// never set up.
void reset() {
    xfconf({QStringLiteral("-p"), QStringLiteral("/backdrop"), QStringLiteral("-r"), QStringLiteral("-R")});
}

// The -n option creates a property that does not exist yet, for which xfconf-query needs the type
// as well.
void put(const QString& property, const QString& type, const QString& value) {
    xfconf({QStringLiteral("-n"), QStringLiteral("-p"), property, QStringLiteral("-t"), type, QStringLiteral("-s"),
            value});
}

// The value as xfconfd keeps it, with its type (xfdesktop ignores a style that is not an int).
QVariant stored(const QString& property) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.xfce.Xfconf"), QStringLiteral("/org/xfce/Xfconf"),
                                       QStringLiteral("org.xfce.Xfconf"), QStringLiteral("GetProperty"));
    call << QStringLiteral("xfce4-desktop") << property;
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    // An error reply, as for a property that is not set, gives an invalid QVariant, which equals
    // none of the expected values.
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 1) return {};
    // The value comes wrapped in a D-Bus variant; unwrapping it keeps the stored type, so an int
    // stays an int.
    return answer.arguments().front().value<QDBusVariant>().variant();
}

// Returns the full path of the new JPEG, or an empty string when it could not be written. The
// format is explicit because the name may have any suffix.
QString picture(const QString& folder, const QString& name) {
    const QString file = QDir(folder).filePath(name);
    return quarters(QSize(32, 24)).save(file, "JPEG") ? file : QString();
}

// xfconfd keeps the values; the home only takes what Zelto stages.
std::unique_ptr<WallpaperSetter> xfce(const TempHome& home) {
    Environment env = home.environment();
    // The desktop name in the environment is what leads makeWallpaperSetter() to the XFCE backend.
    env["XDG_CURRENT_DESKTOP"] = "XFCE";
    return makeWallpaperSetter(env, kRenderInThisProcess);
}

}  // namespace

// The properties live in xfconfd, not in the temporary home, so they would leak from test to test.
// Clearing them before each test function and data row makes the order of the tests irrelevant.
class XfceTest : public QObject {
    Q_OBJECT

private slots:
    void init() { reset(); }

    void everyMonitorAndWorkspace() {
        TempHome home;
        for (const QString& p : kImages) {
            // The old picture and style 5 differ from the values expected later, so a property
            // left untouched fails the comparison.
            put(p, QStringLiteral("string"), QStringLiteral("/old.jpg"));
            put(styleOf(p), QStringLiteral("int"), QStringLiteral("5"));
        }
        // A neighbouring property that the setter has no business with; it must still be 1
        // afterwards.
        put(QStringLiteral("/backdrop/screen0/monitor0/workspace0/color-style"), QStringLiteral("int"),
            QStringLiteral("1"));
        const QString file = picture(QString::fromStdString(home.path().string()), QStringLiteral("a.jpg"));
        std::string reason;
        const Result result = xfce(home)->apply(file.toStdString(), WallpaperStyle::Stretch);
        reason = result.reason();
        QVERIFY2(result, reason.c_str());
        for (const QString& p : kImages) {
            // Checked twice, over D-Bus for the type and through xfconf-query as a user would see
            // it. Stretch is stored as style 3.
            QCOMPARE(stored(p), QVariant(file));
            QCOMPARE(stored(styleOf(p)), QVariant(3));
            QCOMPARE(xfconf({QStringLiteral("-p"), p}), file);
        }
        QCOMPARE(xfconf({QStringLiteral("-p"), QStringLiteral("/backdrop/screen0/monitor0/workspace0/color-style")}),
                 QStringLiteral("1"));
    }

    // The bitmap route keeps a visible style; "None" shows only the colour,
    // so it becomes zoomed (the screen filled, proportions kept).
    void bitmapRouteKeepsAVisibleStyle_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("zoomed stays") << "5"
                                      << "5";
        QTest::newRow("centred stays") << "1"
                                       << "1";
        QTest::newRow("none becomes zoomed") << "0"
                                             << "5";
        // The null string means that no style property is written at all, unlike the row above,
        // which stores a 0.
        QTest::newRow("unset becomes zoomed") << QString() << "5";
    }
    void bitmapRouteKeepsAVisibleStyle() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        TempHome home;
        for (const QString& p : kImages) {
            put(p, QStringLiteral("string"), QStringLiteral("/old.jpg"));
            if (!before.isEmpty()) put(styleOf(p), QStringLiteral("int"), before);
        }
        const QString file = QString::fromStdString((home.path() / "a.bmp").string());
        QVERIFY(quarters(QSize(32, 24)).save(file));
        // With Keep, the setter has to read the stored style before deciding: 1 stays 1, while 0
        // or a missing value becomes 5.
        const Result result = xfce(home)->apply(file.toStdString(), WallpaperStyle::Keep);
        QVERIFY2(result, result.reason().c_str());
        for (const QString& p : kImages) {
            QCOMPARE(xfconf({QStringLiteral("-p"), p}), file);
            QCOMPARE(stored(styleOf(p)), QVariant(after.toInt()));
        }
    }

    // A desktop never set up has no property yet: one is made for the primary monitor.
    void freshChannelGetsOne() {
        TempHome home;
        const QString file = picture(QString::fromStdString(home.path().string()), QStringLiteral("a.jpg"));
        QVERIFY(xfce(home)->apply(file.toStdString(), WallpaperStyle::Stretch));
        // Lists the property names of the channel and keeps the picture ones. Empty output filters
        // down to no entries, so the size check fails before front() is reached.
        const QStringList images = xfconf({QStringLiteral("-l")}).split(u'\n').filter(QStringLiteral("last-image"));
        QCOMPARE(images.size(), 1);
        // The monitor's name depends on the display, so any single path segment is accepted after
        // "monitor"; the screen and workspace are fixed.
        QVERIFY2(QRegularExpression(QStringLiteral("^/backdrop/screen0/monitor[^/]+/workspace0/last-image$"))
                     .match(images.front())
                     .hasMatch(),
                 qPrintable(images.front()));
        QCOMPARE(xfconf({QStringLiteral("-p"), images.front()}), file);
    }

    void hostileNames_data() {
        QTest::addColumn<QString>("name");
        for (const auto& [row, name] : kHostileNames) QTest::newRow(row) << QString::fromUtf8(name);
    }
    void hostileNames() {
        QFETCH(QString, name);
        TempHome home;
        put(kImages[0], QStringLiteral("string"), QStringLiteral("/old.jpg"));
        const QString folder = QString::fromStdString(home.path().string());
        const QString file = picture(folder, name);
        const QString cwd = QDir::currentPath();
        // Makes a bare name with a leading '-' resolve to the picture just written; the other
        // names are passed as full paths.
        QDir::setCurrent(folder);
        const bool ok =
            xfce(home)->apply((name.startsWith(u'-') ? name : file).toStdString(), WallpaperStyle::Stretch).ok();
        // Restored before the check, because a failing QVERIFY returns at once and would leave
        // later tests in the wrong folder.
        QDir::setCurrent(cwd);
        QVERIFY(ok);
        // The full path is expected even if the bare name was given: xfdesktop does not share this
        // process's working folder, so a relative name would mean nothing to it.
        QCOMPARE(xfconf({QStringLiteral("-p"), kImages[0]}), file);
        QVERIFY(!QFile::exists(folder + QStringLiteral("/pwned")));
    }

    // No tool is needed: with an empty PATH the change still lands.
    void needsNoTool() {
        TempHome home;
        const QString file = picture(QString::fromStdString(home.path().string()), QStringLiteral("a.jpg"));
        Environment env = home.environment();
        env["XDG_CURRENT_DESKTOP"] = "XFCE";
        // Only the setter's environment changes; the test process keeps its own PATH, so its
        // xfconf-query calls go on working.
        env["PATH"] = "/nonexistent";
        const Result result =
            makeWallpaperSetter(env, kRenderInThisProcess)->apply(file.toStdString(), WallpaperStyle::Stretch);
        QVERIFY2(result, result.reason().c_str());
    }

    void noSessionBusIsAFailure() {
        TempHome home;
        const QString file = picture(QString::fromStdString(home.path().string()), QStringLiteral("a.jpg"));
        Environment env = home.environment();
        env["XDG_CURRENT_DESKTOP"] = "XFCE";
        // Names a socket that nothing creates. The setter has to take the bus address from the
        // environment it was given, since this process's own session bus is still reachable.
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home.path() / "no-bus").string();
        const Result result =
            makeWallpaperSetter(env, kRenderInThisProcess)->apply(file.toStdString(), WallpaperStyle::Stretch);
        QVERIFY(!result);
        QVERIFY2(result.reason().find("xfconfd cannot be reached") != std::string::npos, result.reason().c_str());
    }

    // Leaves no test values behind in xfconfd after the last test.
    void cleanupTestCase() { reset(); }
};

QTEST_MAIN(XfceTest)
#include "test_xfce.moc"
