// One wallpaper change by each desktop backend against its real component, in
// one table: the X11 root on Xvfb, GSettings on dconf (GNOME), xfconfd
// (XFCE), sway headless when it can run here. The time from apply() to its
// return, median of several runs, and the processes one change starts,
// counted by stand-ins on PATH that log and hand over to the real tools (in
// runs of their own, so that they add nothing to the times). Starts its own
// Xvfb and D-Bus session when none is set.
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop/detector.h"
#include "support/temphome.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void xfconf(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("xfconf-query"),
                  QStringList{QStringLiteral("-c"), QStringLiteral("xfce4-desktop")} + args);
    process.waitForFinished(10000);
}

// The tools a backend may start; each stand-in notes its name, then runs the real one.
const char* const kTools[] = {"xfconf-query", "gsettings", "dconf", "swaymsg", "pcmanfm", "feh"};

QString makeStandIns(const QString& folder, const QString& log) {
    QDir().mkpath(folder);
    for (const char* tool : kTools) {
        const QString real = QStandardPaths::findExecutable(QString::fromLatin1(tool));
        if (real.isEmpty()) continue;
        QFile script(QDir(folder).filePath(QString::fromLatin1(tool)));
        if (!script.open(QIODevice::WriteOnly)) continue;
        script.write(QStringLiteral("#!/bin/sh\necho %1 >> '%2'\nexec '%3' \"$@\"\n")
                         .arg(QString::fromLatin1(tool), log, real)
                         .toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    return folder;
}

struct Row {
    const char* name;
    const char* desktop;  // XDG_CURRENT_DESKTOP; empty for the bare X11 root
    std::function<void()> prepare;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        // dconf-service takes the bus's environment: its database goes to a folder of the bench's.
        char config[] = "/tmp/zelto-bench-backends-XXXXXX";
        if (!::mkdtemp(config)) return 1;
        ::setenv("XDG_CONFIG_HOME", config, 1);
        const std::string session = WITH_SESSION;
        ::execl(session.c_str(), session.c_str(), "xvfb-dbus", argv[0], static_cast<char*>(nullptr));
        std::perror("with-session");
        return 1;
    }
    QGuiApplication app(argc, argv);
    zelto::test::TempHome home;
    const QString log = QString::fromStdString((home.path() / "started.log").string());
    const QString standIns = makeStandIns(QString::fromStdString((home.path() / "bin").string()), log);
    const QString picture = QString::fromStdString((home.path() / "picture-1920x1080.jpg").string());
    QImage image(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / 1920, y * 255 / 1080, (x ^ y) & 255));
    if (!image.save(picture, "JPEG", 90)) return 1;

    const std::vector<Row> rows = {
        {"X11 root (Xvfb)", "", {}},
        {"GSettings on dconf (GNOME)", "GNOME", {}},
        {"xfconfd (XFCE)", "XFCE",
         [] {
             // A desktop with one monitor and one workspace, as xfdesktop leaves it.
             xfconf({QStringLiteral("-n"), QStringLiteral("-p"),
                     QStringLiteral("/backdrop/screen0/monitorscreen/workspace0/last-image"), QStringLiteral("-t"),
                     QStringLiteral("string"), QStringLiteral("-s"), QStringLiteral("/none")});
             xfconf({QStringLiteral("-n"), QStringLiteral("-p"),
                     QStringLiteral("/backdrop/screen0/monitorscreen/workspace0/image-style"), QStringLiteral("-t"),
                     QStringLiteral("int"), QStringLiteral("-s"), QStringLiteral("0")});
         }},
    };
    constexpr int kRuns = 7;
    std::printf("One wallpaper change (a 1920 x 1080 JPEG, stretched), median of %d runs\n", kRuns);
    std::printf("  %-28s %10s %18s\n", "backend", "ms", "processes started");
    for (const Row& row : rows) {
        if (row.prepare) row.prepare();
        zelto::Environment env = home.environment();
        env["XDG_CURRENT_DESKTOP"] = row.desktop;
        std::vector<double> ms;
        for (int i = 0; i < kRuns; ++i) {
            const auto setter = zelto::makeWallpaperSetter(env, zelto::kRenderInThisProcess);
            QElapsedTimer clock;
            clock.start();
            const zelto::Result result = setter->apply(picture.toStdString(), zelto::WallpaperStyle::Stretch);
            ms.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (!result) {
                std::fprintf(stderr, "%s failed: %s\n", row.name, result.reason().c_str());
                return 1;
            }
        }
        // Once more with the stand-ins first on PATH, to count what it starts.
        QFile::remove(log);
        zelto::Environment counted = env;
        counted["PATH"] = standIns.toStdString() + ":" + env["PATH"];
        if (!zelto::makeWallpaperSetter(counted, zelto::kRenderInThisProcess)
                 ->apply(picture.toStdString(), zelto::WallpaperStyle::Stretch))
            return 1;
        QFile started(log);
        QStringList names;
        if (started.open(QIODevice::ReadOnly))
            names = QString::fromUtf8(started.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        std::printf(
            "  %-28s %10.2f %6lld %s\n", row.name, median(ms), static_cast<long long>(names.size()),
            names.isEmpty() ? "" : qPrintable(QLatin1Char('(') + names.join(QStringLiteral(", ")) + QLatin1Char(')')));
    }
    std::printf("  %-28s %10s\n", "sway (swaybg)", "not here: sway runs only as another user (test_wallpaper_sway)");
    return 0;
}
