// The route for Wayland compositors Zelto does not know by name, against a
// real one: headless sway presented as an unknown compositor (no
// XDG_CURRENT_DESKTOP, no SWAYSOCK), the swaybg Zelto starts on it, and what
// grim captures from its output.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <filesystem>

#include "platform/desktop/detector.h"
#include "platform/desktop/headlesssway.h"
#include "support/rootwindow.h"
#include "support/temphome.h"

using namespace zelto;
using namespace zelto::test;

namespace {

// Wide, so that "fill" crops the band off the left edge and "stretch" keeps it.
const QSize kPictureSize(640, 160);

// Another program's swaybg, for an output this compositor does not have, so
// that it runs on without covering the picture.
const QStringList kForeignSwaybg = {QStringLiteral("-o"), QStringLiteral("HDMI-A-9"), QStringLiteral("-c"),
                                    QStringLiteral("#204060")};

QString str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

QStringList stagedCopies(const std::filesystem::path& cache) {
    QStringList files;
    const QDir folder(str(cache));
    for (const QString& name : folder.entryList({QStringLiteral("wallpaper-*")}, QDir::Files))
        files << folder.filePath(name);
    return files;
}

// Running, and not a zombie.
bool alive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

struct Swaybg {
    qint64 pid;
    QStringList args;
};

}  // namespace

class LayerShellTest : public QObject {
    Q_OBJECT

    HeadlessSway sway_;
    BandPictures pictures_{kPictureSize};
    QList<QProcess*> others_;

    // The session of a compositor Zelto does not know: only its Wayland socket.
    Environment unknownCompositor(const TempHome& home) const {
        Environment env = home.environment();
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "SWAYSOCK", "DISPLAY"}) env.erase(name);
        env["WAYLAND_DISPLAY"] = sway_.waylandSocket().toStdString();
        return env;
    }

    // The swaybg processes on this compositor other than sway's own.
    QList<Swaybg> swaybgs() const {
        QList<Swaybg> found;
        for (const qint64 pid : sway_.clients()) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid)), cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "swaybg" || !alive(pid)) continue;
            QFile env(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!env.open(QIODevice::ReadOnly) ||
                !env.readAll().split('\0').contains("WAYLAND_DISPLAY=" + sway_.waylandSocket().toUtf8()))
                continue;
            if (!cmdline.open(QIODevice::ReadOnly)) continue;
            QStringList args;
            for (const QByteArray& arg : cmdline.readAll().split('\0')) args << QString::fromUtf8(arg);
            if (!args.isEmpty() && args.back().isEmpty()) args.removeLast();
            found << Swaybg{pid, args};
        }
        return found;
    }

    // Zelto's swaybgs: those that draw a copy from `cache`.
    QList<Swaybg> zeltos(const std::filesystem::path& cache) const {
        QList<Swaybg> found;
        for (const Swaybg& bg : swaybgs())
            if (bg.args.join(u' ').contains(str(cache))) found << bg;
        return found;
    }

    // Empty once the output shows `source` in `mode`, drawn by one swaybg
    // of Zelto's from the staged copy `staged`; else what is wrong.
    QString waitUntilShown(const QString& source, const QString& staged, const QString& mode,
                           const std::filesystem::path& cache) const {
        const auto running = [this, &cache] {
            QList<QStringList> args;
            for (const Swaybg& bg : zeltos(cache)) args << bg.args;
            return args;
        };
        return waitUntilDrawn(sway_, running, {QStringLiteral("--image"), staged, QStringLiteral("--mode"), mode},
                              source, mode);
    }

    QString picture(const QString& folder, const QString& name) { return pictures_.make(folder, name); }

    // A process of another program's, stopped at the end of the test. It
    // runs as the compositor's user (nobody), which is another user than
    // Zelto's when the test runs as root; `asSession` starts it as the
    // compositor's configuration would, with the socket's name and the
    // runtime folder.
    QProcess* other(const QString& program, const QStringList& args, bool asSession = false) {
        auto* process = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (asSession) {
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), QFileInfo(sway_.waylandSocket()).fileName());
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QFileInfo(sway_.waylandSocket()).path());
        } else {
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), sway_.waylandSocket());
        }
        process->setProcessEnvironment(env);
        if (::geteuid() == 0)
            process->start(QStandardPaths::findExecutable(QStringLiteral("setpriv")),
                           QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                       QStringLiteral("--clear-groups"), QStandardPaths::findExecutable(program)} +
                               args);
        else
            process->start(program, args);
        others_ << process;
        return process->waitForStarted(5000) ? process : nullptr;
    }

    // A fresh HOME whose copies sway's user may read (swaybg runs as the test's).
    static void openUp(const TempHome& home) { ::chmod(home.path().c_str(), 0755); }

    // Sets `file` through Zelto's own setter in a process that then exits.
    static QString setFromAnotherProcess(const Environment& env, const QString& file, bool keep) {
        QProcess setter;
        QProcessEnvironment processEnv;
        for (const auto& [name, value] : env)
            processEnv.insert(QString::fromStdString(name), QString::fromStdString(value));
        processEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        setter.setProcessEnvironment(processEnv);
        setter.start(QStringLiteral(ZELTO_SET_WALLPAPER),
                     keep ? QStringList{file, QStringLiteral("keep")} : QStringList{file});
        if (!setter.waitForFinished(15000)) {
            setter.kill();
            setter.waitForFinished();
            return QStringLiteral("the setter did not finish");
        }
        if (setter.exitStatus() != QProcess::NormalExit || setter.exitCode() != 0)
            return QStringLiteral("the setter failed: ") + QString::fromUtf8(setter.readAllStandardError());
        return {};
    }

private slots:
    void initTestCase() {
        for (const char* tool : {"sway", "swaybg", "swaymsg", "grim"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        // No background of sway's own: sway stacks an older layer surface over a newer one.
        const QString problem = sway_.start();
        if (problem.startsWith(QLatin1String("sway cannot run here"))) QSKIP(qPrintable(problem));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void cleanup() {
        // Zelto's swaybgs outlive their setter by design; each test stops them.
        for (const Swaybg& bg : swaybgs())
            if (std::none_of(others_.cbegin(), others_.cend(), [&](QProcess* p) { return p->processId() == bg.pid; }))
                ::kill(pid_t(bg.pid), SIGTERM);
        for (QProcess* process : std::as_const(others_)) {
            process->kill();
            process->waitForFinished(2000);
            delete process;
        }
        others_.clear();
    }

    void cleanupTestCase() { sway_.stop(); }

    // The normal route stretches; the bitmap route fills. The setting
    // process exits first: the picture stays.
    void setsThePictureAndOutlivesTheProgram_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QString>("mode");
        QTest::newRow("jpeg, stretched") << "a.jpg" << false << "stretch";
        QTest::newRow("bitmap route, filled") << "a.bmp" << true << "fill";
    }
    void setsThePictureAndOutlivesTheProgram() {
        QFETCH(QString, name);
        QFETCH(bool, keep);
        QFETCH(QString, mode);
        TempHome home;
        openUp(home);
        const QString file = picture(str(home.path()), name);
        const QString failed = setFromAnotherProcess(unknownCompositor(home), file, keep);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QStringList staged = stagedCopies(home.cacheFolder());
        QCOMPARE(staged.size(), 1);
        const QString problem = waitUntilShown(file, staged.front(), mode, home.cacheFolder());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // A change replaces Zelto's earlier swaybg and leaves another user's alone.
    void changeReplacesOnlyItsOwnSwaybg() {
        if (::geteuid() != 0) QSKIP("needs another user's swaybg: run as root");
        TempHome home;
        openUp(home);
        QProcess* foreign = other(QStringLiteral("swaybg"), kForeignSwaybg);
        QVERIFY(foreign);
        const auto setter = makeWallpaperSetter(unknownCompositor(home), kRenderInThisProcess);
        const QString first = picture(str(home.path()), QStringLiteral("first.jpg"));
        Result result = setter->apply(first.toStdString(), WallpaperStyle::Stretch);
        QVERIFY2(result, result.reason().c_str());
        QStringList staged = stagedCopies(home.cacheFolder());
        QCOMPARE(staged.size(), 1);
        QString problem = waitUntilShown(first, staged.front(), QStringLiteral("stretch"), home.cacheFolder());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const qint64 firstPid = zeltos(home.cacheFolder()).front().pid;

        // A second setter, as after a restart of the program.
        const QString second = picture(str(home.path()), QStringLiteral("second.jpg"));
        result = makeWallpaperSetter(unknownCompositor(home), kRenderInThisProcess)
                     ->apply(second.toStdString(), WallpaperStyle::Stretch);
        QVERIFY2(result, result.reason().c_str());
        staged = stagedCopies(home.cacheFolder());
        QCOMPARE(staged.size(), 1);
        problem = waitUntilShown(second, staged.front(), QStringLiteral("stretch"), home.cacheFolder());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(!alive(firstPid));
        QTest::qWait(200);  // a SIGTERM sent during the change has landed by now
        QVERIFY(alive(foreign->processId()));
    }

    // The record of Zelto's last swaybg names a process id that now belongs
    // to another program: that program keeps running.
    void reusedProcessIdIsNeverStopped_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("not swaybg") << "sleep" << QStringList{QStringLiteral("30")};
        QTest::newRow("another user's swaybg started later") << "swaybg" << kForeignSwaybg;
    }
    void reusedProcessIdIsNeverStopped() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        if (::geteuid() != 0) QSKIP("needs another user's swaybg: run as root");
        TempHome home;
        openUp(home);
        QProcess* foreign = other(program, args);
        QVERIFY(foreign);
        // The start time of the process Zelto once started there, long before this one.
        std::filesystem::create_directories(home.cacheFolder());
        const QString display = QFileInfo(sway_.waylandSocket()).fileName();
        writeBytes(home.cacheFolder() / ("swaybg-" + display.toStdString() + ".pid"),
                   std::to_string(foreign->processId()) + " 1\n");
        const QString file = picture(str(home.path()), QStringLiteral("p.png"));
        const Result result = makeWallpaperSetter(unknownCompositor(home), kRenderInThisProcess)
                                  ->apply(file.toStdString(), WallpaperStyle::Stretch);
        QVERIFY2(result, result.reason().c_str());
        const QStringList staged = stagedCopies(home.cacheFolder());
        QCOMPARE(staged.size(), 1);
        const QString problem = waitUntilShown(file, staged.front(), QStringLiteral("stretch"), home.cacheFolder());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QTest::qWait(200);  // a SIGTERM sent during the change has landed by now
        QVERIFY(alive(foreign->processId()));
    }

    // A background the compositor's configuration started (swaybg with a
    // colour) would cover Zelto's: it gives way, and the picture shows.
    void backgroundOfTheSessionGivesWay() {
        TempHome home;
        QProcess* session = other(QStringLiteral("swaybg"), {QStringLiteral("-c"), QStringLiteral("#335533")}, true);
        QVERIFY(session);
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(50)) {
            const QImage screen = sway_.screenshot();
            if (!screen.isNull() &&
                near(screen.pixel(screen.width() / 2, screen.height() / 2), qRgb(0x33, 0x55, 0x33), 2))
                break;
        }
        const QString file = picture(str(home.path()), QStringLiteral("a.jpg"));
        // Zelto names the socket by its path, the session by its name: the same display.
        const Environment env = unknownCompositor(home);
        QMap<QString, QString> vars;
        for (const auto& [name, value] : env) vars.insert(QString::fromStdString(name), QString::fromStdString(value));
        const QString failed =
            setAsCompositorUser(QStringLiteral(ZELTO_SET_WALLPAPER), str(home.path()), vars, file, false);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QStringList staged = stagedCopies(home.cacheFolder());
        QCOMPARE(staged.size(), 1);
        const QString problem = waitUntilShown(file, staged.front(), QStringLiteral("stretch"), home.cacheFolder());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(session->waitForFinished(5000));
    }

    // A change that fails says why, and the picture shown stays.
    void failureKeepsThePictureShown_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("reasonHolds");
        QTest::newRow("swaybg missing") << "path"
                                        << "swaybg is not installed";
        QTest::newRow("compositor gone") << "socket"
                                         << "swaybg stopped at once";
        // A link planted at swaybg's log is not written through.
        QTest::newRow("log a link") << "log"
                                    << "cannot write";
    }
    void failureKeepsThePictureShown() {
        QFETCH(QString, failure);
        QFETCH(QString, reasonHolds);
        TempHome home;
        openUp(home);
        const QString shown = picture(str(home.path()), QStringLiteral("shown.jpg"));
        QVERIFY(makeWallpaperSetter(unknownCompositor(home), kRenderInThisProcess)
                    ->apply(shown.toStdString(), WallpaperStyle::Stretch));
        const QStringList staged = stagedCopies(home.cacheFolder());
        QCOMPARE(staged.size(), 1);
        QString problem = waitUntilShown(shown, staged.front(), QStringLiteral("stretch"), home.cacheFolder());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        Environment env = unknownCompositor(home);
        const std::filesystem::path linkTarget = home.path() / "not-a-log";
        if (failure == QLatin1String("path")) {
            env["PATH"] = "/nonexistent";
        } else if (failure == QLatin1String("log")) {
            QString display = QFileInfo(QString::fromStdString(env["WAYLAND_DISPLAY"])).fileName();
            display.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
            const std::filesystem::path log = home.cacheFolder() / ("swaybg-" + display.toStdString() + ".log");
            writeBytes(linkTarget, "mine");
            std::filesystem::remove(log);
            std::filesystem::create_symlink(linkTarget, log);
        } else {
            env["WAYLAND_DISPLAY"] = (home.path() / "gone-0").string();
        }
        const QString next = picture(str(home.path()), QStringLiteral("next.jpg"));
        const Result result =
            makeWallpaperSetter(env, kRenderInThisProcess)->apply(next.toStdString(), WallpaperStyle::Stretch);
        QVERIFY(!result);
        const QString reason = QString::fromStdString(result.reason());
        QVERIFY2(reason.contains(reasonHolds), qPrintable(reason));
        QCOMPARE(stagedCopies(home.cacheFolder()), staged);
        if (failure == QLatin1String("log")) QCOMPARE(readBytes(linkTarget), std::string("mine"));
        problem = waitUntilShown(shown, staged.front(), QStringLiteral("stretch"), home.cacheFolder());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

QTEST_MAIN(LayerShellTest)
#include "test_layershell.moc"
