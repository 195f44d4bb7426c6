// The real program started twice in a row on its own X server, with a
// running rotation in the store: each start maps the window and puts the
// current entry on the root window; the close box ends it with the rotation
// on (also with its tray icon up), and the store is left as it was.
// The list and selection of a second start are compared in-process by
// test_startup_restore; here the user-visible trace is the desktop itself.
#include <QTest>

#include <cstdlib>
#include <map>

#include <filesystem>

#include "support/startupprocess.h"
#include "support/startupstore.h"
#include "support/temphome.h"

using namespace zelto::test;
namespace fs = std::filesystem;

namespace {

// A point of the root window that neither the program's window nor the tray covers.
constexpr int kSampleX = 1500;
constexpr int kSampleY = 300;

QColor rootPixel(Display* d) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), kSampleX, kSampleY, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {};
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return QColor(int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff));
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

bool hasRootPixmap(Display* d) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* value = nullptr;
    const Atom atom = XInternAtom(d, "_XROOTPMAP_ID", False);
    const bool found = XGetWindowProperty(d, DefaultRootWindow(d), atom, 0, 1, False, XA_PIXMAP, &type, &format, &items,
                                          &after, &value) == Success &&
                       items == 1;
    if (value) XFree(value);
    return found;
}

// The smiley's yellow in trayer's strip at the bottom right of the screen.
int yellowInTray(Display* d) {
    const int width = DisplayWidth(d, DefaultScreen(d));
    const int height = DisplayHeight(d, DefaultScreen(d));
    XImage* image = XGetImage(d, DefaultRootWindow(d), width - 200, height - 40, 200, 40, AllPlanes, ZPixmap);
    if (!image) return 0;
    int n = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            if (((p >> 16) & 0xff) > 180 && ((p >> 8) & 0xff) > 150 && (p & 0xff) < 100) ++n;
        }
    XDestroyImage(image);
    return n;
}

// Forgets the wallpaper, as a new X session would.
void blackRoot(Display* d) {
    const Window root = DefaultRootWindow(d);
    XDeleteProperty(d, root, XInternAtom(d, "_XROOTPMAP_ID", False));
    XDeleteProperty(d, root, XInternAtom(d, "ESETROOT_PMAP_ID", False));
    XSetWindowBackground(d, root, BlackPixel(d, DefaultScreen(d)));
    XClearWindow(d, root);
    XSync(d, False);
}

// The close box: the window manager's request to close the window.
void closeBox(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

std::map<std::string, std::string> storeFiles(const TempHome& home) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(home.dataFolder())) files[e.path().filename()] = readBytes(e.path());
    files["running"] = readBytes(home.settingsFolder() / "running");
    return files;
}

}  // namespace

class StartupProgramTest : public QObject {
    Q_OBJECT

private slots:
    void startsTwiceTheSame();
};

void StartupProgramTest::startsTwiceTheSame() {
    Display* d = XOpenDisplay(nullptr);
    QVERIFY(d);
    TempHome home;
    const std::vector<std::string> pictures = makePictures(home, 3);
    writeStore(home, {pictures, 2, (home.path() / "three.zel").string()});
    const auto before = storeFiles(home);
    const QColor current = pictureColor(1);  // stored entry P - 1

    ChildProcess trayer({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "200",
                         "--height", "40", "--transparent", "false"},
                        zelto::currentEnvironment());
    // A bare X session under the temporary home: the program's own root-window setter.
    zelto::Environment session = home.environment();
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY"}) session.erase(name);
    for (int run = 1; run <= 2; ++run) {
        blackRoot(d);
        QVERIFY(near(rootPixel(d), Qt::black));

        ChildProcess zelto({ZELTO_BINARY}, session);
        const Window window = waitForWindow(d, zelto.pid(), std::chrono::seconds(30));
        QVERIFY2(window, qPrintable(QStringLiteral("run %1: no window").arg(run)));
        QTRY_VERIFY_WITH_TIMEOUT(hasRootPixmap(d) && near(rootPixel(d), current), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(yellowInTray(d) > 20, 10000);

        closeBox(d, window);
        QCOMPARE(zelto.waitExit(std::chrono::seconds(20)), std::optional<int>(0));
        QTRY_COMPARE_WITH_TIMEOUT(yellowInTray(d), 0, 5000);
        // The wallpaper stays after the program has gone.
        QVERIFY(hasRootPixmap(d) && near(rootPixel(d), current));
        QCOMPARE(storeFiles(home), before);
    }
    XCloseDisplay(d);
}

QTEST_MAIN(StartupProgramTest)
#include "test_startup_program.moc"
