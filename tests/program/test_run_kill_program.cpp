// The real program killed (SIGKILL) at many moments of a Run of 32767 entries
// over the store of a different list: each time the store is the whole old
// one or the whole new one, and the next start finds it whole and clean.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/startupprocess.h"
#include "support/storefiles.h"
#include "support/temphome.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Store = std::map<std::string, std::string>;

constexpr int kEntries = 32767;
constexpr int kKills = 14;
// How many of the kills fall across the Run's writing; the rest come after its swap.
constexpr int kAcrossRun = 10;

Store readStore(const fs::path& data) {
    Store files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data, ec)) files[e.path().filename().string()] = readBytes(e.path());
    return files;
}

// The store a Run of the list the program shows makes of `old`: the list
// shows the store last entry first.
Store runOf(const Store& old, const std::string& collection) {
    const int count = std::stoi(old.at("totalfiles.dat"));
    Store next;
    for (int i = 0; i < count; ++i)
        next["file" + std::to_string(i) + ".dat"] = old.at("file" + std::to_string(count - 1 - i) + ".dat");
    next["totalfiles.dat"] = intRecord(count);
    next["filenumber.dat"] = intRecord(0);
    next["collection.dat"] = textRecord(collection);
    return next;
}

// The system folder beside the store's lock and the stores set aside for
// removal in the background.
std::vector<std::string> siblings(const fs::path& system) {
    std::vector<std::string> names = fileNames(system);
    std::erase_if(names, [](const std::string& name) { return name == ".lock" || name.starts_with("Data.gone"); });
    return names;
}

// The viewable windows of `pid` other than `besides`.
Window otherWindowOf(Display* d, pid_t pid, Window besides) {
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (children[i] == besides || !XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &value) == Success &&
            value) {
            if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid) found = children[i];
            XFree(value);
        }
    }
    if (children) XFree(children);
    return found;
}

class RunKillProgram : public ::testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display) << "no X server";
        session = home.environment();
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY", "SWAYSOCK"})
            session.erase(name);
        session["DBUS_SESSION_BUS_ADDRESS"] = "disabled:";
        // The old list: its entries differ from the reversed list the Run writes.
        std::vector<std::string> entries;
        for (int i = 0; i < kEntries; ++i)
            entries.push_back("/pictures/old list/picture " + std::to_string(i) + ".jpg");
        writeStore(home, {entries, 0, collection.string(), true});
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }

    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        ASSERT_EQ(runCommand(args, session), 0) << args[1];
    }

    // Starts the program and chooses Save Changes, then Run; returns once the
    // Run has begun writing its store.
    void startRun(std::unique_ptr<ChildProcess>& program) {
        program = std::make_unique<ChildProcess>(std::vector<std::string>{ZELTO_BINARY}, session);
        ASSERT_GT(program->pid(), 0);
        const Window main = waitForWindow(display, program->pid(), 60s);
        ASSERT_NE(main, 0u) << "no window";
        // The load step's recovery has run by the time the window is up.
        EXPECT_EQ(siblings(system), std::vector<std::string>{"Data"});
        const std::string id = std::to_string(main);
        // Save Changes writes the collection file afresh. A key sent while the
        // new window is still taking the focus may be lost: sent again then.
        fs::remove(collection);
        bool saved = false;
        for (int attempt = 0; attempt < 6 && !saved; ++attempt) {
            xdotool({"windowfocus", "--sync", id});
            xdotool({"key", "--window", id, "ctrl+s"});
            for (const auto end = Clock::now() + 5s; !saved && Clock::now() < end; std::this_thread::sleep_for(10ms))
                saved = fs::exists(collection);
        }
        ASSERT_TRUE(saved) << "Save Changes did not write " << collection;
        // A message box, where one comes up, is answered.
        for (const auto end = Clock::now() + 1s; Clock::now() < end; std::this_thread::sleep_for(10ms)) {
            if (const Window box = otherWindowOf(display, program->pid(), main)) {
                xdotool({"windowfocus", "--sync", std::to_string(box)});
                xdotool({"key", "Return"});
                break;
            }
        }
        bool begun = false;
        for (int attempt = 0; attempt < 6 && !begun; ++attempt) {
            std::this_thread::sleep_for(500ms);
            xdotool({"windowfocus", "--sync", id});
            xdotool({"key", "alt+p"});
            std::this_thread::sleep_for(500ms);
            xdotool({"key", "r"});
            for (const auto end = Clock::now() + 8s; !begun && Clock::now() < end; std::this_thread::sleep_for(1ms))
                begun = fs::exists(system / "Data.new");
        }
        ASSERT_TRUE(begun) << "Run did not begin";
    }

    TempHome home;
    Environment session;
    Display* display = nullptr;
    const fs::path collection = home.path() / "list.zel";
    const fs::path system = home.dataFolder().parent_path();
};

TEST_F(RunKillProgram, EveryKillLeavesTheWholeOldOrTheWholeNewStore) {
    // A Run to its end first, to learn how long one takes here.
    Store old = readStore(home.dataFolder());
    std::unique_ptr<ChildProcess> program;
    ASSERT_NO_FATAL_FAILURE(startRun(program));
    const auto begun = Clock::now();
    for (const auto end = Clock::now() + 60s; fs::exists(system / "Data.new") || fs::exists(system / "Data.old");
         std::this_thread::sleep_for(1ms))
        ASSERT_LT(Clock::now(), end) << "Run did not end";
    const auto took = Clock::now() - begun;
    Store expected = runOf(old, collection.string());
    ASSERT_EQ(readStore(home.dataFolder()), expected);
    program.reset();

    int oldSeen = 0, newSeen = 0;
    for (int k = 0; k < kKills; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k));
        old = readStore(home.dataFolder());
        expected = runOf(old, collection.string());
        ASSERT_NO_FATAL_FAILURE(startRun(program));
        // The first ones spread over the Run as the first Run took; a later
        // Run may be slower, removing what the last one left beside its own
        // writing, so the rest wait for the swap and fall at and after it,
        // while the replaced store is being removed.
        if (k < kAcrossRun) {
            std::this_thread::sleep_for(took * k / kAcrossRun);
        } else {
            for (const auto end = Clock::now() + 60s; fs::exists(system / "Data.new") && Clock::now() < end;
                 std::this_thread::sleep_for(1ms)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40) * (k - kAcrossRun));
        }
        ::kill(program->pid(), SIGKILL);
        ASSERT_TRUE(program->waitExit(10s).has_value());
        program.reset();

        const Store now = readStore(home.dataFolder());
        ASSERT_TRUE(now == old || now == expected)
            << now.size() << " files, total " << (now.count("totalfiles.dat") ? now.at("totalfiles.dat") : "none");
        (now == old ? oldSeen : newSeen)++;
    }
    // Both ends were met, so the kills fell on each side of the swap.
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);

    // A last start recovers, and its own Run completes.
    old = readStore(home.dataFolder());
    ASSERT_NO_FATAL_FAILURE(startRun(program));
    for (const auto end = Clock::now() + 60s; fs::exists(system / "Data.new") || fs::exists(system / "Data.old");
         std::this_thread::sleep_for(5ms))
        ASSERT_LT(Clock::now(), end) << "Run did not end";
    EXPECT_EQ(readStore(home.dataFolder()), runOf(old, collection.string()));
    EXPECT_TRUE(program->running());
    // What the killed Runs left, set aside, the running program removes.
    const auto settling = Clock::now();
    EXPECT_EQ(settledNames(system, 120s), (std::vector<std::string>{"Data"}));
    std::printf(
        "set-aside stores removed in %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - settling).count()));
}

}  // namespace
}  // namespace zelto::test
