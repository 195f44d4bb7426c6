// Start-up of the real program with a 255-entry rotation to restore: the time
// from launch until its window is mapped, and its resident memory 10 s after
// the start; nitrogen, started on the same 255 pictures, as the reference, and
// a bare Qt Widgets window as the floor of any Qt program here.
// Needs an X server: tools/with-session xvfb-dbus build-dir/bench/bench_startup
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "support/startupprocess.h"
#include "support/startupstore.h"

using namespace zelto::test;

namespace {

struct Fixture {
    TempHome home;
    std::string pictures;
    // A bare X session under the temporary home for both: neither talks to a
    // desktop's settings service.
    zelto::Environment session = home.environment();
    Display* display = XOpenDisplay(nullptr);

    Fixture() {
        std::vector<std::string> entries = makePictures(home, 255);
        // The current entry is a camera-sized photo: the preview must not decode it whole.
        QImage photo(4000, 3000, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        photo.save(QString::fromStdString(entries[99]), "JPEG", 85);
        pictures = (home.path() / "pics").string();
        writeStore(home, {entries, 100, (home.path() / "big.zel").string()});
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY"}) session.erase(name);
    }
    ~Fixture() {
        if (display) XCloseDisplay(display);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::vector<std::string> command(const std::string& program) {
    if (program == "zelto") return {ZELTO_BINARY};
    if (program == "bare_qt") return {BARE_QT_WINDOW};
    return {"nitrogen", fixture().pictures};
}

void BM_StartToWindow(benchmark::State& state, const std::string& program) {
    Display* d = fixture().display;
    {  // one untimed start, so both read their libraries from the page cache
        ChildProcess warm(command(program), fixture().session);
        (void)waitForWindow(d, warm.pid(), std::chrono::seconds(30));
    }
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        ChildProcess child(command(program), fixture().session);
        const Window w = waitForWindow(d, child.pid(), std::chrono::seconds(30));
        const auto end = std::chrono::steady_clock::now();
        if (!w) {
            state.SkipWithError("no window within 30 s");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
}

void BM_ResidentAfter10s(benchmark::State& state, const std::string& program) {
    for (auto _ : state) {
        ChildProcess child(command(program), fixture().session);
        (void)waitForWindow(fixture().display, child.pid(), std::chrono::seconds(30));
        std::this_thread::sleep_for(std::chrono::seconds(10));
        state.counters["RSS_MiB"] = double(residentKiB(child.pid())) / 1024.0;
    }
}

// User and system CPU time a process has used so far, in milliseconds.
double cpuMs(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return -1;
    char buffer[1024] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = 0;
    // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th of them.
    const char* rest = std::strrchr(buffer, ')');
    unsigned long utime = 0, stime = 0;
    if (!rest || std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    return double(utime + stime) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// CPU used over a minute of sitting idle once the window is up: Zelto's
// 10-second tick against nitrogen doing nothing.
void BM_IdleCpu60s(benchmark::State& state, const std::string& program) {
    for (auto _ : state) {
        ChildProcess child(command(program), fixture().session);
        (void)waitForWindow(fixture().display, child.pid(), std::chrono::seconds(30));
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double before = cpuMs(child.pid());
        std::this_thread::sleep_for(std::chrono::seconds(60));
        state.counters["idle_CPU_ms"] = cpuMs(child.pid()) - before;
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_StartToWindow, zelto, std::string("zelto"))
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToWindow, nitrogen, std::string("nitrogen"))
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToWindow, bare_qt, std::string("bare_qt"))
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ResidentAfter10s, zelto, std::string("zelto"))->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ResidentAfter10s, nitrogen, std::string("nitrogen"))->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ResidentAfter10s, bare_qt, std::string("bare_qt"))->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleCpu60s, zelto, std::string("zelto"))->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleCpu60s, nitrogen, std::string("nitrogen"))->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    // Pictures are drawn with Qt's image classes; no window of our own.
    QCoreApplication app(argc, argv);
    if (!fixture().display) {
        std::fprintf(stderr, "bench_startup needs an X server: tools/with-session xvfb-dbus %s\n", argv[0]);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
