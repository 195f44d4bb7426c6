// The ways out: Stop Run and Exit, Continue Run and Exit and the close box.
// What stays is read from the real settings file; the program's own event
// loop shows when it ends.
#include <QTest>

#include "frontend/qt/adddialog.h"
#include "frontend/qt/test_exit_loop.h"
#include "support/startupstore.h"
#include "support/windowharness.h"

using namespace zelto;
using namespace zelto::test;

namespace {

// The window as main() makes it: loaded, shown, gone when closed.
QPointer<MainWindow> start(WindowHarness& h) {
    MainWindow& w = h.start();
    w.setAttribute(Qt::WA_DeleteOnClose);
    (void)h.window.release();  // the window deletes itself
    return &w;
}

}  // namespace

class ExitTest : public QObject {
    Q_OBJECT

private slots:
    void exits_data();
    void exits();
    void addDialogOutlivesTheWindow();
    void closeBoxAsksAboutUnsavedEdits_data();
    void closeBoxAsksAboutUnsavedEdits();
};

void ExitTest::exits_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("running");  // the value's bytes on disk afterwards
    QTest::addColumn<QString>("status");      // the status line as the window goes
    QTest::addColumn<bool>("timer");
    QTest::addColumn<QString>("nextStart");  // the status line at the next start

    QTest::newRow("Stop Run and Exit") << "cmdStopExit" << QByteArray("no\0", 3) << "Status: Program Disabled" << false
                                       << "Status: Not Running'";
    QTest::newRow("Continue Run and Exit")
        << "ContinueExit" << QByteArray("yes\0", 4) << "Status: Running displayed collection" << true
        << "Status: Running displayed collection";
    QTest::newRow("close box") << "close" << QByteArray("yes\0", 4) << "Status: Running displayed collection" << true
                               << "Status: Running displayed collection";
}

void ExitTest::exits() {
    QFETCH(QString, how);
    QFETCH(QByteArray, running);
    QFETCH(QString, status);
    QFETCH(bool, timer);
    QFETCH(QString, nextStart);

    WindowHarness h;
    const std::vector<std::string> pictures = makePictures(h.home, 3);
    writeStore(h.home, {pictures, 2, (h.home.path() / "c.zel").string()});
    const QPointer<MainWindow> w = start(h);
    QVERIFY(h.tray.shown);

    QString statusAtExit;
    bool timerAtExit = false;
    QTimer::singleShot(0, w, [&] {
        if (how == QStringLiteral("cmdStopExit")) w->application().cmdStopExit_Click();
        if (how == QStringLiteral("ContinueExit")) w->application().ContinueExit_Click();
        if (how == QStringLiteral("close")) w->close();
        // Still there until the loop deletes it.
        statusAtExit = QString::fromStdString(w->status());
        timerAtExit = w->timerEnabled();
    });
    QCOMPARE(runEventLoop(5000), 0);
    QVERIFY(w.isNull());
    QVERIFY(!h.tray.shown);
    QCOMPARE(statusAtExit, status);
    QCOMPARE(timerAtExit, timer);
    const std::string bytes = readBytes(h.home.settingsFolder() / "running");
    QCOMPARE(QByteArray(bytes.data(), qsizetype(bytes.size())), running);

    MainWindow& next = h.start();
    QCOMPARE(QString::fromStdString(next.status()), nextStart);
    QCOMPARE(h.tray.shown, timer);
}

// The main window goes at once; an open Add Files dialog stays, and the
// program ends when it is closed too.
void ExitTest::addDialogOutlivesTheWindow() {
    WindowHarness h;
    const QPointer<MainWindow> w = start(h);
    w->application().cmdAdd_Click();
    const QPointer<AddDialog> add = WindowHarness::addDialog();
    QVERIFY(add && add->isVisible());

    bool openAfterMainWent = false;
    QTimer::singleShot(0, w, [w] { w->application().ContinueExit_Click(); });
    QTimer::singleShot(400, qApp, [&] {
        openAfterMainWent = w.isNull() && add && add->isVisible();
        if (add) add->close();
    });
    QCOMPARE(runEventLoop(5000), 0);
    QVERIFY(openAfterMainWent);
    QVERIFY(add.isNull());
}

void ExitTest::closeBoxAsksAboutUnsavedEdits_data() {
    QTest::addColumn<bool>("sessionEnds");
    QTest::addColumn<int>("answer");  // a MessageAnswer
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("asked");

    QTest::newRow("Cancel keeps the window") << false << int(MessageAnswer::Cancel) << false << true;
    QTest::newRow("No closes it") << false << int(MessageAnswer::No) << true << true;
    QTest::newRow("the session's end asks nothing") << true << int(MessageAnswer::Cancel) << true << false;
}

// A file dropped on the list and never saved: the close box asks first, as
// the exit commands do; the end of the session closes without a question.
void ExitTest::closeBoxAsksAboutUnsavedEdits() {
    QFETCH(bool, sessionEnds);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(bool, asked);

    WindowHarness h;
    QPointer<MainWindow> w = start(h);
    w->application().lstFileList_OLEDragDrop({(h.home.path() / "a.jpg").string()});
    QCOMPARE(w->listCount(), 1);
    h.messages.answers.push_back(MessageAnswer(answer));
    if (sessionEnds) w->sessionEnding();

    QCOMPARE(w->close(), closes);
    const std::vector<std::string> question{"Do you want to save your current collection first?"};
    QCOMPARE(h.texts(), asked ? question : std::vector<std::string>{});
    if (asked) QCOMPARE(h.messages.shown[0].buttons, MessageButtons::YesNoCancel);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(w.isNull(), closes);
    if (!closes) {
        QVERIFY(w->isVisible());
        QCOMPARE(w->listCount(), 1);
        delete w.data();
    }
}

QTEST_MAIN(ExitTest)
#include "test_exit.moc"
