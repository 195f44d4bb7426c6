// Run of a full list (32767 entries) over the store of a different list, in
// the real window: the wall time from the command until the Run has ended
// (new store swapped in, input no longer held), the time until the old store,
// set aside, is removed in the background, and the longest gap between two
// repaints of the window meanwhile. Beside it, the floor of this file system: the same files written
// into a fresh folder and flushed once, and a store of that size removed.
// Run it under an X server (tools/with-session xvfb build/bench/bench_run) or
// with QT_QPA_PLATFORM=offscreen.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/qt/mainwindow.h"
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

constexpr int kEntries = zelto::MainView::kMaxEntries;
constexpr int kRepetitions = 3;

bool anySetAside(const fs::path& system) {
    for (const auto& e : fs::directory_iterator(system))
        if (e.path().filename().string().starts_with("Data.gone")) return true;
    return false;
}

std::vector<std::string> list(const std::string& name) {
    std::vector<std::string> items;
    for (int i = 0; i < kEntries; ++i)
        items.push_back("/home/user/Pictures/" + name + "/picture " + std::to_string(i) + ".jpg");
    return items;
}

// Repaints of the window's client area, and the longest wait between two.
class PaintWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const auto now = Clock::now();
            if (counting) longest = std::max(longest, Ms(now - last).count());
            last = now;
        }
        return QObject::eventFilter(watched, event);
    }
    bool counting = false;
    Clock::time_point last = Clock::now();
    double longest = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The file system alone: kEntries small files into a fresh folder, one flush.
double floorWrite(const fs::path& folder) {
    const auto begin = Clock::now();
    fs::create_directory(folder);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = "file" + std::to_string(i) + ".dat";
        const std::string bytes = "\"/home/user/Pictures/x/picture " + std::to_string(i) + ".jpg\"\r\n";
        const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
        ::close(fd);
    }
    ::syncfs(dir);
    ::close(dir);
    return Ms(Clock::now() - begin).count();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    zelto::test::TempHome home;
    const std::vector<std::string> lists[2] = {list("first"), list("second")};
    zelto::test::writeStore(home, {lists[0], 0, (home.path() / "first.zel").string(), false});

    zelto::test::ScriptedMessages messages;
    zelto::test::ScriptedDialog dialog;
    zelto::QtDateService dates;
    zelto::FileSettingsStore settings(home.settingsFolder());
    const zelto::FixedSystemFolder system(home.folders().systemFolder());
    zelto::test::RecordingSetter wallpaper;
    zelto::test::RecordingTray tray;
    zelto::NoStoreLock storeLock;
    zelto::NoAutostart autostart;
    zelto::MainWindow window(
        zelto::Ports{messages, dialog, dates, settings, system, wallpaper, tray, storeLock, autostart});
    zelto::NoOtherStarts starts;
    zelto::ProgramLife life(starts, nullptr);
    window.setLife(&life);
    window.start({}, false);
    PaintWatch watch;
    window.centralWidget()->installEventFilter(&watch);
    // Asks for a repaint every 10 ms: a window that keeps up paints that often.
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, &window, [&window] { window.centralWidget()->update(); });
    repaint.start(10);

    std::vector<double> walls, cleared, gaps;
    const fs::path storeFolder = home.dataFolder().parent_path();
    for (int r = 0; r < kRepetitions; ++r) {
        // The list the store does not hold, saved so that Run takes it.
        const std::vector<std::string>& next = lists[(r + 1) % 2];
        window.clearList();
        window.appendListItems(next);
        window.setCollectionText((home.path() / ("list" + std::to_string(r) + ".zel")).string());
        window.application().cmdSaveChanges_Click();
        for (int i = 0; i < 20; ++i) QApplication::processEvents();

        // Each measurement starts from a settled file system, as the floor's do:
        // the fixture's and the last removal's writes are not this Run's to pay.
        ::sync();
        watch.last = Clock::now();
        watch.longest = 0;
        watch.counting = true;
        const auto begin = Clock::now();
        window.application().cmdRun1_Click();
        while (window.application().runBusy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        walls.push_back(Ms(Clock::now() - begin).count());
        // The next Run only after the old store is gone, so that no two compete.
        while (anySetAside(storeFolder)) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        cleared.push_back(Ms(Clock::now() - begin).count());
        watch.counting = false;
        gaps.push_back(watch.longest);
        std::printf("run %d: %.1f ms, old store removed after %.1f ms, longest gap between repaints %.1f ms\n", r + 1,
                    walls.back(), cleared.back(), gaps.back());
        std::fflush(stdout);
        if (zelto::test::readBytes(home.dataFolder() / "totalfiles.dat") != std::to_string(kEntries) + "\r\n") {
            std::fprintf(stderr, "the store was not written\n");
            return 1;
        }
    }
    std::vector<double> floors, removals;
    for (int r = 0; r < kRepetitions; ++r) {
        const fs::path folder = home.path() / ("floor" + std::to_string(r));
        ::sync();
        floors.push_back(floorWrite(folder));
        ::sync();
        const auto begin = Clock::now();
        fs::remove_all(folder);
        removals.push_back(Ms(Clock::now() - begin).count());
    }
    std::printf("Run of %d entries over another list's store (median of %d)\n", kEntries, kRepetitions);
    std::printf("  wall, command to end:        %8.1f ms   (aim <= 1000 ms)\n", median(walls));
    std::printf("  old store removed (background): %6.1f ms after the command\n", median(cleared));
    std::printf("  longest gap between repaints: %7.1f ms   (aim <= 100 ms)\n", median(gaps));
    std::printf("  worst gap of all runs:        %7.1f ms\n", *std::max_element(gaps.begin(), gaps.end()));
    std::printf("Floor of this file system:\n");
    std::printf("  %d files into a fresh folder, one syncfs: %8.1f ms\n", kEntries, median(floors));
    std::printf("  removing a folder of %d files:            %8.1f ms\n", kEntries, median(removals));
    return 0;
}
