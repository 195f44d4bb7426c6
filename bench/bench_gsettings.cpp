// One wallpaper change on GNOME against real GSettings and dconf: Zelto's
// backend, which writes through GIO in its own process, beside the same
// change made the way a tool-driven setter makes it (one `gsettings` run per
// step: list the keys, set the style and both pictures, read one back).
// Median of several runs each. Starts its own D-Bus session when none is set.
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QUrl>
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

bool gsettings(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("gsettings"), args);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        // dconf-service takes the bus's environment: its database goes to a folder of the bench's, never the user's.
        char config[] = "/tmp/zelto-bench-gsettings-XXXXXX";
        if (!::mkdtemp(config)) return 1;
        ::setenv("XDG_CONFIG_HOME", config, 1);
        const std::string session = WITH_SESSION;
        ::execl(session.c_str(), session.c_str(), "dbus", argv[0], static_cast<char*>(nullptr));
        std::perror("with-session");
        return 1;
    }
    QCoreApplication app(argc, argv);
    zelto::test::TempHome home;
    const QString schema = QStringLiteral("org.gnome.desktop.background");
    std::vector<double> ours, tool;
    constexpr int kRuns = 9;
    for (int i = 0; i < kRuns; ++i) {
        const auto file = home.path() / ("picture-" + std::to_string(i) + ".png");
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        if (!image.save(QString::fromStdString(file.string()))) return 1;
        zelto::Environment env = zelto::currentEnvironment();
        env["XDG_CURRENT_DESKTOP"] = "GNOME";
        const auto setter = zelto::makeWallpaperSetter(env, zelto::kRenderInThisProcess);

        QElapsedTimer clock;
        clock.start();
        if (const zelto::Result result = setter->apply(file, zelto::WallpaperStyle::Stretch); !result) {
            std::fprintf(stderr, "Zelto's GSettings backend failed: %s\n", result.reason().c_str());
            return 1;
        }
        ours.push_back(double(clock.nsecsElapsed()) / 1e6);

        const QString uri =
            QStringLiteral("'%1'").arg(QUrl::fromLocalFile(QString::fromStdString(file.string())).toString());
        clock.restart();
        const bool ok = gsettings({QStringLiteral("list-keys"), schema}) &&
                        gsettings({QStringLiteral("set"), schema, QStringLiteral("picture-options"),
                                   QStringLiteral("'stretched'")}) &&
                        gsettings({QStringLiteral("set"), schema, QStringLiteral("picture-uri"), uri}) &&
                        gsettings({QStringLiteral("set"), schema, QStringLiteral("picture-uri-dark"), uri}) &&
                        gsettings({QStringLiteral("get"), schema, QStringLiteral("picture-uri")});
        if (!ok) {
            std::fprintf(stderr, "gsettings failed\n");
            return 1;
        }
        tool.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("One GNOME wallpaper change through dconf, median of %d runs\n", kRuns);
    std::printf("  Zelto, GIO in-process          %8.2f ms\n", median(ours));
    std::printf("  five gsettings runs (before)   %8.2f ms\n", median(tool));
    return 0;
}
