/*
 * Carries out real pointer drags between the main window, which lives in this process, and a
 * second program started for each test, then checks what the receiving side got. The window is
 * opened at the screen's corner first, the peer is started next to it and must report that it is
 * ready, and only then does xdotool press, move and release. Drops coming in are read from the
 * window's list; drops going out are read from the lines the peer prints, which have to be taken
 * in order.
 */
#include <QDir>
#include <QProcess>
#include <QTest>
#include <memory>

#include "frontend/qt/filelistwidget.h"
#include "listtesting.h"
#include "support/windowharness.h"

using namespace zelto;
using namespace zelto::test;

// Drags between two programs on a real X server, moved by xdotool as a
// user's hand would.
class DragDropTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        h_ = std::make_unique<WindowHarness>();
        MainWindow& w = h_->open();
        // The peer is told to open at x 1200, so a window starting at the origin leaves it
        // uncovered.
        w.move(0, 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        dir_ = QString::fromStdString(h_->home.path().string()) + QStringLiteral("/my pictures");
        QVERIFY(QDir().mkpath(dir_));
    }
    void cleanup() {
        // One QProcess serves all the tests, and QProcess refuses to start while it is still
        // running. The peer must therefore be gone before the next test calls startPeer.
        if (peer_.state() != QProcess::NotRunning) {
            peer_.kill();
            peer_.waitForFinished(5000);
        }
        h_.reset();
    }

    void filesFromAnotherProgramLandInTheList();
    void dragOutCarriesTheEntryWithTheLeftButtonOnly();
    void dragOutCarriesTheBytesOfTheName();

private:
    static constexpr QPoint kPeerAt{1200, 300};

    void startPeer(const QStringList& files) {
        peer_.start(QStringLiteral(ZELTO_DRAGPEER),
                    QStringList{QString::number(kPeerAt.x()), QString::number(kPeerAt.y())} + files);
        QVERIFY(peer_.waitForStarted(10000));
        // The "ready" line is awaited before any drag, since a press sent earlier could land where
        // the peer's window is not yet up.
        QTRY_VERIFY_WITH_TIMEOUT(peer_.canReadLine(), 15000);
        QCOMPARE(peer_.readLine().trimmed(), QByteArray("ready"));
    }
    // Presses at `from`, moves to `to` in steps with pauses, releases; the
    // event loop runs meanwhile so this process can answer its part.
    void drag(QPoint from, QPoint to, int button) {
        QStringList args{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                         QStringLiteral("mousedown"), QString::number(button)};
        for (int i = 1; i <= 6; ++i) {
            // Multiplying before dividing keeps the last step exactly on the target. From (100,
            // 100) to (700, 400), step 1 gives (200, 150) and step 6 gives (700, 400).
            const QPoint p = from + (to - from) * i / 6;
            args << QStringLiteral("sleep") << QStringLiteral("0.15") << QStringLiteral("mousemove")
                 << QString::number(p.x()) << QString::number(p.y());
        }
        args << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mouseup")
             << QString::number(button);
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), args);
        QVERIFY(xdotool.waitForStarted(5000));
        // Waits with the event loop running rather than with waitForFinished, which would block
        // this process while it is itself one end of the drag. The pauses add up to 6 x 0.15 + 0.2
        // = 1.1 seconds, far below the limit.
        QTRY_VERIFY_WITH_TIMEOUT(xdotool.state() == QProcess::NotRunning, 20000);
        QCOMPARE(xdotool.exitCode(), 0);
    }
    QPoint listCentre() {
        FileListWidget* list = h_->fileList();
        return list->viewport()->mapToGlobal(list->viewport()->rect().center());
    }
    // With the peer at (1200, 300) this is (1300, 400).
    static QPoint peerCentre() { return kPeerAt + QPoint(100, 100); }

    std::unique_ptr<WindowHarness> h_;
    QString dir_;
    QProcess peer_;
};

void DragDropTest::filesFromAnotherProgramLandInTheList() {
    const QStringList files{dir_ + QStringLiteral("/sunset.jpg"), dir_ + QStringLiteral("/notes.txt"),
                            dir_ + QStringLiteral("/old photo.BMP")};
    for (const QString& f : files) writeFile(f);
    startPeer(files);
    drag(peerCentre(), listCentre(), 1);
    // The drop arrives through the event loop after the button is released, so the list is polled.
    // The text file is left out, the others keep their order, and the upper-case ending counts as
    // a picture.
    QTRY_COMPARE_WITH_TIMEOUT(
        toQt(h_->list()), (QStringList{dir_ + QStringLiteral("/sunset.jpg"), dir_ + QStringLiteral("/old photo.BMP")}),
        10000);
    QVERIFY(h_->messages.shown.empty());
    for (const QString& f : files) QVERIFY2(QFile::exists(f), "a drop copies, never moves");
}

void DragDropTest::dragOutCarriesTheEntryWithTheLeftButtonOnly() {
    startPeer({});
    h_->window->appendListItems({(dir_ + QStringLiteral("/a.jpg")).toStdString()});
    FileListWidget* list = h_->fileList();
    // The item's rectangle is in viewport coordinates, while xdotool needs screen coordinates.
    const QPoint entry = list->viewport()->mapToGlobal(list->visualItemRect(list->item(0)).center());

    // The right button drags nothing.
    drag(entry, peerCentre(), 3);
    QTest::qWait(500);  // proves an absence: a drop would have reached the peer by now
    QVERIFY(!peer_.canReadLine());

    drag(entry, peerCentre(), 1);
    // The peer prints two lines for a drop, the entry as text and then the URL list, so each needs
    // its own wait.
    QTRY_VERIFY_WITH_TIMEOUT(peer_.canReadLine(), 10000);
    QCOMPARE(QString::fromUtf8(peer_.readLine().trimmed()),
             QStringLiteral("dropped:") + dir_ + QStringLiteral("/a.jpg"));
    QTRY_VERIFY_WITH_TIMEOUT(peer_.canReadLine(), 10000);
    // The folder's name holds a space, which the encoded URL carries as %20.
    QCOMPARE(peer_.readLine().trimmed(),
             "uri-list:" + QUrl::fromLocalFile(dir_ + QStringLiteral("/a.jpg")).toEncoded());
    QCOMPARE(h_->window->listCount(), 1);
}

// A name that is not UTF-8 leaves as the file's own URL, its bytes kept.
void DragDropTest::dragOutCarriesTheBytesOfTheName() {
    startPeer({});
    // The literal is split after \xff because a hex escape takes in all the hex digits that
    // follow, and the "a" of "alid" would be one of them.
    const QByteArray path = QFile::encodeName(dir_) +
                            "/inv\xff"
                            "alid jpg.jpg";
    h_->window->appendListItems({path.toStdString()});
    FileListWidget* list = h_->fileList();
    const QPoint entry = list->viewport()->mapToGlobal(list->visualItemRect(list->item(0)).center());
    drag(entry, peerCentre(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(peer_.canReadLine(), 10000);
    (void)peer_.readLine();
    QTRY_VERIFY_WITH_TIMEOUT(peer_.canReadLine(), 10000);
    // The slashes are exempt from encoding so that the folder stays a path. The byte 0xFF becomes
    // %FF and each space %20.
    QCOMPARE(peer_.readLine().trimmed(),
             "uri-list:file://" + QFile::encodeName(dir_).toPercentEncoding("/") + "/inv%FFalid%20jpg.jpg");
}

QTEST_MAIN(DragDropTest)
#include "test_dragdrop.moc"
