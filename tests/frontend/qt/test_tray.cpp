// The notification-area icon against a real XEmbed tray host (trayer) on its
// own X server: it appears at start-up with the rotation running, a real
// double-click restores the minimised window and takes the icon away, other
// clicks do nothing. Also the double-click made of two activations, as
// StatusNotifierItem hosts report it.
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include "frontend/qt/qttray.h"
#include "frontend/qt/test_exit_loop.h"
#include "support/startupstore.h"
#include "support/windowharness.h"
// Last: Xlib's macros (None, Bool) break Qt's widget headers included after them.
#include "support/startupprocess.h"

using namespace zelto;
using namespace zelto::test;

Q_DECLARE_METATYPE(QList<QSystemTrayIcon::ActivationReason>)

namespace {

QIcon smiley() {
    QIcon icon;
    icon.addFile(QStringLiteral(":/assets/zelto-16.png"));
    icon.addFile(QStringLiteral(":/assets/zelto-32.png"));
    return icon;
}

int doubleClickInterval() { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }

// The smiley's yellow on the screen where the icon sits.
int yellowPixels(const QRect& area) {
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 180 && c.green() > 150 && c.blue() < 100) ++n;
        }
    return n;
}

// A real pointer action on the icon; then the host's events are let in.
void clickIcon(const QRect& icon, const std::vector<std::string>& click) {
    std::vector<std::string> argv{"xdotool", "mousemove", std::to_string(icon.center().x()),
                                  std::to_string(icon.center().y()), "click"};
    argv.insert(argv.end(), click.begin(), click.end());
    QCOMPARE(runCommand(argv, currentEnvironment()), 0);
    // Long enough that the next action never pairs with this one.
    QTest::qWait(doubleClickInterval() + 400);
}

}  // namespace

class TrayTest : public QObject {
    Q_OBJECT

private slots:
    void twoActivations_data();
    void twoActivations();
    void noNotificationArea();
    void realTray();
    void realTrayMenu();
};

void TrayTest::twoActivations_data() {
    QTest::addColumn<QList<QSystemTrayIcon::ActivationReason>>("reasons");
    QTest::addColumn<int>("gapMs");  // between consecutive activations
    QTest::addColumn<int>("doubleClicks");

    using R = QSystemTrayIcon::ActivationReason;
    const int outside = doubleClickInterval() + 150;
    QTest::newRow("two Triggers inside the interval") << QList<R>{R::Trigger, R::Trigger} << 60 << 1;
    QTest::newRow("two Triggers outside the interval") << QList<R>{R::Trigger, R::Trigger} << outside << 0;
    QTest::newRow("one Trigger") << QList<R>{R::Trigger} << 0 << 0;
    QTest::newRow("XEmbed: Trigger then DoubleClick") << QList<R>{R::Trigger, R::DoubleClick} << 60 << 1;
    QTest::newRow("XEmbed triple click") << QList<R>{R::Trigger, R::DoubleClick, R::Trigger} << 60 << 1;
    QTest::newRow("four quick Triggers") << QList<R>{R::Trigger, R::Trigger, R::Trigger, R::Trigger} << 40 << 2;
    QTest::newRow("right click between") << QList<R>{R::Trigger, R::Context, R::Trigger} << 40 << 0;
    QTest::newRow("middle clicks") << QList<R>{R::MiddleClick, R::MiddleClick} << 40 << 0;
}

void TrayTest::twoActivations() {
    QFETCH(QList<QSystemTrayIcon::ActivationReason>, reasons);
    QFETCH(int, gapMs);
    QFETCH(int, doubleClicks);

    // The clicks' times come from the test, so a busy machine cannot stretch a gap.
    std::chrono::milliseconds now{1000};
    QtTray tray(smiley(), nullptr, [&now] { return now; });
    tray.AddTrayIcon();
    QSignalSpy spy(&tray, &QtTray::doubleClicked);
    for (int i = 0; i < reasons.size(); ++i) {
        if (i > 0) now += std::chrono::milliseconds(gapMs);
        tray.activated(reasons[i]);
    }
    QCOMPARE(spy.count(), doubleClicks);

    // Once the icon is gone, nothing it reported can restore anything.
    tray.RemoveTrayIcon();
    tray.activated(QSystemTrayIcon::Trigger);
    tray.activated(QSystemTrayIcon::Trigger);
    tray.activated(QSystemTrayIcon::DoubleClick);
    QCOMPARE(spy.count(), doubleClicks);
}

// No notification area: the start goes on with no icon and not a word.
void TrayTest::noNotificationArea() {
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    WindowHarness h;
    writeStore(h.home, {makePictures(h.home, 2), 1, (h.home.path() / "c.zel").string()});
    QtTray tray(smiley());
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    MainWindow w(
        Ports{h.messages, h.dialog, h.dates, h.settings, h.system, h.wallpaper, tray, h.storeLock, h.autostart});
    w.setLife(&h.life);
    w.start({}, false);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(300);  // proves an absence: an icon would have been laid out by now
    QVERIFY(tray.geometry().isEmpty());
    QCOMPARE(h.texts(), std::vector<std::string>{});
    QCOMPARE(w.status(), std::string("Status: Running displayed collection"));
}

void TrayTest::realTray() {
    ChildProcess trayer({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "200",
                         "--height", "40", "--transparent", "false"},
                        currentEnvironment());
    QVERIFY(trayer.pid() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);

    WindowHarness h;
    writeStore(h.home, {makePictures(h.home, 3), 2, (h.home.path() / "c.zel").string()});
    QtTray tray(smiley());
    auto* w = new MainWindow(
        Ports{h.messages, h.dialog, h.dates, h.settings, h.system, h.wallpaper, tray, h.storeLock, h.autostart});
    w->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<MainWindow> window = w;
    connect(&tray, &QtTray::doubleClicked, w, [w] { w->application().TrayMouseHandler(); });
    w->setLife(&h.life);
    w->start({}, false);
    QVERIFY(QTest::qWaitForWindowExposed(w));

    // The icon is up with the rotation running.
    // The host may still move it while it lays itself out.
    QTRY_VERIFY_WITH_TIMEOUT(!tray.geometry().isEmpty() && yellowPixels(tray.geometry()) > 20, 10000);
    QTest::qWait(300);
    const QRect icon = tray.geometry();
    QVERIFY(yellowPixels(icon) > 20);

    // A double-click while the window is in view changes nothing.
    clickIcon(icon, {"--repeat", "2", "--delay", "80", "1"});
    QVERIFY(!w->isMinimized());
    QCOMPARE(tray.geometry(), icon);

    w->application().cmdMinimize_Click();
    QVERIFY(w->isMinimized());
    for (const std::string button : {"1", "3", "2"}) {
        clickIcon(icon, {button});
        QVERIFY2(w->isMinimized(), button.c_str());
        QVERIFY2(yellowPixels(icon) > 20, button.c_str());
    }

    // The real double-click brings the window back; the icon goes.
    clickIcon(icon, {"--repeat", "2", "--delay", "80", "1"});
    QVERIFY(!w->isMinimized());
    QVERIFY(w->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(yellowPixels(icon), 0, 5000);
    QCOMPARE(h.texts(), std::vector<std::string>{});

    // With the icon shown again, leaving takes it away and ends the program.
    tray.AddTrayIcon();
    QTRY_VERIFY_WITH_TIMEOUT(yellowPixels(icon) > 20, 5000);
    QTimer::singleShot(0, w, [w] { w->application().ContinueExit_Click(); });
    QCOMPARE(runEventLoop(5000), 0);
    QVERIFY(window.isNull());
    QTRY_COMPARE_WITH_TIMEOUT(yellowPixels(icon), 0, 5000);
}

// The icon's right-click menu under a real host: the window's own commands
// with their texts; Stop Current Collection stops the rotation as the menu
// bar's does, and Restore brings the hidden window back without the icon.
// Minimize and Run on a desktop without minimised windows hides to the icon.
void TrayTest::realTrayMenu() {
    ChildProcess trayer({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "200",
                         "--height", "40", "--transparent", "false"},
                        currentEnvironment());
    QVERIFY(trayer.pid() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);

    WindowHarness h;
    writeStore(h.home, {makePictures(h.home, 3), 2, (h.home.path() / "c.zel").string()});
    QMenu menu;
    QtTray tray(smiley());
    MainWindow w(
        Ports{h.messages, h.dialog, h.dates, h.settings, h.system, h.wallpaper, tray, h.storeLock, h.autostart});
    w.fillTrayMenu(&menu);
    tray.setContextMenu(&menu);
    w.setLife(&h.life);
    w.start({}, false);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY_WITH_TIMEOUT(!tray.geometry().isEmpty() && yellowPixels(tray.geometry()) > 20, 10000);
    QTest::qWait(300);
    const QRect icon = tray.geometry();

    QStringList texts;
    for (const QAction* a : menu.actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(texts,
             (QStringList{QStringLiteral("&Restore"), QStringLiteral("-"), QStringLiteral("&Force Wallpaper Change"),
                          QStringLiteral("S&top Current Collection"), QStringLiteral("-"),
                          QStringLiteral("Continue Run and E&xit"), QStringLiteral("Stop Run and &Exit")}));

    // A real right-click opens it; a real click on an item runs its command.
    const auto choose = [&](const QString& name) {
        clickIcon(icon, {"3"});
        QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), 5000);
        QAction* action = menu.findChild<QAction*>(name);
        QVERIFY(action);
        const QPoint at = menu.mapToGlobal(menu.actionGeometry(action).center());
        QCOMPARE(runCommand({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"},
                            currentEnvironment()),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(!menu.isVisible(), 5000);
    };
    w.hide();
    choose(QStringLiteral("cmdStop1"));
    QTRY_COMPARE_WITH_TIMEOUT(w.status(), std::string("Status: Program Disabled"), 5000);
    QCOMPARE(readBytes(h.home.settingsFolder() / "running"), std::string("no\0", 3));
    QVERIFY(!w.isVisible());
    choose(QStringLiteral("trayRestore"));
    QTRY_VERIFY_WITH_TIMEOUT(w.isVisible() && !w.isMinimized(), 5000);
    QVERIFY(tray.geometry().isEmpty());

    // Where the desktop keeps no minimised windows, Minimize and Run goes to the tray.
    w.setMinimizeToTray(&tray);
    w.application().cmdMinimize_Click();
    QVERIFY(!w.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(yellowPixels(icon) > 20, 5000);
    choose(QStringLiteral("trayRestore"));
    QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), 5000);
    QCOMPARE(h.texts(), std::vector<std::string>{});
}

QTEST_MAIN(TrayTest)
#include "test_tray.moc"
