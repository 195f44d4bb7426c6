// The route rule end to end: WallpaperApplier with a user answering message
// boxes, and the real root-window setter on Xvfb behind it.
#include <QtTest>

#include "platform/desktop/detector.h"
#include "rotation/wallpaperapplier.h"
#include "support/fakes.h"
#include "support/rootwindow.h"
#include "support/temphome.h"

using namespace zelto;
using namespace zelto::test;

class RouteTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(root_.connected(), "needs an X server"); }

    void routes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content");  // "picture", "page", "garbage" or "none" (missing)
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
            writeBytes(file.toStdString(), "this is no picture at all");
        }

        const uint32_t before = root_.pixmapProperty("_XROOTPMAP_ID");
        const auto setter =
            makeWallpaperSetter(home.environment({{"DISPLAY", qEnvironmentVariable("DISPLAY").toStdString()}}));
        const Result outcome = applyByRoute(*setter, file.toStdString());

        QCOMPARE(int(!outcome.ok()), messages);
        if (!outcome)
            QCOMPARE(outcome.reason(), std::string("Cannot open this jpeg file because you do not have Windows 98"));
        QCOMPARE(root_.pixmapProperty("_XROOTPMAP_ID") != before, changes);
        if (content == QLatin1String("page")) {
            QVERIFY(near(root_.pixels().pixel(1900, 1000), qRgb(0, 255, 0)));
            // The rendering is staged under the home the setter was given.
            QCOMPARE(fileNames(home.cacheFolder()).size(), size_t(1));
        }
    }

    void noDesktopAtAll() {
        TempHome home;
        const auto setter = makeWallpaperSetter(home.environment({}));
        for (const char* name : {"a.jpg", "a.bmp"}) {
            const auto file = home.path() / name;
            QVERIFY(quarters(QSize(16, 16)).save(QString::fromStdString(file.string())));
            QCOMPARE(applyByRoute(*setter, file.string()).ok(), std::string(name) != "a.jpg");
        }
    }

private:
    RootWindow root_;
};

QTEST_MAIN(RouteTest)
#include "test_route.moc"
