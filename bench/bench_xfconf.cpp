// One wallpaper change on XFCE against a real xfconfd, on a desktop of two
// monitors with four workspaces each: Zelto's backend, which talks to
// xfconfd over D-Bus in its own process and reads the values back, beside
// the same change made with one `xfconf-query` run per step (list the
// channel, then style and picture of each of the 8 places: 17 runs).
// Median of several runs each. Starts its own D-Bus session when none is set.
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/desktop/detector.h"
#include "support/temphome.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool xfconf(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("xfconf-query"),
                  QStringList{QStringLiteral("-c"), QStringLiteral("xfce4-desktop")} + args);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

QStringList imageProperties() {
    QStringList properties;
    for (const char* monitor : {"monitorDP-1", "monitorHDMI-1"})
        for (int workspace = 0; workspace < 4; ++workspace)
            properties << QStringLiteral("/backdrop/screen0/%1/workspace%2/last-image")
                              .arg(QLatin1String(monitor))
                              .arg(workspace);
    return properties;
}

bool setWithTool(const QString& file) {
    if (!xfconf({QStringLiteral("-l")})) return false;
    for (QString property : imageProperties()) {
        const QString image = property;
        property.replace(QStringLiteral("last-image"), QStringLiteral("image-style"));
        if (!xfconf({QStringLiteral("-n"), QStringLiteral("-p"), property, QStringLiteral("-t"), QStringLiteral("int"),
                     QStringLiteral("-s"), QStringLiteral("3")}) ||
            !xfconf({QStringLiteral("-n"), QStringLiteral("-p"), image, QStringLiteral("-t"), QStringLiteral("string"),
                     QStringLiteral("-s"), file}))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        // xfconfd writes its channel files under the bus's XDG_CONFIG_HOME: one of the bench's, never the user's.
        char config[] = "/tmp/zelto-bench-xfconf-XXXXXX";
        if (!::mkdtemp(config)) return 1;
        ::setenv("XDG_CONFIG_HOME", config, 1);
        const std::string session =
            (std::filesystem::path(__FILE__).parent_path().parent_path() / "tools/with-session").string();
        ::execl(session.c_str(), session.c_str(), "dbus", argv[0], static_cast<char*>(nullptr));
        std::perror("with-session");
        return 1;
    }
    QCoreApplication app(argc, argv);
    zelto::test::TempHome home;
    // The desktop as xfdesktop leaves it: every place has a picture already.
    if (!setWithTool(QStringLiteral("/usr/share/pixmaps/none.png"))) {
        std::fprintf(stderr, "xfconf-query failed\n");
        return 1;
    }
    std::vector<double> ours, tool;
    constexpr int kRuns = 9;
    zelto::Environment env = zelto::currentEnvironment();
    env["XDG_CURRENT_DESKTOP"] = "XFCE";
    env.erase("DISPLAY");
    const auto setter = zelto::makeWallpaperSetter(env, zelto::kRenderInThisProcess);
    for (int i = 0; i < kRuns; ++i) {
        const auto file = home.path() / ("picture-" + std::to_string(i) + ".png");
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        if (!image.save(QString::fromStdString(file.string()))) return 1;

        QElapsedTimer clock;
        clock.start();
        if (const zelto::Result result = setter->apply(file, zelto::WallpaperStyle::Stretch); !result) {
            std::fprintf(stderr, "Zelto's XFCE backend failed: %s\n", result.reason().c_str());
            return 1;
        }
        ours.push_back(double(clock.nsecsElapsed()) / 1e6);

        clock.restart();
        if (!setWithTool(QString::fromStdString(file.string()))) {
            std::fprintf(stderr, "xfconf-query failed\n");
            return 1;
        }
        tool.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("One XFCE wallpaper change through xfconfd (8 monitor/workspace places), median of %d runs\n", kRuns);
    std::printf("  Zelto, D-Bus in-process, read back   %8.2f ms\n", median(ours));
    std::printf("  17 xfconf-query runs (before)        %8.2f ms\n", median(tool));
    return 0;
}
