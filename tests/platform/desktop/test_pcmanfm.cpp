// The LXQt and LXDE backend against the real desktops: `pcmanfm-qt --desktop`
// and `pcmanfm --desktop` on the test's X server and session bus, read back
// from their settings and from the pixels of the screen.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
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

}  // namespace

class PcmanfmTest : public QObject {
    Q_OBJECT

    QProcess desktop_;

    // Empty once the desktop answers a second instance; else why not.
    QString startDesktop(const QString& program, const Environment& env) {
        desktop_.setProcessEnvironment(processEnvironment(env));
        desktop_.setProcessChannelMode(QProcess::MergedChannels);
        desktop_.setStandardOutputFile(QString::fromStdString(env.at("HOME")) + QStringLiteral("/desktop.log"));
        desktop_.start(program, {QStringLiteral("--desktop")});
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
    }

    // Empty once the screen shows `file` stretched; else what it shows.
    static QString waitUntilShown(const QString& file) {
        const QImage picture(file);
        QString problem = QStringLiteral("nothing captured");
        RootWindow root;
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(100)) {
            const QImage screen = root.pixels().convertToFormat(QImage::Format_RGB32);
            if (screen.isNull()) continue;
            problem = screenDifference(screen, swaybgLayout(picture, screen.size(), QStringLiteral("stretch")));
            if (problem.isEmpty()) return {};
        }
        return problem;
    }

private slots:
    void cleanup() { stopDesktop(); }

    void setsThePicture_data() {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("ownCopy");
        QTest::newRow("LXQt") << "LXQt"
                              << "pcmanfm-qt"
                              << ".config/pcmanfm-qt/default/settings.conf"
                              << QStringList{QStringLiteral("Wallpaper=%1")} << true;
        QTest::newRow("LXDE") << "LXDE"
                              << "pcmanfm"
                              << ".config/pcmanfm/default/desktop-items-0.conf"
                              << QStringList{QStringLiteral("wallpaper=%1"), QStringLiteral("wallpaper_mode=stretch")}
                              << false;
    }
    void setsThePicture() {
        QFETCH(QString, desktop);
        QFETCH(QString, program);
        QFETCH(QString, settings);
        QFETCH(QStringList, stored);
        QFETCH(bool, ownCopy);
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP(qPrintable(program + QStringLiteral(" is not installed")));
        TempHome home;
        Environment env = home.environment();
        env["XDG_RUNTIME_DIR"] = (home.path() / "run").string();
        std::filesystem::create_directories(home.path() / "run");
        std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
        const QString started = startDesktop(program, env);
        QVERIFY2(started.isEmpty(), qPrintable(started));

        // The same path twice, with new content: the second picture must show.
        QString given;
        for (const QColor band : {QColor(Qt::magenta), QColor(Qt::cyan)}) {
            const QString file = str(home.path()) + QStringLiteral("/picture.png");
            QVERIFY(quarters(kPictureSize, band).save(file));
            env["XDG_CURRENT_DESKTOP"] = desktop.toStdString();
            const Result result = makeWallpaperSetter(env)->apply(file.toStdString(), WallpaperStyle::Stretch);
            QVERIFY2(result, result.reason().c_str());
            const QString problem = waitUntilShown(file);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            const QStringList copies =
                QDir(str(home.cacheFolder())).entryList({QStringLiteral("wallpaper-*")}, QDir::Files);
            QCOMPARE(copies.size(), ownCopy ? 1 : 0);
            given = ownCopy ? str(home.cacheFolder() / copies.front().toStdString()) : file;
        }
        // pcmanfm-qt writes its settings when it exits.
        stopDesktop();
        const QStringList lines = readText(str(home.path()) + u'/' + settings).split(u'\n');
        for (QString line : stored) {
            line.replace(QStringLiteral("%1"), given);
            QVERIFY2(lines.contains(line), qPrintable(lines.join(u'\n')));
        }
    }

    // A session started without naming its desktop (an .xinitrc): the
    // running `pcmanfm-qt --desktop` is found and takes the picture, which
    // on the X root would lie hidden under its window.
    void unnamedSessionFindsTheDesktop() {
        if (QStandardPaths::findExecutable(QStringLiteral("pcmanfm-qt")).isEmpty())
            QSKIP("pcmanfm-qt is not installed");
        TempHome home;
        Environment env = home.environment();
        env["XDG_RUNTIME_DIR"] = (home.path() / "run").string();
        std::filesystem::create_directories(home.path() / "run");
        std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY", "SWAYSOCK"})
            env.erase(name);
        const QString started = startDesktop(QStringLiteral("pcmanfm-qt"), env);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        const QString file = str(home.path()) + QStringLiteral("/picture.png");
        QVERIFY(quarters(kPictureSize, Qt::cyan).save(file));
        const Result result = makeWallpaperSetter(env)->apply(file.toStdString(), WallpaperStyle::Stretch);
        QVERIFY2(result, result.reason().c_str());
        const QString problem = waitUntilShown(file);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

QTEST_MAIN(PcmanfmTest)
#include "test_pcmanfm.moc"
