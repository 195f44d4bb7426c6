// The LXQt and LXDE backend against the real desktops: `pcmanfm-qt --desktop`
// and `pcmanfm --desktop` on the test's X server and session bus, read back
// from their settings and from the pixels of the screen.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>
#include <filesystem>

#include "platform/desktop/detector.h"
#include "platform/desktop/headlesssway.h"
#include "support/rootwindow.h"
#include "support/temphome.h"

using namespace zelto;
using namespace zelto::test;

namespace {

// Wide, so that a stretched picture is told from a zoomed or fitted one.
const QSize kPictureSize(640, 160);

QString str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

QProcessEnvironment processEnvironment(const Environment& env) {
    QProcessEnvironment result;
    for (const auto& [name, value] : env) result.insert(QString::fromStdString(name), QString::fromStdString(value));
    return result;
}

QString readText(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The desktop's profile settings as the user left them before it starts.
void seed(const TempHome& home, const QString& settings, const QByteArray& content) {
    if (content.isEmpty()) return;
    const std::filesystem::path file = home.path() / settings.toStdString();
    std::filesystem::create_directories(file.parent_path());
    writeBytes(file, content.toStdString());
}

// What the screen shows of `picture` in a desktop's mode: swaybg's stretch
// and fill (pcmanfm-qt's zoom), or fitted whole on the black background.
QImage layout(const QImage& picture, QSize screen, const QString& mode) {
    if (mode != QLatin1String("fit")) return swaybgLayout(picture, screen, mode);
    QImage out(screen, QImage::Format_RGB32);
    out.fill(Qt::black);
    const QImage fitted = picture.scaled(screen, Qt::KeepAspectRatio).convertToFormat(QImage::Format_RGB32);
    QPainter(&out).drawImage((screen.width() - fitted.width()) / 2, (screen.height() - fitted.height()) / 2, fitted);
    return out;
}

}  // namespace

class PcmanfmTest : public QObject {
    Q_OBJECT

    QProcess desktop_;

    // Empty once the desktop answers a second instance; else why not.
    QString startDesktop(const QString& program, const Environment& env, const QStringList& extra = {}) {
        desktop_.setProcessEnvironment(processEnvironment(env));
        desktop_.setProcessChannelMode(QProcess::MergedChannels);
        desktop_.setStandardOutputFile(QString::fromStdString(env.at("HOME")) + QStringLiteral("/desktop.log"),
                                       QIODevice::Append);
        desktop_.start(program, QStringList{QStringLiteral("--desktop")} + extra);
        if (!desktop_.waitForStarted(5000)) return desktop_.errorString();
        const QString runDir = QString::fromStdString(env.at("XDG_RUNTIME_DIR"));
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(50)) {
            if (desktop_.state() == QProcess::NotRunning) break;
            // pcmanfm-qt takes its name on the session bus, pcmanfm a socket.
            const bool ready =
                program == QLatin1String("pcmanfm-qt")
                    ? QDBusConnection::sessionBus().interface()->isServiceRegistered(
                          QStringLiteral("org.pcmanfm.PCManFM"))
                    : !QDir(runDir).entryList({QStringLiteral("pcmanfm-socket-*")}, QDir::System).isEmpty();
            if (ready) return {};
        }
        return QStringLiteral("%1 --desktop did not come up: %2")
            .arg(program, readText(QString::fromStdString(env.at("HOME")) + QStringLiteral("/desktop.log")).right(400));
    }

    void stopDesktop() {
        if (desktop_.state() == QProcess::NotRunning) return;
        desktop_.terminate();
        if (!desktop_.waitForFinished(5000)) {
            desktop_.kill();
            desktop_.waitForFinished(2000);
        }
        // The next desktop must not find the old one's name still taken.
        for (QDeadlineTimer deadline(5000); !deadline.hasExpired(); QThread::msleep(50))
            if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.pcmanfm.PCManFM")))
                break;
    }

    // Empty once the screen shows `file` laid out in `mode`; else what it shows.
    static QString waitUntilShown(const QString& file, const QString& mode = QStringLiteral("stretch")) {
        const QImage picture(file);
        if (picture.isNull()) return QStringLiteral("cannot read ") + file;
        QString problem = QStringLiteral("nothing captured");
        RootWindow root;
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(100)) {
            const QImage screen = root.pixels().convertToFormat(QImage::Format_RGB32);
            if (screen.isNull()) continue;
            problem = screenDifference(screen, layout(picture, screen.size(), mode));
            if (problem.isEmpty()) return {};
        }
        return problem;
    }

    // A session of the test's own under `home`, with a runtime folder for pcmanfm's socket.
    static Environment sessionIn(const TempHome& home) {
        Environment env = home.environment();
        env["XDG_RUNTIME_DIR"] = (home.path() / "run").string();
        std::filesystem::create_directories(home.path() / "run");
        std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
        return env;
    }

private slots:
    void cleanup() { stopDesktop(); }

    // The picture shows at once in the route's mode and again after the
    // desktop restarts, from what it saved.
    void setsThePicture_data() {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("desktopArgs");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("stretch");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("shownAfterRestart");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("ownCopy");
        QTest::addColumn<QByteArray>("cacheHome");  // under the home; empty for .cache
        const QByteArray zoomed("[Desktop]\nWallpaperMode=zoom\n");
        QTest::newRow("LXQt") << "LXQt"
                              << "pcmanfm-qt" << QStringList{} << ".config/pcmanfm-qt/default/settings.conf" << zoomed
                              << QByteArray("picture.png") << true << "stretch"
                              << "fill" << QStringList{QStringLiteral("Wallpaper=%1")} << true << QByteArray();
        // pcmanfm-qt writes what is not ASCII as escapes (\xfc), which must read back as the same path.
        QTest::newRow("LXQt, staging folder not ASCII")
            << "LXQt"
            << "pcmanfm-qt" << QStringList{} << ".config/pcmanfm-qt/default/settings.conf" << zoomed
            << QByteArray("picture.png") << true << "stretch"
            << "fill" << QStringList{} << true << QByteArray("Zwischenablage \xc3\xbc \xe6\x9d\xb1");
        // As the LXQt session starts it; the bitmap route keeps the profile's mode.
        QTest::newRow("LXQt profile, bitmap route")
            << "LXQt"
            << "pcmanfm-qt" << QStringList{QStringLiteral("--profile=lxqt")} << ".config/pcmanfm-qt/lxqt/settings.conf"
            << QByteArray("[Desktop]\nWallpaperMode=stretch\n") << QByteArray("picture.bmp") << false << "stretch"
            << "stretch" << QStringList{QStringLiteral("Wallpaper=%1"), QStringLiteral("WallpaperMode=stretch")} << true
            << QByteArray();
        QTest::newRow("LXDE") << "LXDE"
                              << "pcmanfm" << QStringList{} << ".config/pcmanfm/default/desktop-items-0.conf"
                              << QByteArray() << QByteArray("picture.png") << true << "stretch"
                              << "stretch"
                              << QStringList{QStringLiteral("wallpaper=%1"), QStringLiteral("wallpaper_mode=stretch")}
                              << false << QByteArray();
        // pcmanfm itself turns the colour alone into "fit" when it is given a picture, and keeps that.
        QTest::newRow("LXDE colour alone, bitmap route")
            << "LXDE"
            << "pcmanfm" << QStringList{QStringLiteral("--profile"), QStringLiteral("LXDE")}
            << ".config/pcmanfm/LXDE/desktop-items-0.conf" << QByteArray("[*]\nwallpaper_mode=color\n")
            << QByteArray("picture.bmp") << false << "fit"
            << "fit" << QStringList{QStringLiteral("wallpaper=%1"), QStringLiteral("wallpaper_mode=fit")} << false
            << QByteArray();
        // The name's bytes reach pcmanfm through a copy with a plain name.
        QTest::newRow("LXDE name not UTF-8")
            << "LXDE"
            << "pcmanfm" << QStringList{} << ".config/pcmanfm/default/desktop-items-0.conf" << QByteArray()
            << QByteArray("caf\xe9 \xff.png") << true << "stretch"
            << "stretch" << QStringList{QStringLiteral("wallpaper=%1")} << true << QByteArray();
    }
    void setsThePicture() {
        QFETCH(QString, desktop);
        QFETCH(QString, program);
        QFETCH(QStringList, desktopArgs);
        QFETCH(QString, settings);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, name);
        QFETCH(bool, stretch);
        QFETCH(QString, shown);
        QFETCH(QString, shownAfterRestart);
        QFETCH(QStringList, stored);
        QFETCH(bool, ownCopy);
        QFETCH(QByteArray, cacheHome);
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP(qPrintable(program + QStringLiteral(" is not installed")));
        TempHome home;
        Environment env = sessionIn(home);
        std::filesystem::path staging = home.cacheFolder();
        if (!cacheHome.isEmpty()) {
            env["XDG_CACHE_HOME"] = (home.path() / cacheHome.toStdString()).string();
            staging = home.path() / cacheHome.toStdString() / "zelto";
        }
        seed(home, settings, before);
        const QString started = startDesktop(program, env, desktopArgs);
        QVERIFY2(started.isEmpty(), qPrintable(started));

        // The same path twice, with new content: the second picture must show.
        const std::filesystem::path file = home.path() / name.toStdString();
        QString given;
        for (const QColor band : {QColor(Qt::magenta), QColor(Qt::cyan)}) {
            QByteArray png;
            QBuffer buffer(&png);
            QVERIFY(buffer.open(QIODevice::WriteOnly) && quarters(kPictureSize, band).save(&buffer, "PNG"));
            writeBytes(file, png.toStdString());
            env["XDG_CURRENT_DESKTOP"] = desktop.toStdString();
            const Result result = makeWallpaperSetter(env, kRenderInThisProcess)
                                      ->apply(file, stretch ? WallpaperStyle::Stretch : WallpaperStyle::Keep);
            QVERIFY2(result, result.reason().c_str());
            const QStringList copies = QDir(str(staging)).entryList({QStringLiteral("wallpaper-*")}, QDir::Files);
            QCOMPARE(copies.size(), ownCopy ? 1 : 0);
            given = ownCopy ? str(staging / copies.front().toStdString()) : str(file);
            const QString problem = waitUntilShown(given, shown);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        stopDesktop();
        const QStringList lines = readText(str(home.path()) + u'/' + settings).split(u'\n');
        for (QString line : stored) {
            line.replace(QStringLiteral("%1"), given);
            QVERIFY2(lines.contains(line), qPrintable(lines.join(u'\n')));
        }
        // As after the next login: the desktop starts from what it saved.
        const QString restarted = startDesktop(program, env, desktopArgs);
        QVERIFY2(restarted.isEmpty(), qPrintable(restarted));
        const QString problem = waitUntilShown(given, shownAfterRestart);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // pcmanfm-qt never saves a mode given to it and writes its own back when
    // it ends: a profile that shows the colour alone (as a new one does) would
    // hide the picture after the next login, so the change fails and says why.
    void lxqtProfileWithoutAPictureFails_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("stretch");
        QTest::addColumn<bool>("desktopChanged");
        QTest::newRow("none, bitmap route")
            << QByteArray("[Desktop]\nWallpaper=/old.png\nWallpaperMode=none\n") << false << false;
        QTest::newRow("none, stretched route")
            << QByteArray("[Desktop]\nWallpaper=/old.png\nWallpaperMode=none\n") << true << false;
        QTest::newRow("new profile") << QByteArray() << true << true;
    }
    void lxqtProfileWithoutAPictureFails() {
        QFETCH(QByteArray, before);
        QFETCH(bool, stretch);
        QFETCH(bool, desktopChanged);
        if (QStandardPaths::findExecutable(QStringLiteral("pcmanfm-qt")).isEmpty())
            QSKIP("pcmanfm-qt is not installed");
        TempHome home;
        Environment env = sessionIn(home);
        env["XDG_CURRENT_DESKTOP"] = "LXQt";
        const QString settings = QStringLiteral(".config/pcmanfm-qt/default/settings.conf");
        seed(home, settings, before);
        const QString started = startDesktop(QStringLiteral("pcmanfm-qt"), env);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        const QString file = str(home.path()) + QStringLiteral("/picture.png");
        QVERIFY(quarters(kPictureSize).save(file));

        const Result result = makeWallpaperSetter(env, kRenderInThisProcess)
                                  ->apply(file.toStdString(), stretch ? WallpaperStyle::Stretch : WallpaperStyle::Keep);
        QVERIFY(!result);
        const QString reason = QString::fromStdString(result.reason());
        QVERIFY2(reason.contains(QStringLiteral("WallpaperMode=none")) &&
                     reason.contains(str(home.path()) + u'/' + settings),
                 qPrintable(reason));
        // No copy is left for a desktop that was told nothing.
        QVERIFY(QDir(str(home.cacheFolder())).entryList({QStringLiteral("wallpaper-*")}, QDir::Files).isEmpty());
        stopDesktop();
        const QStringList lines = readText(str(home.path()) + u'/' + settings).split(u'\n');
        QCOMPARE(lines.contains(QStringLiteral("Wallpaper=/old.png")), !desktopChanged);
    }

    // A session that names LXQt but runs no pcmanfm-qt desktop: pcmanfm-qt
    // would start, take the picture for nobody and end with success.
    void lxqtWithoutItsDesktopFails() {
        if (QStandardPaths::findExecutable(QStringLiteral("pcmanfm-qt")).isEmpty())
            QSKIP("pcmanfm-qt is not installed");
        TempHome home;
        Environment env = sessionIn(home);
        env["XDG_CURRENT_DESKTOP"] = "LXQt";
        const QString file = str(home.path()) + QStringLiteral("/picture.png");
        QVERIFY(quarters(kPictureSize).save(file));
        const Result result =
            makeWallpaperSetter(env, kRenderInThisProcess)->apply(file.toStdString(), WallpaperStyle::Stretch);
        QVERIFY(!result);
        QVERIFY2(QString::fromStdString(result.reason()).contains(QStringLiteral("pcmanfm-qt --desktop")),
                 result.reason().c_str());
    }

    // A session started without naming its desktop (an .xinitrc): the
    // running `pcmanfm-qt --desktop` is found and takes the picture, which
    // on the X root would lie hidden under its window.
    void unnamedSessionFindsTheDesktop() {
        if (QStandardPaths::findExecutable(QStringLiteral("pcmanfm-qt")).isEmpty())
            QSKIP("pcmanfm-qt is not installed");
        TempHome home;
        Environment env = sessionIn(home);
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY", "SWAYSOCK"})
            env.erase(name);
        seed(home, QStringLiteral(".config/pcmanfm-qt/default/settings.conf"), "[Desktop]\nWallpaperMode=zoom\n");
        const QString started = startDesktop(QStringLiteral("pcmanfm-qt"), env);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        const QString file = str(home.path()) + QStringLiteral("/picture.png");
        QVERIFY(quarters(kPictureSize, Qt::cyan).save(file));
        const Result result =
            makeWallpaperSetter(env, kRenderInThisProcess)->apply(file.toStdString(), WallpaperStyle::Stretch);
        QVERIFY2(result, result.reason().c_str());
        const QString problem = waitUntilShown(file);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

QTEST_MAIN(PcmanfmTest)
#include "test_pcmanfm.moc"
