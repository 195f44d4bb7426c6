// The real program killed (SIGKILL) while it saves a collection of the
// longest list and while it takes the daily change: every file it was writing
// is afterwards wholly old or wholly new, the next start shows its window and
// leaves no temporary file behind. One kill in the middle of each operation;
// the many moments of a save are tests/core/app/test_killed_saves.cpp's, where a
// forked process runs the same code without a window to drive.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>

#include "platform/qt/qtdateservice.h"
#include "program/faults/programrig.h"
#include "support/startupstore.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLongest = 32767;

// Moments spread evenly over [from, to], as many as `count`.
std::vector<Clock::duration> moments(Clock::duration from, Clock::duration to, int count) {
    std::vector<Clock::duration> all;
    for (int i = 0; i < count; ++i) all.push_back(from + (to - from) * i / (count - 1));
    return all;
}

long long ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// The identity of the file now at `path` (a replacement makes a new one), or 0.
ino_t inodeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Waits until `changed` holds; how long it took, or nothing after `timeout`.
template <typename F>
std::optional<Clock::duration> timeUntil(Clock::time_point from, F changed, std::chrono::milliseconds timeout) {
    while (Clock::now() - from < timeout) {
        if (changed()) return Clock::now() - from;
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

class Killed : public testing::Test {
protected:
    void SetUp() override {
        d_ = XOpenDisplay(nullptr);
        ASSERT_TRUE(d_) << "no X server";
        fs::create_directories(home_.path() / "coll");
    }
    void TearDown() override {
        if (d_) XCloseDisplay(d_);
    }

    // A collection of the longest list, written by hand. Its names need no
    // pictures behind them: nothing here shows them.
    void writeLongestCollection() {
        char name[64];
        for (int i = 0; i < kLongest; ++i) {
            std::snprintf(name, sizeof name, "/pictures/of/the/longest/list/%05d.jpg", i);
            entries_.emplace_back(name);
        }
        writeBytes(collection(), oldCollection());
    }
    fs::path collection() const { return home_.path() / "coll/longest.zel"; }

    // The collection as written by hand, and as a save writes the list that
    // opening it shows (last entry first).
    std::string oldCollection() const {
        std::string bytes;
        for (const std::string& e : entries_) bytes += textRecord(e);
        return bytes;
    }
    std::string newCollection() const {
        std::string bytes;
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) bytes += textRecord(*it);
        return bytes;
    }

    // A start with the longest list opened through File > Open Collection.
    static bool openLongest(RealProgram& program, const fs::path& file) {
        const Window dialog = program.dialogFromMenu({"alt+f", "o"});
        return dialog && program.typeFileName(dialog, file.string());
    }

    // A start after a kill: the window comes, nothing is reported, nothing
    // temporary is left in the folders the program writes.
    void nextStartWorks(RealProgram& program, const std::string& after) {
        ASSERT_NE(program.waitForMain(), 0u) << "no window at the start after " << after;
        for (const fs::path& folder : {home_.path() / "coll", home_.dataFolder(), home_.settingsFolder()})
            EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{}) << "after " << after;
        EXPECT_TRUE(program.running()) << "after " << after;
    }

    // Sends `keys` to `w` without waiting for xdotool, so the kill can come
    // at any moment after; the time they were sent.
    static Clock::time_point sendKeys(Window w, const std::vector<std::string>& keys,
                                      std::optional<ChildProcess>& sender) {
        (void)xdotool({"windowfocus", "--sync", std::to_string(w)});
        std::vector<std::string> args{"xdotool", "key"};
        args.insert(args.end(), keys.begin(), keys.end());
        const Clock::time_point sent = Clock::now();
        sender.emplace(args, currentEnvironment());
        return sent;
    }

    // The key sender finishes its presses and releases: stopped half-way, it
    // would leave Ctrl held down in the X server for the next start's keys.
    static void keysDone(std::optional<ChildProcess>& sender) {
        if (sender) (void)sender->waitExit(10s);
        (void)xdotool({"keyup", "ctrl", "alt", "shift"});
    }

    static void kill(RealProgram& program, Clock::time_point at) {
        std::this_thread::sleep_until(at);
        ::kill(program.pid(), SIGKILL);
        (void)program.process().waitExit(10s);
    }

    TempHome home_;
    Display* d_ = nullptr;
    std::vector<std::string> entries_;
};

TEST_F(Killed, DuringSaveChangesOfTheLongestList) {
    writeLongestCollection();
    const std::string before = oldCollection();
    const std::string after = newCollection();
    ASSERT_EQ(readBytes(collection()), before);

    // How long a whole save takes here, from the key to the new file.
    Clock::duration whole{};
    {
        RealProgram program(d_, home_, std::nullopt, false);
        ASSERT_NE(program.waitForMain(), 0u);
        ASSERT_TRUE(openLongest(program, collection()));
        const ino_t old = inodeOf(collection());
        // A sanitizer build on a busy machine may still be filling the list
        // when the key comes, or lose it to the closing dialog: it is sent
        // again (a second save writes the same bytes).
        Clock::time_point sent;
        std::optional<Clock::duration> took;
        for (int attempt = 0; attempt < 3 && !took; ++attempt) {
            std::optional<ChildProcess> sender;
            sent = sendKeys(program.waitForMain(), {"ctrl+s"}, sender);
            took = timeUntil(
                sent, [&] { return inodeOf(collection()) != old; }, 20s);
            keysDone(sender);
        }
        ASSERT_TRUE(took) << "the save did not replace the file";
        // The save ends with its message, after the folder's flush.
        EXPECT_NE(program.waitForDialog(60s), 0u) << "no message after the save";
        whole = Clock::now() - sent;
        EXPECT_EQ(readBytes(collection()), after);
        std::printf("a save of %d entries: renamed %lld ms, ended %lld ms from the key\n", kLongest, ms(*took),
                    ms(whole));
    }

    writeBytes(collection(), before);
    const Clock::duration at = whole / 2;
    const std::string last = "a kill " + std::to_string(ms(at)) + " ms into Save Changes";
    {
        RealProgram program(d_, home_, std::nullopt, false);
        nextStartWorks(program, "the timing run");
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openLongest(program, collection()));
        std::optional<ChildProcess> sender;
        kill(program, sendKeys(program.waitForMain(), {"ctrl+s"}, sender) + at);
        keysDone(sender);
    }
    const std::string now = readBytes(collection());
    EXPECT_TRUE(now == before || now == after) << last << " left " << now.size() << " bytes";
    RealProgram program(d_, home_, std::nullopt, false);
    nextStartWorks(program, last);
}

TEST_F(Killed, DuringSaveAsOfTheLongestList) {
    writeLongestCollection();
    const std::string after = newCollection();
    const fs::path copy = home_.path() / "coll/copy.zel";

    // Opens Save Collection As and types the name; the dialog, to accept.
    // A sanitizer build on a busy machine can miss a step: whatever dialog
    // is left open is closed, and the whole is tried once more.
    const auto nameTyped = [&](RealProgram& program) -> Window {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt > 0) {
                std::fprintf(stderr, "Save As not reached; trying again\n");
                for (const Window w : windowsOf(d_, program.pid()))
                    if (w != program.waitForMain())
                        (void)xdotool({"windowfocus", "--sync", std::to_string(w), "key", "Escape"});
                std::this_thread::sleep_for(1s);
            }
            if (!openLongest(program, collection())) continue;
            const Window dialog = program.dialogFromMenu({"alt+f", "s"});
            if (dialog && xdotool({"windowfocus", "--sync", std::to_string(dialog), "key", "ctrl+a", "type", "--delay",
                                   "2", copy.string()}))
                return dialog;
        }
        return 0;
    };

    Clock::duration whole{};
    {
        RealProgram program(d_, home_, std::nullopt, false);
        ASSERT_NE(program.waitForMain(), 0u);
        const Window dialog = nameTyped(program);
        ASSERT_NE(dialog, 0u) << "no Save As dialog";
        std::optional<ChildProcess> sender;
        const Clock::time_point sent = sendKeys(dialog, {"Return"}, sender);
        const auto took = timeUntil(
            sent, [&] { return fs::exists(copy); }, 30s);
        ASSERT_TRUE(took) << "the save did not write " << copy;
        EXPECT_NE(program.waitForDialog(60s), 0u) << "no message after the save";
        whole = Clock::now() - sent;
        EXPECT_EQ(readBytes(copy), after);
        std::printf("a save as of %d entries: written %lld ms, ended %lld ms from the key\n", kLongest, ms(*took),
                    ms(whole));
    }

    fs::remove(copy);
    const Clock::duration at = whole / 2;
    const std::string last = "a kill " + std::to_string(ms(at)) + " ms into Save Collection As";
    {
        RealProgram program(d_, home_, std::nullopt, false);
        nextStartWorks(program, "the timing run");
        if (HasFatalFailure()) return;
        const Window dialog = nameTyped(program);
        ASSERT_NE(dialog, 0u) << "no Save As dialog";
        std::optional<ChildProcess> sender;
        kill(program, sendKeys(dialog, {"Return"}, sender) + at);
        keysDone(sender);
    }
    if (fs::exists(copy)) {
        EXPECT_EQ(readBytes(copy), after) << last;
    }
    RealProgram program(d_, home_, std::nullopt, false);
    nextStartWorks(program, last);
}

TEST_F(Killed, DuringTheDailyChange) {
    const std::vector<std::string> pictures = makePictures(home_, 3);
    const QtDateService dates;
    using std::chrono::day;
    using std::chrono::year;
    // The program's clock starts at noon of a day of the test's choosing, so
    // that a run across midnight sees the same day as the program.
    const char* const clockFrom = "2027-01-05 12:00:00";
    const std::string oldDay = dates.toText(year(2020) / 1 / day(1)) + '\0';
    const std::string today = dates.toText(year(2027) / 1 / day(5)) + '\0';
    const fs::path number = home_.dataFolder() / "filenumber.dat";
    const fs::path lastdate = home_.settingsFolder() / "lastdate";
    const fs::path running = home_.settingsFolder() / "running";
    // A rotation last changed long ago: the first tick after a start takes the day's step.
    const auto rotationDue = [&] {
        writeStore(home_, {pictures, 1, (home_.path() / "coll/three.zel").string()});
        writeBytes(lastdate, oldDay);
    };

    Clock::duration stepped{};
    Clock::duration recorded{};
    {
        rotationDue();
        const Clock::time_point start = Clock::now();
        RealProgram program(d_, home_, std::nullopt, false, clockFrom);
        const auto n = timeUntil(
            start, [&] { return readBytes(number) == "2\r\n"; }, 30s);
        const auto l = timeUntil(
            start, [&] { return readBytes(lastdate) == today; }, 35s);
        ASSERT_TRUE(n && l) << "no daily change: filenumber.dat " << readBytes(number) << ", lastdate "
                            << readBytes(lastdate) << " (today " << today << ") " << n.has_value() << l.has_value()
                            << " " << ms(Clock::now() - start);
        stepped = *n;
        recorded = *l;
    }
    std::printf("the daily change: the step %lld ms after the start, the day %lld ms\n", ms(stepped), ms(recorded));

    std::string last = "the timing run";
    int done = 0;
    for (const Clock::duration at : moments(stepped - 300ms, recorded + 100ms, 3)) {
        rotationDue();
        const Clock::time_point start = Clock::now();
        {
            RealProgram program(d_, home_, std::nullopt, false, clockFrom);
            kill(program, start + at);
        }
        last = "a kill " + std::to_string(ms(at)) + " ms after a start with the change due";
        const std::string n = readBytes(number);
        const std::string l = readBytes(lastdate);
        EXPECT_TRUE(n == "1\r\n" || n == "2\r\n") << last << ": filenumber.dat " << n;
        EXPECT_TRUE(l == oldDay || l == today) << last << ": lastdate " << l;
        EXPECT_EQ(readBytes(running), std::string("yes\0", 4)) << last;
        done += l == today;
        RealProgram program(d_, home_, std::nullopt, false, clockFrom);
        nextStartWorks(program, last);
        if (HasFatalFailure()) return;
    }
    std::printf("killed during the daily change: %d of 3 after the day was stored\n", done);
}

}  // namespace
}  // namespace zelto::test
