// The root-window setter on a real X server (Xvfb, run with -noreset).
#include <xcb/xcb.h>

#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/desktop/detector.h"
#include "platform/desktop/hostilenames.h"
#include "support/rootwindow.h"
#include "support/temphome.h"

using namespace zelto;
using namespace zelto::test;

namespace {

// Four clearly different colours, one to a quarter, so a picture that is mirrored, turned or
// shifted shows the wrong colour at a sample point.
const QColor kTopLeft(220, 30, 30), kTopRight(30, 200, 30), kBottomLeft(30, 30, 220), kBottomRight(230, 210, 40);

// Runs Zelto's setter in a process of its own, in the home's folder and
// under that home, as a bare X11 session would: no desktop named.
bool setInOtherProcess(const TempHome& home, const QString& picture, bool keep = false) {
    QProcess process;
    Environment session = home.environment();
    // Erasing an absent name does nothing, so the loop works whether or not the session carries
    // these variables.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY", "SWAYSOCK"})
        session.erase(name);
    // Starts empty and replaces the child's whole environment, so the child sees what session
    // holds and inherits nothing else from the test.
    QProcessEnvironment env;
    for (const auto& [name, value] : session) env.insert(QString::fromStdString(name), QString::fromStdString(value));
    process.setProcessEnvironment(env);
    // hostileNames relies on this folder: it passes a bare file name that resolves only from here.
    process.setWorkingDirectory(QString::fromStdString(home.path().string()));
    QStringList args{picture};
    if (keep) args << QStringLiteral("keep");
    process.start(QStringLiteral(ZELTO_SET_WALLPAPER), args);
    // Also false when the program could not be started. After a timeout the QProcess destructor
    // kills the child, so no late setter changes the root under the next test.
    if (!process.waitForFinished(30000)) return false;
    if (process.exitCode() != 0) qWarning() << process.readAllStandardError();
    // An exit code means something only after a normal exit, so a crash is ruled out separately.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Qt writes no GIF; ImageMagick does. A name without a known extension is written as PNG.
bool savePicture(const QImage& image, const QString& file) {
    // With nullptr Qt picks the format from the suffix. A name without a dot gives it nothing to
    // go by, so PNG is named outright: "picture.jpg" becomes a JPEG, "picture" a PNG.
    if (!file.endsWith(QLatin1String(".gif"))) return image.save(file, file.contains(u'.') ? nullptr : "PNG", 95);
    const QString png = file + QStringLiteral(".png");
    // The order matters: convert needs the saved PNG, and the PNG goes only once the GIF is made.
    // A missing convert gives a nonzero result, so the caller's check fails.
    return image.save(png) && QProcess::execute(QStringLiteral("convert"), {png, file}) == 0 && QFile::remove(png);
}

// Points are fractions of the shot, so one table fits any screen size: 0.25 of 1920 is pixel 480.
// They must stay below 1, as 1.0 would fall one pixel outside. An empty result means that every
// point matched; otherwise each miss adds its own text.
QString samples(const QImage& shot, const std::vector<std::pair<QPointF, QColor>>& expected) {
    QString wrong;
    for (const auto& [at, colour] : expected) {
        const QPoint p(int(at.x() * shot.width()), int(at.y() * shot.height()));
        if (!near(shot.pixel(p), colour.rgb()))
            wrong += QStringLiteral(" at (%1,%2) %3 instead of %4")
                         .arg(p.x())
                         .arg(p.y())
                         .arg(describe(shot.pixel(p)), describe(colour.rgb()));
    }
    return wrong;
}

// The quarters picture stretched over the whole screen, its band included.
QString stretchedMismatch(const QImage& shot) {
    // The quarter points lie mid-quarter, away from blended edges. The magenta point near the left
    // edge tells stretching from cropping: a picture that is enlarged and cut at the sides loses
    // its band there.
    return samples(shot, {{{0.25, 0.25}, kTopLeft},
                          {{0.75, 0.25}, kTopRight},
                          {{0.25, 0.75}, kBottomLeft},
                          {{0.75, 0.75}, kBottomRight},
                          {{0.02, 0.5}, Qt::magenta},
                          {{0.98, 0.02}, kTopRight},
                          {{0.98, 0.98}, kBottomRight}});
}

}  // namespace

// The tests share one X server and one root window, and a wallpaper outlasts the test that set it.
// Each test therefore sets its own picture before it samples, and compares pixmap ids with each
// other, not with fixed values.
class X11RootTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this first and skips the other tests if it fails, so a missing server gives one
    // clear failure.
    void initTestCase() { QVERIFY2(root_.connected(), "needs an X server"); }

    void staysAfterTheSetterExits_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("jpeg") << "picture.jpg" << QSize(600, 400);
        QTest::newRow("png, tall") << "picture.png" << QSize(300, 900);
        QTest::newRow("gif") << "picture.gif" << QSize(320, 200);
        QTest::newRow("large jpeg, decoded at reduced size") << "large.jpeg" << QSize(4800, 3200);
        QTest::newRow("no extension") << "picture" << QSize(640, 360);
    }
    void staysAfterTheSetterExits() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        TempHome home;
        const QString file = QString::fromStdString((home.path() / name.toStdString()).string());
        QVERIFY(savePicture(quarters(size), file));

        QVERIFY(setInOtherProcess(home, file));
        // The setter has exited by now. X frees a client's pixmaps when its connection closes
        // unless the client asked for them to be retained, and the property alone would still hold
        // the dead id; hence the separate check that the pixmap exists.
        const uint32_t pixmap = root_.pixmapProperty("_XROOTPMAP_ID");
        QVERIFY(pixmap != 0);
        QCOMPARE(root_.pixmapProperty("ESETROOT_PMAP_ID"), pixmap);
        QVERIFY2(root_.pixmapExists(pixmap), "the pixmap went with its setter");
        const QString wrong = stretchedMismatch(root_.pixels());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // The bitmap route leaves the style alone; on a bare root that means the
    // picture fills each monitor with its proportions kept.
    void bitmapRouteKeepsProportions() {
        TempHome home;
        const QString file = QString::fromStdString((home.path() / "wide.bmp").string());
        // Worked for 1920x1080: 800x400 is scaled by 2.7 to 2160x1080, and 120 px go on each side.
        // The sample at 0.005 is screen x 9, which is picture x (9 + 120) / 2.7, about 48, just
        // past the 40 px band. A stretched picture would show magenta there.
        QVERIFY(quarters(QSize(800, 400)).save(file, "BMP"));
        QVERIFY(setInOtherProcess(home, file, true));
        // 2:1 on 16:9 loses 44 px of 800 on each side: the 40 px band is gone.
        const QString wrong = samples(root_.pixels(), {{{0.005, 0.25}, kTopLeft},
                                                       {{0.75, 0.25}, kTopRight},
                                                       {{0.25, 0.75}, kBottomLeft},
                                                       {{0.995, 0.75}, kBottomRight}});
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void secondChangeFreesTheFirstPixmap() {
        TempHome home;
        const QString folder = QString::fromStdString(home.path().string());
        const QString first = folder + QStringLiteral("/first.png"), second = folder + QStringLiteral("/second.png");
        QImage plain(QSize(64, 64), QImage::Format_RGB32);
        plain.fill(QColor(10, 120, 200));
        QVERIFY(plain.save(first));
        QVERIFY(quarters(QSize(64, 64)).save(second));

        QVERIFY(setInOtherProcess(home, first));
        // Read before the second run, which overwrites the property.
        const uint32_t old = root_.pixmapProperty("_XROOTPMAP_ID");
        QVERIFY(root_.pixmapExists(old));
        // Within a 16-bit screen's steps.
        QVERIFY(near(root_.pixels().pixel(960, 540), qRgb(10, 120, 200), 8));

        QVERIFY(setInOtherProcess(home, second));
        const uint32_t now = root_.pixmapProperty("_XROOTPMAP_ID");
        QVERIFY(now != 0 && now != old);
        // The first setter is gone, so the second has to free what it left; otherwise each change
        // would leave another pixmap on the server.
        QVERIFY2(!root_.pixmapExists(old), "the first setter's pixmap is still held");
        QVERIFY(root_.pixmapExists(now));
        QVERIFY(stretchedMismatch(root_.pixels()).isEmpty());
    }

    // Zelto itself sets the wallpaper again and again: freeing the previous
    // pixmap must never take down the running program's own connections.
    void repeatedChangesInOneProcess() {
        TempHome home;
        const auto file = home.path() / "again.jpg";
        QVERIFY(quarters(QSize(400, 300)).save(QString::fromStdString(file.string())));
        // One setter object serves all three rounds, so from the second round on the pixmap to be
        // freed came from this same process.
        const auto setter = makeWallpaperSetter(
            home.environment({{"DISPLAY", qEnvironmentVariable("DISPLAY").toStdString()}}), kRenderInThisProcess);
        // Zero stands for no earlier pixmap: the first round thereby demands a nonzero id and
        // skips the check that the old one is gone.
        uint32_t previous = 0;
        for (int i = 0; i < 3; ++i) {
            std::string reason;
            const Result result = setter->apply(file, WallpaperStyle::Stretch);
            reason = result.reason();
            QVERIFY2(result, reason.c_str());
            const uint32_t now = root_.pixmapProperty("_XROOTPMAP_ID");
            QVERIFY(now != previous);
            if (previous) QVERIFY(!root_.pixmapExists(previous));
            previous = now;
        }
        // This connection belongs to the same process as the setter's, so it would show damage
        // done beyond the pixmap.
        QVERIFY(root_.connected());
        QVERIFY(stretchedMismatch(root_.pixels()).isEmpty());
    }

    void hostileNames_data() {
        QTest::addColumn<QString>("name");
        for (const auto& [row, name] : kHostileNames) QTest::newRow(row) << QString::fromUtf8(name);
    }
    void hostileNames() {
        QFETCH(QString, name);
        TempHome home;
        const QString folder = QString::fromStdString(home.path().string());
        // A plain picture first, so that a wrong file shows.
        QImage plain(QSize(32, 32), QImage::Format_RGB32);
        plain.fill(Qt::black);
        QVERIFY(plain.save(folder + QStringLiteral("/plain.png")));
        // The root may still show the quarters from the row before; without black in between, a
        // setter that did nothing would pass.
        QVERIFY(setInOtherProcess(home, folder + QStringLiteral("/plain.png")));

        // The format is given because a hostile name need not end in a suffix that Qt knows.
        QVERIFY(quarters(QSize(400, 300)).save(QDir(folder).filePath(name), "JPEG", 95));
        // Given as the list holds it, and a leading '-' also as a bare relative name.
        QVERIFY(setInOtherProcess(home, QDir(folder).filePath(name)));
        QVERIFY(stretchedMismatch(root_.pixels()).isEmpty());
        // Black again, so that the relative name cannot pass on the result of the full path.
        QVERIFY(setInOtherProcess(home, folder + QStringLiteral("/plain.png")));
        QVERIFY(setInOtherProcess(home, name));
        QVERIFY(stretchedMismatch(root_.pixels()).isEmpty());
        // No step here creates this file, so finding it would mean that part of a name had been
        // run.
        QVERIFY(!QFile::exists(folder + QStringLiteral("/pwned")));
    }

    // A name that is not UTF-8 reaches the root through its bytes.
    void nameThatIsNotUtf8() {
        TempHome home;
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        // Encoded in memory because QString cannot carry the raw byte in the file name; the bytes
        // are then written through a filesystem path.
        QVERIFY(buffer.open(QIODevice::WriteOnly) && quarters(QSize(400, 300)).save(&buffer, "JPEG", 95));
        // The literal is split because a hex escape takes every hex digit that follows: unsplit,
        // the "a" of "alid" would join the \xff.
        const std::filesystem::path file = home.path() /
                                           "inv\xff"
                                           "alid.jpg";
        writeBytes(file, jpeg.toStdString());
        const auto setter = makeWallpaperSetter(
            home.environment({{"DISPLAY", qEnvironmentVariable("DISPLAY").toStdString()}}), kRenderInThisProcess);
        const Result result = setter->apply(file, WallpaperStyle::Stretch);
        QVERIFY2(result, result.reason().c_str());
        const QString wrong = stretchedMismatch(root_.pixels());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // A stale root property names a drawable of another client's: that
    // client is never killed as the old picture's owner.
    void staleIdNeverEndsAnotherClient_data() {
        QTest::addColumn<bool>("window");
        QTest::newRow("a window") << true;
        QTest::newRow("a pixmap of another depth") << false;
    }
    void staleIdNeverEndsAnotherClient() {
        QFETCH(bool, window);
        TempHome home;
        const QString file = QString::fromStdString((home.path() / "p.png").string());
        QVERIFY(quarters(QSize(64, 48)).save(file));

        xcb_connection_t* other = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
        QVERIFY(!xcb_connection_has_error(other));
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
        const uint32_t id = xcb_generate_id(other);
        // Neither drawable can be an old root picture: one is no pixmap, the other has depth 1.
        // The window is never mapped, so it does not cover the root in the shots.
        if (window)
            xcb_create_window(other, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 10, 10, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        else
            xcb_create_pixmap(other, 1, id, screen->root, 10, 10);
        for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
            // The caller owns an xcb reply and releases it with free; the unique_ptr does so even
            // when QVERIFY returns early.
            std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
                xcb_intern_atom_reply(other, xcb_intern_atom(other, 0, uint16_t(std::strlen(name)), name), nullptr),
                &std::free);
            QVERIFY(atom);
            xcb_change_property(other, XCB_PROP_MODE_REPLACE, screen->root, atom->atom, XCB_ATOM_PIXMAP, 32, 1, &id);
        }
        // xcb buffers its requests. Waiting for any reply sends them and proves that the server
        // has handled them, so the stale ids are in place before the setter starts.
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));

        QVERIFY(setInOtherProcess(home, file));
        QVERIFY(stretchedMismatch(root_.pixels()).isEmpty());
        // A client learns that it was killed only when it next talks to the server, so this round
        // trip has to come before the error check. A null reply is fine for free.
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
        // Taken before the disconnect, which frees the connection, and checked after it, as a
        // failing QVERIFY2 would return and leave the connection open.
        const bool survived = !xcb_connection_has_error(other);
        xcb_disconnect(other);
        QVERIFY2(survived, "the other client was killed");
    }

private:
    RootWindow root_;
};

QTEST_MAIN(X11RootTest)
#include "test_x11root.moc"
