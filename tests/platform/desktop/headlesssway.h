#pragma once

// A headless sway of a test's own, as a real layer-shell compositor: started
// as nobody when the test is root (sway refuses root), captured with grim.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <iterator>

#include "support/rootwindow.h"

namespace zelto::test {

class HeadlessSway {
public:
    static constexpr uid_t kNobody = 65534;

    HeadlessSway() = default;
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;
    ~HeadlessSway() { stop(); }

    // Empty once sway answers and grim captures its output; else why not.
    // `config` is sway's whole configuration.
    QString start(const QByteArray& config = "xwayland disable\n") {
        if (!session_.isValid()) return QStringLiteral("no temporary folder");
        const bool root = ::geteuid() == 0;
        ::chmod(qPrintable(session_.path()), 0755);
        runDir_ = session_.filePath(QStringLiteral("run"));
        socket_ = runDir_ + QStringLiteral("/ipc.sock");
        if (!QDir().mkdir(runDir_)) return QStringLiteral("cannot make ") + runDir_;
        if (root && ::chown(qPrintable(runDir_), kNobody, kNobody) != 0) return QStringLiteral("chown failed");
        ::chmod(qPrintable(runDir_), 0700);
        const QString configFile = session_.filePath(QStringLiteral("config"));
        QFile file(configFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(config) < 0)
            return QStringLiteral("cannot write ") + configFile;
        file.close();

        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("HOME"), runDir_);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runDir_);
        env.insert(QStringLiteral("SWAYSOCK"), socket_);
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        sway_.setProcessEnvironment(env);
        sway_.setWorkingDirectory(runDir_);
        sway_.setStandardInputFile(QProcess::nullDevice());
        sway_.setStandardOutputFile(session_.filePath(QStringLiteral("sway.log")));
        sway_.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList swayArgs = {QStringLiteral("sway"), QStringLiteral("-c"), configFile};
        if (root)
            sway_.start(QStringLiteral("setpriv"),
                        QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                    QStringLiteral("--clear-groups")} +
                            swayArgs);
        else
            sway_.start(swayArgs.front(), swayArgs.mid(1));
        if (!sway_.waitForStarted(5000)) return QStringLiteral("sway did not start: ") + sway_.errorString();
        for (QDeadlineTimer deadline(15000); !answers(); QThread::msleep(50))
            if (sway_.state() == QProcess::NotRunning || deadline.hasExpired())
                return QStringLiteral("sway cannot run here: ") + log();
        const QStringList displays = QDir(runDir_)
                                         .entryList({QStringLiteral("wayland-*")}, QDir::System)
                                         .filter(QRegularExpression(QStringLiteral("^wayland-\\d+$")));
        if (displays.size() != 1) return QStringLiteral("sway made %1 sockets").arg(displays.size());
        display_ = displays.front();
        if (screenshot().isNull()) return QStringLiteral("grim cannot capture sway's output");
        return {};
    }

    // Stops sway and whatever still runs on its sockets (swaybg leaves with
    // its compositor; one that lingers is stopped).
    void stop() {
        if (sway_.state() == QProcess::NotRunning) return;
        sway_.terminate();
        if (!sway_.waitForFinished(5000)) {
            sway_.kill();
            sway_.waitForFinished(2000);
        }
        QDeadlineTimer deadline(3000);
        while (!clients().isEmpty() && !deadline.hasExpired()) QThread::msleep(50);
        for (const qint64 pid : clients()) ::kill(pid_t(pid), SIGTERM);
    }

    // The absolute path of the Wayland socket, which a client of another uid can use.
    QString waylandSocket() const { return QDir(runDir_).filePath(display_); }
    QString ipcSocket() const { return socket_; }

    QImage screenshot() const {
        QProcess grim;
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runDir_);
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), display_);
        grim.setProcessEnvironment(env);
        grim.start(QStringLiteral("grim"), {QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-")});
        if (!grim.waitForFinished(5000)) return {};
        return QImage::fromData(grim.readAllStandardOutput(), "PPM").convertToFormat(QImage::Format_RGB32);
    }

    // Processes whose environment names this compositor's sockets.
    QList<qint64> clients() const {
        QList<qint64> found;
        const QByteArray ipc = "SWAYSOCK=" + socket_.toUtf8(), wayland = "WAYLAND_DISPLAY=" + waylandSocket().toUtf8();
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile env(QStringLiteral("/proc/%1/environ").arg(pid));
            // Only numbered entries: "self" would read as 0, which kill() takes for the whole group.
            bool number = false;
            const qint64 id = pid.toLongLong(&number);
            if (!number || id <= 0 || id == QCoreApplication::applicationPid() || !env.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> vars = env.readAll().split('\0');
            if (vars.contains(ipc) || vars.contains(wayland)) found << id;
        }
        return found;
    }

    QString log() const {
        QFile file(session_.filePath(QStringLiteral("sway.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(600)) : QString();
    }

private:
    bool answers() const {
        QProcess msg;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SWAYSOCK"), socket_);
        msg.setProcessEnvironment(env);
        msg.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_outputs")});
        return msg.waitForFinished(5000) && msg.exitCode() == 0 && msg.readAllStandardOutput().contains("HEADLESS");
    }

    QTemporaryDir session_;
    QString runDir_, socket_, display_;
    QProcess sway_;
};

// Sets `file` through Zelto's setter program (`setter`) in a process of the
// compositor's user, as in a real session: Zelto's copies are the user's
// alone, so the swaybg the compositor starts must be that user's too. A test
// run as root hands `home` to that user first. Empty on success; else the
// setter's reason.
inline QString setAsCompositorUser(const QString& setter, const QString& home, const QMap<QString, QString>& env,
                                   const QString& file, bool keep, const QString& workingDirectory = {}) {
    const bool root = ::geteuid() == 0;
    if (root &&
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), home}) != 0)
        return QStringLiteral("cannot hand %1 over").arg(home);
    QProcess process;
    QProcessEnvironment processEnv;
    for (auto it = env.cbegin(); it != env.cend(); ++it) processEnv.insert(it.key(), it.value());
    processEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    processEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    process.setProcessEnvironment(processEnv);
    process.setWorkingDirectory(workingDirectory.isEmpty() ? home : workingDirectory);
    QStringList args{file};
    if (keep) args << QStringLiteral("keep");
    if (root)
        process.start(QStandardPaths::findExecutable(QStringLiteral("setpriv")),
                      QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups"), setter} +
                          args);
    else
        process.start(setter, args);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(2000);
        return QStringLiteral("the setter did not finish");
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return {};
    const QString why = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return why.isEmpty() ? QStringLiteral("the setter failed") : why;
}

// What the output should show when swaybg lays `picture` out in `mode`.
inline QImage swaybgLayout(const QImage& picture, QSize screen, const QString& mode) {
    if (mode == QLatin1String("stretch")) return picture.scaled(screen, Qt::IgnoreAspectRatio);
    const QImage big = picture.scaled(screen, Qt::KeepAspectRatioByExpanding);
    return big.copy(QRect(QPoint((big.width() - screen.width()) / 2, (big.height() - screen.height()) / 2), screen));
}

// Empty when the screen shows `expected` wherever it is uniform (edges are
// left out: swaybg and Qt scale with different filters); else where it differs.
inline QString screenDifference(const QImage& screen, const QImage& expected) {
    if (screen.size() != expected.size())
        return QStringLiteral("screen is %1x%2").arg(screen.width()).arg(screen.height());
    constexpr int kCols = 32, kRows = 18, kMargin = 8;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            const int x = (2 * c + 1) * screen.width() / (2 * kCols), y = (2 * r + 1) * screen.height() / (2 * kRows);
            const QRgb want = expected.pixel(x, y);
            bool uniform = true;
            for (const QPoint d : {QPoint(-kMargin, 0), QPoint(kMargin, 0), QPoint(0, -kMargin), QPoint(0, kMargin)})
                uniform = uniform && near(expected.pixel(QPoint(x, y) + d), want, 8);
            if (uniform && !near(screen.pixel(x, y), want))
                return QStringLiteral("at (%1,%2) the screen shows %3, the picture %4")
                    .arg(x)
                    .arg(y)
                    .arg(describe(screen.pixel(x, y)), describe(want));
        }
    return {};
}

// Empty once `running()` lists exactly one swaybg whose arguments hold
// `want` in that order and the output shows `source` laid out in `mode`;
// else, after 10 seconds, what is wrong.
inline QString waitUntilDrawn(const HeadlessSway& sway, const std::function<QList<QStringList>()>& running,
                              const QStringList& want, const QString& source, const QString& mode) {
    const QImage picture(source);
    if (picture.isNull()) return QStringLiteral("cannot read ") + source;
    QString problem;
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(50)) {
        const QList<QStringList> bgs = running();
        if (bgs.size() != 1 || !bgs.front().join(u'\n').contains(want.join(u'\n'))) {
            QStringList seen;
            for (const QStringList& args : bgs) seen << args.join(u' ');
            problem = QStringLiteral("swaybg runs as [%1]").arg(seen.join(QStringLiteral("], [")));
            continue;
        }
        const QImage screen = sway.screenshot();
        if (screen.isNull()) {
            problem = QStringLiteral("grim took no picture");
            continue;
        }
        problem = screenDifference(screen, swaybgLayout(picture, screen.size(), mode));
        if (problem.isEmpty()) return {};
    }
    return problem;
}

// Pictures whose band colour differs from the one made before, so a screen
// still showing an earlier picture never passes for the next one.
class BandPictures {
public:
    explicit BandPictures(QSize size) : size_(size) {}
    // The picture saved as `name` in `folder`; empty when it cannot be saved.
    QString make(const QString& folder, const QString& name) {
        static const QColor kBands[] = {Qt::magenta, Qt::cyan, Qt::white, QColor(255, 128, 0), Qt::black};
        const QString file = QDir(folder).filePath(name);
        const bool saved = quarters(size_, kBands[made_++ % std::size(kBands)]).save(file);
        return saved ? file : QString();
    }

private:
    QSize size_;
    int made_ = 0;
};

}  // namespace zelto::test
