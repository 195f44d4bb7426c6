// The route rule end to end: WallpaperApplier with a user answering message
// boxes, and the real root-window setter on Xvfb behind it.
#include <sys/stat.h>

#include <QBuffer>
#include <QtTest>
#include <filesystem>

#include "platform/desktop/detector.h"
#include "rotation/wallpaperapplier.h"
#include "support/fakes.h"
#include "support/rootwindow.h"
#include "support/temphome.h"

using namespace zelto;
using namespace zelto::test;

// Most tests write a file into a fresh temporary home, build a setter from that home's
// environment, apply the file and then look at what changed. Whether a wallpaper was set is read
// from the root window itself: its _XROOTPMAP_ID property is compared before and after, because
// the returned result can be ok with nothing set. The root window is shared by all tests and keeps
// the last picture, so checks on it are relative to its state just before. The last test bypasses
// the route and calls the setter directly to inspect file modes.
class RouteTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(root_.connected(), "needs an X server"); }

    void routes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content");  // "picture", "page", "garbage" or "none" (missing)
        // Compared with int(!outcome.ok()), so only 0 and 1 can match: a row expects either one
        // failure to be reported or silence.
        QTest::addColumn<int>("messages");
        QTest::addColumn<bool>("changes");
        QTest::newRow(".bmp") << "a.bmp"
                              << "picture" << 0 << true;
        QTest::newRow(".BMP takes the other route") << "a.BMP"
                                                    << "picture" << 0 << true;
        QTest::newRow(".jpeg") << "a.jpeg"
                               << "picture" << 0 << true;
        QTest::newRow(".gif") << "a.gif"
                              << "picture" << 0 << true;
        QTest::newRow(".htm") << "a.htm"
                              << "page" << 0 << true;
        // With no suffix in the name Qt could not derive a file format, which is why the save in
        // routes() names one explicitly.
        QTest::newRow("no extension") << "picture"
                                      << "picture" << 0 << true;
        QTest::newRow("missing .jpg") << "gone.jpg"
                                      << "none" << 1 << false;
        QTest::newRow("missing .bmp says nothing") << "gone.bmp"
                                                   << "none" << 0 << false;
        QTest::newRow("undecodable .jpg") << "bad.jpg"
                                          << "garbage" << 1 << false;
        QTest::newRow("undecodable .gif") << "bad.gif"
                                          << "garbage" << 1 << false;
        // Same bytes as the next row and a name that differs only in case, yet 1 message here and
        // 0 there: the suffix match that picks the route is case-sensitive.
        QTest::newRow("undecodable .BMP") << "bad.BMP"
                                          << "garbage" << 1 << false;
        QTest::newRow("undecodable .bmp says nothing") << "bad.bmp"
                                                       << "garbage" << 0 << false;
    }
    void routes() {
        QFETCH(QString, name);
        QFETCH(QString, content);
        QFETCH(int, messages);
        QFETCH(bool, changes);
        TempHome home;
        const QString file = QString::fromStdString((home.path() / name.toStdString()).string());
        if (content == QLatin1String("picture")) {
            // Qt writes no GIF; its reader finds the PNG inside by content.
            QVERIFY(quarters(QSize(160, 90))
                        .save(file, name.endsWith(QLatin1String("bmp"), Qt::CaseInsensitive) ? "BMP" : "PNG"));
        } else if (content == QLatin1String("page")) {
            writeBytes(file.toStdString(), "<html><body bgcolor=\"#00ff00\"><h1>Today</h1></body></html>");
        } else if (content == QLatin1String("garbage")) {
            // For "none" no branch runs, so the path handed to the setter does not exist.
            writeBytes(file.toStdString(), "this is no picture at all");
        }

        // Read before anything is applied, since the property outlives a row: a picture set by the
        // row before must not count as a change made by this one.
        const uint32_t before = root_.pixmapProperty("_XROOTPMAP_ID");
        const auto setter = makeWallpaperSetter(
            home.environment({{"DISPLAY", qEnvironmentVariable("DISPLAY").toStdString()}}), kRenderInThisProcess);
        const Result outcome = applyByRoute(*setter, file.toStdString());

        QCOMPARE(int(!outcome.ok()), messages);
        if (!outcome)
            QCOMPARE(outcome.reason(), std::string("Cannot open this jpeg file because you do not have Windows 98"));
        QCOMPARE(root_.pixmapProperty("_XROOTPMAP_ID") != before, changes);
        if (content == QLatin1String("page")) {
            // The heading sits at the top left, so a pixel this far right and down shows the
            // page's background. The root window must be at least 1901 by 1001 pixels.
            QVERIFY(near(root_.pixels().pixel(1900, 1000), qRgb(0, 255, 0)));
            // The rendering is staged under the home the setter was given.
            QCOMPARE(fileNames(home.cacheFolder()).size(), size_t(1));
        }
    }

    void noDesktopAtAll() {
        TempHome home;
        // The environment gets no DISPLAY, so the setter has no X server to reach.
        const auto setter = makeWallpaperSetter(home.environment({}), kRenderInThisProcess);
        for (const char* name : {"a.jpg", "a.bmp"}) {
            const auto file = home.path() / name;
            QVERIFY(quarters(QSize(16, 16)).save(QString::fromStdString(file.string())));
            // Both pictures are valid, yet a.jpg must give a failure and a.bmp an ok result: on
            // the .bmp route ok does not prove that a wallpaper was set.
            QCOMPARE(applyByRoute(*setter, file.string()).ok(), std::string(name) != "a.jpg");
        }
    }

    // The cache folders it makes and what it stages there are the user's
    // alone, whatever the umask; a folder that exists keeps its mode.
    void whatItStagesIsTheUsersAlone_data() {
        // Bytes rather than QString, which could not carry the 0xff of the second row unchanged.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("rendered page") << QByteArray("a.htm") << QByteArray("<html><body>Today</body></html>");
        // The literal is split because the "a" after \xff would otherwise be read as a further hex
        // digit. The empty content tells the test to encode a PNG itself.
        QTest::newRow("copy of a name that is not UTF-8") << QByteArray(
                                                                 "inv\xff"
                                                                 "alid.png")
                                                          << QByteArray();
    }
    void whatItStagesIsTheUsersAlone() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, content);
        TempHome home;
        const std::filesystem::path file = home.path() / name.toStdString();
        if (content.isEmpty()) {
            // Encoded in memory, then written by writeBytes through a std path, which keeps the
            // raw bytes of the name.
            QBuffer buffer(&content);
            QVERIFY(buffer.open(QIODevice::WriteOnly) && quarters(QSize(160, 90)).save(&buffer, "PNG"));
        }
        writeBytes(file, content.toStdString());
        // Gives -1 when stat fails, so a missing path never equals an expected mode.
        const auto modeOf = [](const std::filesystem::path& path) {
            struct stat info {};
            return ::stat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
        };
        // This folder exists beforehand, with its mode fixed by chmod whatever the umask; "cache"
        // and "zelto" below it are left for the setter to create.
        std::filesystem::create_directories(home.path() / "data");
        ::chmod((home.path() / "data").c_str(), 0755);
        // Under 022 plain creation would give 0755 folders and 0644 files, so the 0700 and 0600
        // expected below have to be asked for by the setter. The umask belongs to the whole
        // process and is put back before the first check, as a failing check returns at once.
        const mode_t umask = ::umask(022);
        Environment env = home.environment({{"DISPLAY", qEnvironmentVariable("DISPLAY").toStdString()}});
        env["XDG_CACHE_HOME"] = (home.path() / "data" / "cache").string();
        const auto setter = makeWallpaperSetter(env, kRenderInThisProcess);
        const Result result = setter->apply(file, WallpaperStyle::Stretch);
        ::umask(umask);
        QVERIFY2(result, result.reason().c_str());
        const std::filesystem::path cache = home.path() / "data" / "cache";
        QCOMPARE(modeOf(home.path() / "data"), 0755);
        QCOMPARE(modeOf(cache), 0700);
        QCOMPARE(modeOf(cache / "zelto"), 0700);
        const std::vector<std::string> staged = fileNames(cache / "zelto");
        // Has to pass before front() is used on the list.
        QCOMPARE(staged.size(), size_t(1));
        QCOMPARE(modeOf(cache / "zelto" / staged.front()), 0600);
    }

private:
    RootWindow root_;
};

QTEST_MAIN(RouteTest)
#include "test_route.moc"
