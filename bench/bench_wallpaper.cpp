// The X11 root route with a 24-megapixel JPEG on a 1920 x 1080 screen:
// Zelto's own setter against `feh --bg-scale` on the same file, median of
// several runs each. Starts its own Xvfb when no DISPLAY is set.
#include <unistd.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/desktop/x11rootbackend.h"
#include "support/temphome.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A photo-like picture: smooth gradients with fine detail, so that the JPEG
// is of a realistic size.
QImage photo(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 255 / size.width()) ^ (y & 15), (y * 255 / size.height()) ^ (x & 7), (x + y) & 255);
    }
    return image;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (!std::getenv("DISPLAY")) {
        const std::string session =
            (std::filesystem::path(__FILE__).parent_path().parent_path() / "tools/with-session").string();
        ::execl(session.c_str(), session.c_str(), "xvfb", argv[0], static_cast<char*>(nullptr));
        std::perror("with-session");
        return 1;
    }
    const std::string display = std::getenv("DISPLAY");
    // Qt only draws the picture here: no window, so no platform plugin of the display's.
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, {platformOption, offscreen});
    int count = int(args.size());
    args.push_back(nullptr);
    QGuiApplication app(count, args.data());
    zelto::test::TempHome home;
    const QString file = QString::fromStdString((home.path() / "photo.jpg").string());
    if (!photo(QSize(6000, 4000)).save(file, "JPEG", 90)) return 1;

    constexpr int kRuns = 7;
    zelto::X11RootBackend zelto(display);
    std::vector<double> ours, feh;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (const zelto::Result result = zelto.apply(file.toStdString(), zelto::WallpaperStyle::Stretch); !result) {
            std::fprintf(stderr, "Zelto's setter failed: %s\n", result.reason().c_str());
            return 1;
        }
        ours.push_back(double(clock.nsecsElapsed()) / 1e6);

        clock.restart();
        QProcess process;
        process.start(QStringLiteral("feh"), {QStringLiteral("--no-fehbg"), QStringLiteral("--bg-scale"), file});
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            std::fprintf(stderr, "feh failed: %s\n", process.readAllStandardError().constData());
            return 1;
        }
        feh.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("6000 x 4000 JPEG on a 1920 x 1080 root, median of %d runs\n", kRuns);
    std::printf("  Zelto's root setter  %8.1f ms\n", median(ours));
    std::printf("  feh --bg-scale       %8.1f ms\n", median(feh));
    std::printf("  ratio Zelto / feh    %8.2f (aim: at most 0.50)\n", median(ours) / median(feh));
    return 0;
}
