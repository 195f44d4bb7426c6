// The X11 root route on a 1920 x 1080 screen, side by side with the setters
// people use there: `feh --bg-scale`, `hsetroot -fill` and `xwallpaper
// --stretch`, each a process of its own on the same file, wall time and peak
// resident memory, median of several runs. Zelto runs as a process too (this
// program again, setting the picture and exiting). Beside them, what matters
// in the running program: the forced change (F5) through the real rotation
// and store, from the command until the new root pixmap is set, split into
// the store's writes and the root change, and that again into drawing the
// picture (decoding and scaling into memory) and the rest (the X connection,
// the canvas, the transfer and the properties); the decoder alone; and the
// memory the change adds, its peak minus the resident size before it.
// Beside the decoder, the library's own floor (libjpeg-turbo at the covering
// eighth, libpng's rows, giflib's frame) and the bound the change is held to
// over it. A setter that cannot read a format is shown as such. Starts its
// own Xvfb when no DISPLAY is set.
// `bench_wallpaper jpg` measures only the pictures whose names hold "jpg";
// `bench_wallpaper --cold [jpg]` starts each setter, forced change and floor
// 3 s after the last, as a daily change finds the machine: what the last one
// freed has gone back (under a hypervisor that takes free memory back, to the
// host), and memory new to a process costs more;
// `bench_wallpaper --changes FILE` only sets FILE on the root, each change
// 3 s after the last, and shows every run: a loop for the spread of cold changes;
// `bench_wallpaper --draw FILE` only draws FILE onto a screen in memory, again
// and again, beside the library's floor: a loop to profile.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/rotation/rotationrig.h"
#include "decoderfloor.h"
#include "platform/desktop/rootpixels.h"
#include "platform/desktop/x11rootbackend.h"
#include "platform/qt/qtdateservice.h"
#include "rotation/wallpaperapplier.h"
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
        // What the setters print would break into the figures' lines.
        if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0) {
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
        }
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

bool readAll(int fd, void* to, std::size_t bytes) {
    auto* p = static_cast<char*>(to);
    while (bytes > 0) {
        const ssize_t got = ::read(fd, p, bytes);
        if (got <= 0) return false;
        p += got, bytes -= std::size_t(got);
    }
    return true;
}

bool writeAll(int fd, const void* from, std::size_t bytes) {
    const auto* p = static_cast<const char*>(from);
    while (bytes > 0) {
        const ssize_t put = ::write(fd, p, bytes);
        if (put <= 0) return false;
        p += put, bytes -= std::size_t(put);
    }
    return true;
}

// Starts the setters' processes from a small process forked before this one
// grows. A fork from here would mark all of this process's pages
// copy-on-write, so that the next change here paid a fault for each page it
// wrote; a spawn would count this process's resident size in the child's peak.
class Launcher {
public:
    Launcher() {
        int requests[2], answers[2];
        if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(requests[1]);
            ::close(answers[0]);
            serve(requests[0], answers[1]);
            ::_exit(0);
        }
        ::close(requests[0]);
        ::close(answers[1]);
        requests_ = requests[1];
        answers_ = answers[0];
    }
    ~Launcher() {
        ::close(requests_);
        ::close(answers_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    Run run(const std::vector<std::string>& argv) const {
        std::string message;
        for (const std::string& a : argv) message.append(a).push_back('\0');
        const auto length = std::uint32_t(message.size());
        Run run;
        if (!writeAll(requests_, &length, sizeof length) || !writeAll(requests_, message.data(), message.size()) ||
            !readAll(answers_, &run, sizeof run))
            return {};
        return run;
    }

private:
    static void serve(int requests, int answers) {
        std::uint32_t length = 0;
        while (readAll(requests, &length, sizeof length)) {
            std::string message(length, '\0');
            if (!readAll(requests, message.data(), length)) return;
            std::vector<std::string> argv;
            for (std::size_t at = 0; at < message.size();) {
                const std::size_t end = message.find('\0', at);
                argv.push_back(message.substr(at, end - at));
                at = end + 1;
            }
            const Run run = runProcess(argv);
            if (!writeAll(answers, &run, sizeof run)) return;
        }
    }

    pid_t pid_ = -1;
    int requests_ = -1, answers_ = -1;
};

// This process's resident size, or its peak since resetPeak(), in MiB.
double statusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0;
}
// The heap's free memory handed back first, so that what the change takes
// counts even where an earlier one left the pages behind.
void resetPeak() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The real root setter behind the rotation, timing each change.
class TimedRootSetter : public zelto::WallpaperSetter {
public:
    zelto::Result apply(const std::filesystem::path& picture, zelto::WallpaperStyle style) override {
        QElapsedTimer clock;
        clock.start();
        zelto::Result result = backend_.apply(picture, style);
        lastMs = double(clock.nsecsElapsed()) / 1e6;
        return result;
    }
    double lastMs = 0;

private:
    zelto::X11RootBackend backend_{std::getenv("DISPLAY")};
};

using ForceRig = zelto::test::BasicRotationRig<zelto::QtDateService, zelto::NoStoreLock, TimedRootSetter>;

bool endsWith(const std::string& file, const char* suffix) {
    return file.size() >= std::strlen(suffix) &&
           file.compare(file.size() - std::strlen(suffix), std::string::npos, suffix) == 0;
}

// The floor for the file's kind (a JPEG's at the smallest covering eighth);
// none for BMP, which has no library of its own.
std::optional<double> libraryFloorMs(const std::string& file, zelto::bench::Cover cover) {
    if (endsWith(file, ".jpg")) return zelto::bench::jpegFloorMs(file, cover);
    if (endsWith(file, ".png")) return zelto::bench::pngFloorMs(file);
    if (endsWith(file, ".gif")) return zelto::bench::gifFloorMs(file);
    return std::nullopt;
}

// Sets `file` on the root `times` times, each change 3 s after the last when
// `rested`, with its memory handed back first as in the F5 runs; every
// change's time, or none when one failed. Qt only decodes here: no window, so
// no platform plugin of the display's.
std::optional<std::vector<double>> setOnRoot(char* program, const char* file, int times, bool rested) {
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    std::vector<char*> args{program, platformOption, offscreen, nullptr};
    int count = 3;
    QGuiApplication app(count, args.data());
    const char* display = std::getenv("DISPLAY");
    zelto::X11RootBackend zelto(display ? display : "");
    std::vector<double> changed;
    for (int i = 0; i < times; ++i) {
        if (rested) {
            ::sleep(3);
            resetPeak();
        }
        QElapsedTimer clock;
        clock.start();
        if (const zelto::Result result = zelto.apply(file, zelto::WallpaperStyle::Stretch); !result) {
            std::fprintf(stderr, "Zelto's setter failed: %s\n", result.reason().c_str());
            return std::nullopt;
        }
        changed.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (rested) {
            std::printf("%.1f ", changed.back());
            std::fflush(stdout);
        }
    }
    return changed;
}

// Drawing alone, no X and no peers, each run's memory handed back first as in the F5 runs.
int drawRepeatedly(const char* file) {
    constexpr int kDraws = 40;
    const QString name = QString::fromLocal8Bit(file);
    const std::string path(file);
    const std::vector<zelto::rootpixels::Area> screen{{0, 0, 1920, 1080}};
    std::vector<std::uint32_t> memory(std::size_t(1920) * 1080, 0);
    std::vector<double> drawn, floor, simd;
    for (int i = 0; i < kDraws; ++i) {
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        if (!zelto::rootpixels::draw(name, screen, zelto::WallpaperStyle::Stretch, {memory.data(), 1920, 1080, 1920}))
            return 1;
        drawn.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (const std::optional<double> ms = libraryFloorMs(path, {1920, 1080})) floor.push_back(*ms);
        if (endsWith(path, ".jpg"))
            if (const std::optional<double> ms =
                    zelto::bench::jpegFloorMs(path, {1920, 1080}, zelto::bench::JpegScales::Simd))
                simd.push_back(*ms);
    }
    std::printf("draw %.1f ms, library floor %.1f ms", median(drawn), floor.empty() ? 0.0 : median(floor));
    if (!simd.empty()) std::printf(", at libjpeg's SIMD scales %.1f ms", median(simd));
    std::printf(" (medians of %d)\n", kDraws);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && std::strcmp(argv[1], "--set") == 0) return setOnRoot(argv[0], argv[2], 1, false) ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "--draw") == 0) {
        QGuiApplication app(argc, argv);
        return drawRepeatedly(argv[2]);
    }
    if (!std::getenv("DISPLAY")) {
        const std::string session = WITH_SESSION;
        ::execl(session.c_str(), session.c_str(), "xvfb", argv[0], argc > 1 ? argv[1] : nullptr,
                argc > 2 ? argv[2] : nullptr, static_cast<char*>(nullptr));
        std::perror("with-session");
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--changes") == 0) {
        // The root change alone, each as a daily change finds the machine, every run shown.
        const std::optional<std::vector<double>> changed = setOnRoot(argv[0], argv[2], 16, true);
        if (!changed) return 1;
        std::printf("ms; median %.1f ms\n", median(*changed));
        return 0;
    }
    const Launcher launcher;
    // An application, as the program has: Qt's image plugins are found once, not at every change.
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    std::vector<char*> qtArgs{argv[0], platformOption, offscreen, nullptr};
    int qtCount = 3;
    const QGuiApplication app(qtCount, qtArgs.data());
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    zelto::test::TempHome home;

    // How a picture is made: Qt's writer, ImageMagick's plasma (photo-like
    // noise, as editors export it) with its options, or Qt's JPEG with the
    // Exif orientation a phone held upright writes.
    enum class Maker { Qt, Plasma, PhoneJpeg };
    struct Picture {
        const char* name;
        QSize size;
        const char* format;  // Qt's writer's format, or ImageMagick's options
        double aim;          // of the forced change's time over the fastest peer's
        Maker maker = Maker::Qt;
    };
    const Picture pictures[] = {
        {"photo-6000x4000.jpg", {6000, 4000}, "JPEG", 0.3},
        {"phone-4000x3000-exif6.jpg", {4000, 3000}, "JPEG", 0, Maker::PhoneJpeg},
        {"photo-1920x1080.jpg", {1920, 1080}, "JPEG", 0.5},
        {"photo-4000x3000.png", {4000, 3000}, "PNG", 0.8},
        {"plasma-4000x3000-16bit.png", {4000, 3000}, "", 0, Maker::Plasma},
        {"plasma-4000x3000-8bit.png", {4000, 3000}, "-depth 8", 0, Maker::Plasma},
        {"plasma-4000x3000-interlaced.png", {4000, 3000}, "-depth 8 -interlace PNG", 0, Maker::Plasma},
        {"photo-4000x3000.bmp", {4000, 3000}, "BMP", 0},
        {"plasma-4000x3000-rle8.bmp", {4000, 3000}, "-type palette -compress RLE", 0, Maker::Plasma},
        {"plasma-4000x3000-rgb565.bmp", {4000, 3000}, "-define bmp:subtype=RGB565", 0, Maker::Plasma},
        {"plasma-4000x3000-cmyk.jpg", {4000, 3000}, "-colorspace CMYK -quality 90", 0, Maker::Plasma},
        {"photo-2000x1500.gif", {2000, 1500}, "GIF", 0},
        {"plasma-6000x4000-progressive.jpg", {6000, 4000}, "-interlace JPEG -quality 90", 0, Maker::Plasma},
    };
    constexpr int kRuns = 5;
    const bool cold = argc > 1 && std::strcmp(argv[1], "--cold") == 0;
    const char* only = argc > 1 + int(cold) ? argv[1 + int(cold)] : "";
    std::printf("X11 root on a 1920 x 1080 Xvfb, median of %d runs: wall ms, CPU ms, peak RSS MiB%s\n", kRuns,
                cold ? "; each setter, forced change and floor 3 s after the last" : "");
    const auto rest = [cold] {
        if (cold) ::sleep(3);
    };
    for (const Picture& p : pictures) {
        if (std::strstr(p.name, only) == nullptr) continue;
        const std::string file = (home.path() / p.name).string();
        const QString name = QString::fromStdString(file);
        if (p.maker == Maker::Plasma) {
            QStringList args{QStringLiteral("-size"), QStringLiteral("%1x%2").arg(p.size.width()).arg(p.size.height()),
                             QStringLiteral("plasma:fractal")};
            args += QString::fromLatin1(p.format).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (QProcess::execute(QStringLiteral("convert"), args << name) != 0) {
                std::printf("\n%s: skipped, ImageMagick's convert could not make it\n", p.name);
                continue;
            }
        } else if (p.maker == Maker::PhoneJpeg) {
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            if (!photo(p.size).save(&buffer, "JPEG", 90)) return 1;
            // APP1 right after SOI: an IFD of one entry, Orientation (0x0112) = 6.
            static const char exif[] =
                "\xff\xe1\x00\x22"
                "Exif\0\0MM\x00\x2a\x00\x00\x00\x08\x00\x01"
                "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                "\x00\x00\x00\x00";
            jpeg.insert(2, QByteArray(exif, 36));
            QFile out(name);
            if (!out.open(QIODevice::WriteOnly) || out.write(jpeg) != jpeg.size()) return 1;
        } else if (std::strcmp(p.format, "GIF") == 0) {
            const QString png = name + QStringLiteral(".png");
            if (!photo(p.size).save(png, "PNG") || QProcess::execute(QStringLiteral("convert"), {png, name}) != 0) {
                std::printf("\n%s: skipped, ImageMagick's convert could not make it\n", p.name);
                continue;
            }
            QFile::remove(png);
        } else if (!photo(p.size).save(name, p.format, 90)) {
            return 1;
        }
        // On disk before timing, so that no run shares the machine with the writing back.
        ::sync();
        struct Setter {
            const char* name;
            std::vector<std::string> argv;
            std::vector<double> ms, cpu, mib;
            bool reads = true;
        };
        std::vector<Setter> setters = {
            {"Zelto (process)", {self, "--set", file}, {}, {}, {}},
            {"feh --bg-scale", {"feh", "--no-fehbg", "--bg-scale", file}, {}, {}, {}},
            {"hsetroot -fill", {"hsetroot", "-fill", file}, {}, {}, {}},
            {"xwallpaper --stretch", {"xwallpaper", "--stretch", file}, {}, {}, {}},
        };
        // The rotation's list holds the picture often enough for every forced change.
        ForceRig rig;
        rig.run(std::vector<std::string>(2 * kRuns + 2, file));
        std::vector<double> forced, change, store, drawOnly, decodeOnly, added, floor, simdFloor;
        // A phone's picture is stored on its side: the stored rows cover the screen turned.
        const zelto::bench::Cover cover = p.maker == Maker::PhoneJpeg ? zelto::bench::Cover{1080, 1920}
                                                                      : zelto::bench::Cover{1920, 1080};
        const std::vector<zelto::rootpixels::Area> screen{{0, 0, 1920, 1080}};
        std::vector<std::uint32_t> memory(std::size_t(1920) * 1080, 0);
        // The bitmap route keeps proportions; every other picture is stretched.
        const zelto::WallpaperStyle style = zelto::takesBitmapRoute(file) ? zelto::WallpaperStyle::Keep
                                                                          : zelto::WallpaperStyle::Stretch;
        for (int i = 0; i < kRuns; ++i) {
            for (Setter& s : setters) {
                if (!s.reads) continue;
                rest();
                const Run run = launcher.run(s.argv);
                if (!run.ok) {
                    if (&s == &setters[0] || i > 0) {
                        std::fprintf(stderr, "%s failed on %s\n", s.name, p.name);
                        return 1;
                    }
                    s.reads = false;  // this format is not one it reads
                    continue;
                }
                s.ms.push_back(run.ms);
                s.cpu.push_back(run.cpuMs);
                s.mib.push_back(run.peakMiB);
            }
            // F5 in the running program, and what it adds to its memory.
            rest();
            resetPeak();
            const double before = statusMiB("VmRSS:");
            QElapsedTimer clock;
            clock.start();
            // Until the desktop has the picture: the change itself runs on a thread of its own.
            rig.force();
            forced.push_back(double(clock.nsecsElapsed()) / 1e6);
            added.push_back(statusMiB("VmHWM:") - before);
            if (!rig.messages.shown.empty()) {
                std::fprintf(stderr, "the forced change failed on %s: %s\n", p.name,
                             rig.messages.shown.front().text.c_str());
                return 1;
            }
            change.push_back(rig.setter.lastMs);
            store.push_back(forced.back() - change.back());
            // The picture drawn into memory: decoding and scaling, no X.
            clock.restart();
            if (!zelto::rootpixels::draw(name, screen, style, {memory.data(), 1920, 1080, 1920})) return 1;
            drawOnly.push_back(double(clock.nsecsElapsed()) / 1e6);
            // The floor: the decode alone, at the size the setter asks for.
            clock.restart();
            if (!zelto::rootpixels::decodeFor(name, screen, style)) return 1;
            decodeOnly.push_back(double(clock.nsecsElapsed()) / 1e6);
            rest();
            if (const std::optional<double> ms = libraryFloorMs(file, cover)) floor.push_back(*ms);
            if (endsWith(file, ".jpg")) {
                rest();
                if (const std::optional<double> ms =
                        zelto::bench::jpegFloorMs(file, cover, zelto::bench::JpegScales::Simd))
                    simdFloor.push_back(*ms);
            }
        }
        std::printf("\n%s\n", p.name);
        double fastest = 1e300, fastestCpu = 1e300, leanest = 1e300;
        for (std::size_t i = 1; i < setters.size(); ++i) {
            if (!setters[i].reads) continue;
            fastest = std::min(fastest, median(setters[i].ms));
            fastestCpu = std::min(fastestCpu, median(setters[i].cpu));
            leanest = std::min(leanest, median(setters[i].mib));
        }
        for (const Setter& s : setters)
            if (s.reads)
                std::printf("  %-26s %8.1f ms %8.1f ms %7.1f MiB\n", s.name, median(s.ms), median(s.cpu),
                            median(s.mib));
            else
                std::printf("  %-26s cannot read this file\n", s.name);
        // Each run's root change less its drawing alone: an estimate, as two timings are subtracted.
        std::vector<double> rest;
        for (std::size_t i = 0; i < change.size(); ++i) rest.push_back(change[i] - drawOnly[i]);
        std::printf("  %-26s %8.1f ms  = store %.1f + root change %.1f (draw %.1f + X about %.1f)\n",
                    "Zelto F5 (in-process)", median(forced), median(store), median(change), median(drawOnly),
                    median(rest));
        std::printf("  %-26s %8.1f ms\n", "Zelto's decode alone", median(decodeOnly));
        if (!floor.empty()) {
            const double bound = 1.15 * median(floor) + 8;
            std::printf("  %-26s %8.1f ms; F5's bound 1.15 x floor + 8 = %.1f ms: %s\n", "Library floor", median(floor),
                        bound, median(forced) <= bound ? "met" : "over");
        }
        // libjpeg's own fastest way to a covering picture, where that is not its covering eighth.
        if (!simdFloor.empty()) {
            const double bound = 1.15 * median(simdFloor) + 8;
            std::printf("  %-26s %8.1f ms; 1.15 x that + 8 = %.1f ms: %s\n", "At libjpeg's SIMD scales",
                        median(simdFloor), bound, median(forced) <= bound ? "met" : "over");
        }
        std::printf("  %-26s %8.1f MiB (peak minus resident before)\n", "Zelto F5 adds", median(added));
        if (fastest > 1e299) {
            std::printf("  no peer reads this file\n");
            continue;
        }
        std::printf("  Zelto / best peer: F5 %.2f", median(forced) / fastest);
        if (p.aim > 0) std::printf(" (aim %.2f)", p.aim);
        std::printf(", process %.2f, CPU %.2f; memory F5 adds %.2f (aim 0.50), process peak RSS %.2f\n",
                    median(setters[0].ms) / fastest, median(setters[0].cpu) / fastestCpu, median(added) / leanest,
                    median(setters[0].mib) / leanest);
    }
    return 0;
}
