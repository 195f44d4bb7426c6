// The X11 root route on a 1920 x 1080 screen, side by side with the setters
// people use there: `feh --bg-scale`, `hsetroot -fill` and `xwallpaper
// --stretch`, each a process of its own on the same file, wall time and peak
// resident memory, median of several runs. Zelto runs as a process too (this
// program again, setting the picture and exiting); its in-process time, what
// a daily change costs the running program, is printed beside.
// Starts its own Xvfb when no DISPLAY is set.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop/rootpixels.h"
#include "platform/desktop/x11rootbackend.h"
#include "support/temphome.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A photo-like picture: smooth gradients with fine detail, so that the file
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

struct Run {
    double ms = 0;
    double cpuMs = 0;  // user and system: what the wall time is on an idle machine
    double peakMiB = 0;
    bool ok = false;
};

// One process from start to exit: wall time and its peak resident set.
Run runProcess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return {};
    const auto ms = [](timeval t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return {double(clock.nsecsElapsed()) / 1e6, ms(usage.ru_utime) + ms(usage.ru_stime),
            double(usage.ru_maxrss) / 1024.0, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

int setOnce(int argc, char* argv[], const char* file) {
    // Qt only decodes here: no window, so no platform plugin of the display's.
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    std::vector<char*> args{argv[0], platformOption, offscreen, nullptr};
    int count = 3;
    (void)argc;
    QGuiApplication app(count, args.data());
    zelto::X11RootBackend zelto(std::getenv("DISPLAY"));
    const zelto::Result result = zelto.apply(file, zelto::WallpaperStyle::Stretch);
    if (!result) std::fprintf(stderr, "Zelto's setter failed: %s\n", result.reason().c_str());
    return result ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && std::strcmp(argv[1], "--set") == 0) return setOnce(argc, argv, argv[2]);
    if (!std::getenv("DISPLAY")) {
        const std::string session =
            (std::filesystem::path(__FILE__).parent_path().parent_path() / "tools/with-session").string();
        ::execl(session.c_str(), session.c_str(), "xvfb", argv[0], static_cast<char*>(nullptr));
        std::perror("with-session");
        return 1;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    zelto::test::TempHome home;

    struct Picture {
        const char* name;
        QSize size;
        const char* format;
    };
    const Picture pictures[] = {{"photo-6000x4000.jpg", {6000, 4000}, "JPEG"},
                                {"photo-1920x1080.jpg", {1920, 1080}, "JPEG"},
                                {"photo-4000x3000.png", {4000, 3000}, "PNG"}};
    constexpr int kRuns = 5;
    std::printf("X11 root on a 1920 x 1080 Xvfb, median of %d runs: wall ms, CPU ms, peak RSS MiB\n", kRuns);
    for (const Picture& p : pictures) {
        const std::string file = (home.path() / p.name).string();
        if (!photo(p.size).save(QString::fromStdString(file), p.format, 90)) return 1;
        struct Setter {
            const char* name;
            std::vector<std::string> argv;
            std::vector<double> ms, cpu, mib;
        };
        std::vector<Setter> setters = {
            {"Zelto (process)", {self, "--set", file}, {}, {}, {}},
            {"feh --bg-scale", {"feh", "--no-fehbg", "--bg-scale", file}, {}, {}, {}},
            {"hsetroot -fill", {"hsetroot", "-fill", file}, {}, {}, {}},
            {"xwallpaper --stretch", {"xwallpaper", "--stretch", file}, {}, {}, {}},
        };
        std::vector<double> inProcess, decodeOnly;
        zelto::X11RootBackend backend(std::getenv("DISPLAY"));
        for (int i = 0; i < kRuns; ++i) {
            for (Setter& s : setters) {
                const Run run = runProcess(s.argv);
                if (!run.ok) {
                    std::fprintf(stderr, "%s failed on %s\n", s.name, p.name);
                    return 1;
                }
                s.ms.push_back(run.ms);
                s.cpu.push_back(run.cpuMs);
                s.mib.push_back(run.peakMiB);
            }
            QElapsedTimer clock;
            clock.start();
            if (!backend.apply(file, zelto::WallpaperStyle::Stretch)) return 1;
            inProcess.push_back(double(clock.nsecsElapsed()) / 1e6);
            // The floor: the decode alone, at the size the setter asks for.
            clock.restart();
            QString reason;
            const std::vector<zelto::rootpixels::Area> screen{{0, 0, 1920, 1080}};
            if (zelto::rootpixels::decodeFor(QString::fromStdString(file), screen, zelto::WallpaperStyle::Stretch,
                                             reason)
                    .isNull())
                return 1;
            decodeOnly.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        std::printf("\n%s\n", p.name);
        double fastest = 1e300, fastestCpu = 1e300, leanest = 1e300;
        for (std::size_t i = 1; i < setters.size(); ++i) {
            fastest = std::min(fastest, median(setters[i].ms));
            fastestCpu = std::min(fastestCpu, median(setters[i].cpu));
            leanest = std::min(leanest, median(setters[i].mib));
        }
        for (const Setter& s : setters)
            std::printf("  %-22s %8.1f ms %8.1f ms %7.1f MiB\n", s.name, median(s.ms), median(s.cpu), median(s.mib));
        std::printf("  %-22s %8.1f ms\n", "Zelto (in-process)", median(inProcess));
        std::printf("  %-22s %8.1f ms\n", "Zelto's decode alone", median(decodeOnly));
        std::printf("  Zelto / best peer: wall %.2f (process) %.2f (in-process), CPU %.2f, peak RSS %.2f (aim: 0.50)\n",
                    median(setters[0].ms) / fastest, median(inProcess) / fastest, median(setters[0].cpu) / fastestCpu,
                    median(setters[0].mib) / leanest);
    }
    return 0;
}
