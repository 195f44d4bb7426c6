#include "platform/desktop/layershellbackend.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include "platform/desktop/externaltool.h"

namespace zelto {

namespace {

// swaybg fails within milliseconds when it cannot reach the compositor or
// read the picture; one still running after this draws it.
constexpr int kSettleMs = 400;

// A process as it was when Zelto started it: its id alone may be reused.
struct Started {
    qint64 pid = 0;
    QByteArray startTime;
};

// The start time (in clock ticks since boot) from /proc/PID/stat, or empty
// when no such process runs or it is not swaybg.
QByteArray swaybgStartTime(qint64 pid) {
    if (pid <= 0) return {};
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray line = stat.readAll();
    // "PID (comm) state ..." where comm may hold spaces and parentheses.
    const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
    if (open < 0 || close < open || line.mid(open + 1, close - open - 1) != "swaybg") return {};
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the comm: state is field 3, starttime field 22; a zombie draws nothing.
    if (fields.size() < 20 || fields[0] == "Z") return {};
    return fields[19];
}

Started readRecord(const QString& file) {
    QFile record(file);
    if (!record.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> parts = record.readAll().simplified().split(' ');
    if (parts.size() != 2) return {};
    bool ok = false;
    const qint64 pid = parts[0].toLongLong(&ok);
    return ok ? Started{pid, parts[1]} : Started{};
}

Expected<void, QString> writeRecord(const QString& file, const Started& started) {
    QSaveFile record(file);
    if (record.open(QIODevice::WriteOnly) &&
        record.write(QByteArray::number(started.pid) + ' ' + started.startTime + '\n') > 0 && record.commit())
        return {};
    return unexpected(QStringLiteral("cannot write %1: %2").arg(file, record.errorString()));
}

// The last line swaybg wrote before it gave up.
QString lastLine(const QString& log) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    return QString::fromUtf8(lines.back()).trimmed();
}

// The Wayland socket an environment names, as an absolute path; empty when it names none.
QString waylandSocket(const QString& display, const QString& runtimeDir) {
    if (display.isEmpty()) return {};
    const QString path = display.startsWith(u'/') ? display : runtimeDir + u'/' + display;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// The swaybg processes of this user, other than `keep`, whose environment
// names `socket`. Other users' processes and other displays' are never listed.
QList<qint64> otherSwaybgs(const QString& socket, qint64 keep) {
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid <= 0 || pid == keep) continue;
        struct stat owner {};
        if (::stat(QFile::encodeName(QStringLiteral("/proc/") + entry).constData(), &owner) != 0 ||
            owner.st_uid != ::getuid() || swaybgStartTime(pid).isEmpty())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly)) continue;
        QString display, runtimeDir;
        for (const QByteArray& variable : environ.readAll().split('\0')) {
            if (variable.startsWith("WAYLAND_DISPLAY=")) display = QFile::decodeName(variable.mid(16));
            if (variable.startsWith("XDG_RUNTIME_DIR=")) runtimeDir = QFile::decodeName(variable.mid(16));
        }
        if (!display.isEmpty() && waylandSocket(display, runtimeDir) == socket) found << pid;
    }
    return found;
}

}  // namespace

Expected<void, QString> LayerShellBackend::set(const QString& file, WallpaperStyle style) {
    const QProcessEnvironment processEnv = processEnvironment(env_);
    const QString swaybg = findOnPath(env_, QStringLiteral("swaybg"));
    if (swaybg.isEmpty()) {
        return unexpected(QStringLiteral("swaybg is not installed"));
    }

    // One record per compositor, named after its socket.
    QString display = QFileInfo(QString::fromStdString(environmentValue(env_, "WAYLAND_DISPLAY"))).fileName();
    display.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    const QDir folder(QString::fromStdString(stagingFolder().string()));
    const QString recordFile = folder.filePath(QStringLiteral("swaybg-%1.pid").arg(display));
    const QString logFile = folder.filePath(QStringLiteral("swaybg-%1.log").arg(display));
    const Started previous = readRecord(recordFile);

    QProcess process;
    process.setProgram(swaybg);
    process.setArguments({QStringLiteral("--output"), QStringLiteral("*"), QStringLiteral("--image"), file,
                          QStringLiteral("--mode"), stretchOrFill(style)});
    process.setProcessEnvironment(processEnv);
    // It outlives Zelto: it must hold no folder busy and write no terminal.
    process.setWorkingDirectory(QStringLiteral("/"));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    // Made here, never through a link planted at its name: what swaybg says
    // must not land in a file the link points at.
    const int log = ::open(QFile::encodeName(logFile).constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (log < 0) {
        return unexpected(QStringLiteral("cannot write %1: %2")
                              .arg(logFile, QString::fromStdString(std::generic_category().message(errno))));
    }
    ::close(log);
    process.setStandardErrorFile(logFile);
    Started started;
    if (!process.startDetached(&started.pid)) {
        return unexpected(QStringLiteral("swaybg: %1").arg(process.errorString()));
    }
    for (QDeadlineTimer settle(kSettleMs); !settle.hasExpired(); QThread::msleep(20)) {
        if (swaybgStartTime(started.pid).isEmpty()) {
            const QString why = lastLine(logFile);
            return unexpected(QStringLiteral("swaybg stopped at once: %1")
                                  .arg(why.isEmpty() ? QStringLiteral("it gave no reason") : why));
        }
    }
    started.startTime = swaybgStartTime(started.pid);
    if (started.startTime.isEmpty()) {
        return unexpected(QStringLiteral("swaybg stopped at once: %1").arg(lastLine(logFile)));
    }
    // The new one draws over the old one, so the desktop never shows bare.
    if (Expected<void, QString> recorded = writeRecord(recordFile, started); !recorded) {
        ::kill(pid_t(started.pid), SIGTERM);
        return recorded;
    }
    if (previous.pid != started.pid && !previous.startTime.isEmpty() &&
        swaybgStartTime(previous.pid) == previous.startTime)
        ::kill(pid_t(previous.pid), SIGTERM);
    // A compositor may stack an older background surface over a newer one:
    // the user's other backgrounds on this display (a swaybg from the
    // compositor's configuration) give way to Zelto's.
    const QString socket = waylandSocket(QString::fromStdString(environmentValue(env_, "WAYLAND_DISPLAY")),
                                         QString::fromStdString(environmentValue(env_, "XDG_RUNTIME_DIR")));
    for (const qint64 other : otherSwaybgs(socket, started.pid))
        if (::kill(pid_t(other), SIGTERM) != 0 && errno != ESRCH) {
            return unexpected(
                QStringLiteral("another background (swaybg, process %1) covers the picture and cannot be ended: %2")
                    .arg(other)
                    .arg(QString::fromStdString(std::generic_category().message(errno))));
        }
    return {};
}

}  // namespace zelto
