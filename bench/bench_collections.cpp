// Opening and saving a collection of 32767 entries through the real
// commands, with the list shown in the window. Prints the medians.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "support/windowharness.h"

using namespace zelto;
using namespace zelto::test;

namespace {

// Sorts the times and takes the middle one, so a single slow run does not shift the result: with
// 15 runs, index 7. An even count gives the upper of the two middle values, and runs must be at
// least 1.
template <typename F>
double medianMs(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    WindowHarness h;
    MainWindow& w = h.open();
    w.show();
    QApplication::processEvents();

    std::vector<std::string> entries;
    for (int i = 0; i < MainView::kMaxEntries; ++i)
        entries.push_back("/home/user/Pictures/Wallpapers/holiday " + std::to_string(i) + ".jpg");
    w.appendListItems(entries);
    const std::string file = (h.home.path() / "big.zel").string();

    const int runs = 15;
    const double save = medianMs(runs, [&] {
        // One dialog answer is queued per run, ahead of the click that asks for a file name.
        h.dialog.answers.push_back(file);
        w.application().cmdSaveCollection1_Click();
        // Events the command left waiting are handled inside the measured time.
        QApplication::processEvents();
    });
    // Has to follow the save runs, which write the file opened here.
    const double open = medianMs(runs, [&] {
        h.dialog.answers.push_back(file);
        w.application().cmdOpenCollection1_Click();
        QApplication::processEvents();  // the list is drawn before the time is taken
    });
    std::printf("collection of %d entries, median of %d runs:\n  save  %.1f ms\n  open  %.1f ms\n",
                MainView::kMaxEntries, runs, save, open);
    return 0;
}
