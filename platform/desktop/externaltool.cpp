/*
 * Runs command-line tools under a given environment and waits for them, blocking the calling
 * thread. Each failure in runTool returns early with ok still false and the reason in error.
 */
#include "platform/desktop/externaltool.h"

#include <QProcess>
#include <QStandardPaths>

namespace zelto {

QProcessEnvironment processEnvironment(const Environment& env) {
    QProcessEnvironment processEnv;
    for (const auto& [name, value] : env)
        processEnv.insert(QString::fromStdString(name), QString::fromStdString(value));
    return processEnv;
}

QString findOnPath(const Environment& env, const QString& program) {
    const QString path = QString::fromStdString(environmentValue(env, "PATH"));
    // Empty PATH entries, which a shell takes as the current folder, are dropped.
    return QStandardPaths::findExecutable(program, path.split(QLatin1Char(':'), Qt::SkipEmptyParts));
}

QString stretchOrFill(WallpaperStyle style) {
    return style == WallpaperStyle::Stretch ? QStringLiteral("stretch") : QStringLiteral("fill");
}

ToolResult runTool(const Environment& env, const QString& program, const QStringList& args, int timeoutMs) {
    ToolResult result;
    const QProcessEnvironment processEnv = processEnvironment(env);
    const QString executable = findOnPath(env, program);
    if (executable.isEmpty()) {
        result.error = QStringLiteral("%1 is not installed").arg(program);
        return result;
    }

    QProcess process;
    process.setProcessEnvironment(processEnv);
    // A tool that reads its input meets the end at once instead of waiting for it.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(executable, args);
    // The time limit applies to starting and to finishing separately, so with 5000 ms a call can
    // take about 10 seconds, plus the second allowed after a kill.
    if (!process.waitForStarted(timeoutMs)) {
        result.error = QStringLiteral("%1: %2").arg(program, process.errorString());
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Lets the killed process be collected before the QProcess is destroyed.
        process.waitForFinished(1000);
        result.error = QStringLiteral("%1 did not answer within %2 ms").arg(program).arg(timeoutMs);
        return result;
    }
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    // A crash is tested separately, since the exit code means something only after a normal exit.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString message = QString::fromUtf8(process.readAllStandardError()).trimmed();
        // The message goes in last, so a "%1" in the tool's own words is not replaced.
        result.error = QStringLiteral("%1 failed (exit %2): %3").arg(program).arg(process.exitCode()).arg(message);
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace zelto
