// The window while the wallpaper changes: F5 in the real window with the real
// desktop route, and the longest time the window's thread went without
// running its event loop meanwhile (a timer asks for it every millisecond),
// from the key until the desktop has answered. Three desktops: the X11 root
// route with a 6000 x 4000 photo-like JPEG, the same route with a page of a
// million <b> tags (laid out in the child process), and a desktop whose tool
// takes 3 s (pcmanfm on LXDE, a script that sleeps). Aim: no gap over
// 50 ms. Run it under an X server: tools/with-session xvfb build/bench/bench_change
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/qt/mainwindow.h"
#include "platform/desktop/detector.h"
#include "platform/posix/environment.h"
#include "platform/posix/filesettingsstore.h"
#include "platform/qt/qtdateservice.h"
#include "support/fakes.h"
#include "support/storefiles.h"
#include "support/temphome.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kRepetitions = 3;

// Noise over a gradient, as a photograph compresses and decodes.
void writePhoto(const fs::path& file) {
    QImage image(6000, 4000, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(noise.bounded(48));
            line[x] = qRgb((x * 255 / image.width() + n) & 255, (y * 255 / image.height() + n) & 255, (128 + n) & 255);
        }
    }
    image.save(QString::fromStdString(file.string()), "JPEG", 90);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Case {
    const char* name;
    std::string picture;
    zelto::Environment env;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    zelto::test::TempHome home;
    const fs::path pics = home.path() / "pics";
    fs::create_directories(pics);
    writePhoto(pics / "photo.jpg");
    std::string page = "<html><body>";
    for (int i = 0; i < 1000000; ++i) page += "<b>";
    zelto::test::writeBytes(pics / "page.htm", page + "x</body></html>");
    // A desktop tool that takes its time.
    const fs::path slow = home.path() / "slow";
    fs::create_directories(slow);
    zelto::test::writeBytes(slow / "pcmanfm", "#!/bin/sh\nsleep 3\n");
    fs::permissions(slow / "pcmanfm", fs::perms::owner_all);

    const zelto::Environment base = home.environment();
    zelto::Environment lxde = base;
    lxde["XDG_CURRENT_DESKTOP"] = "LXDE";
    lxde["PATH"] = slow.string() + ":" + zelto::environmentValue(base, "PATH");
    zelto::Environment root = base;
    root.erase("XDG_CURRENT_DESKTOP");
    root.erase("WAYLAND_DISPLAY");
    const std::vector<Case> cases = {
        {"6000x4000 JPEG, X11 root", (pics / "photo.jpg").string(), root},
        {"page of a million <b>, X11 root", (pics / "page.htm").string(), root},
        {"desktop tool taking 3 s (LXDE)", (pics / "photo.jpg").string(), lxde},
    };

    std::printf("F5 in the window until the desktop has answered, median of %d\n", kRepetitions);
    bool met = true;
    for (const Case& c : cases) {
        // A fresh program for each desktop, as a session has one.
        zelto::test::writeStore(home, {{c.picture, c.picture}, 0, (home.path() / "l.zel").string()});
        zelto::test::ScriptedMessages messages;
        zelto::test::ScriptedDialog dialog;
        zelto::QtDateService dates;
        zelto::FileSettingsStore settings(home.settingsFolder());
        const zelto::FixedSystemFolder system(home.folders().systemFolder());
        const auto wallpaper = zelto::makeWallpaperSetter(c.env, QStringLiteral(ZELTO_BINARY));
        zelto::test::RecordingTray tray;
        zelto::NoStoreLock storeLock;
        zelto::NoAutostart autostart;
        zelto::MainWindow window(
            zelto::Ports{messages, dialog, dates, settings, system, *wallpaper, tray, storeLock, autostart});
        zelto::NoOtherStarts starts;
        zelto::ProgramLife life(starts, nullptr);
        window.setLife(&life);
        window.start({}, false);
        for (int i = 0; i < 50; ++i) QApplication::processEvents();
        while (window.application().changeBusy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);

        std::vector<double> walls, gaps;
        for (int r = 0; r < kRepetitions; ++r) {
            Clock::time_point last = Clock::now();
            double longest = 0;
            QTimer beat;
            QObject::connect(&beat, &QTimer::timeout, [&] {
                const auto now = Clock::now();
                longest = std::max(longest, Ms(now - last).count());
                last = now;
            });
            beat.start(1);
            const auto begin = Clock::now();
            last = begin;
            window.application().cmdForce1_Click();
            while (window.application().changeBusy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
            walls.push_back(Ms(Clock::now() - begin).count());
            gaps.push_back(std::max(longest, Ms(Clock::now() - last).count()));
        }
        if (!messages.shown.empty()) std::printf("  (%s said: %s)\n", c.name, messages.shown.front().text.c_str());
        const double worst = *std::max_element(gaps.begin(), gaps.end());
        met = met && worst <= 50;
        std::printf("  %-34s change %8.1f ms   longest gap on the window's thread %6.1f ms (worst %.1f)\n", c.name,
                    median(walls), median(gaps), worst);
    }
    std::printf("aim: no gap over 50 ms: %s\n", met ? "met" : "NOT met");
    return 0;
}
