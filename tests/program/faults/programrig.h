#pragma once

// The real program on the test's X server, driven as a user would (keys
// through xdotool) and read as a screen reader reads it (the texts of its
// message boxes and its status line), with the files it leaves.

#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program/faults/shownwords.h"
#include "support/startupprocess.h"
#include "support/temphome.h"

namespace zelto::test {

using namespace std::chrono_literals;

inline std::string windowName(Display* d, Window w) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(d, w, &name) && name) text = name;
    if (name) XFree(name);
    return text;
}

// The viewable, managed top-level windows of process `pid`, bottom first
// (menus and tooltips, which bypass the window manager, left out).
inline std::vector<Window> windowsOf(Display* d, pid_t pid) {
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    std::vector<Window> found;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return found;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || a.override_redirect) continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &value) == Success &&
            value) {
            if (items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid)
                found.push_back(children[i]);
            XFree(value);
        }
    }
    if (children) XFree(children);
    return found;
}

// Runs xdotool with these arguments; true when it succeeded.
inline bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return runCommand(args, currentEnvironment()) == 0;
}

// One start of the real program under a temporary HOME, on $DISPLAY.
class RealProgram {
public:
    static constexpr const char* kCaption = "Zelto - Veltrane";

    // `fileSizeLimit`: RLIMIT_FSIZE in bytes, set in the child before the
    // program is executed. `words`: the program serves the accessibility bus,
    // so that messages() and status() can read it; that costs a bus event per
    // list row, too slow for the longest list. `clockFrom`: the program's clock
    // starts there (faketime) and runs on, so a test of the day's change does
    // not depend on today's date.
    RealProgram(Display* d, const TempHome& home, std::optional<long> fileSizeLimit = std::nullopt, bool words = true,
                const std::string& clockFrom = {})
        : d_(d) {
        // Its windows come and go while they are looked at; a window gone
        // between two requests is no reason to end the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        Environment session = home.environment();
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY", "SWAYSOCK"})
            session.erase(name);
        // Its words on the accessibility bus of the test's session.
        if (words) session["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        std::vector<std::string> argv{ZELTO_BINARY};
        if (fileSizeLimit) argv = {"prlimit", "--fsize=" + std::to_string(*fileSizeLimit), ZELTO_BINARY};
        if (!clockFrom.empty()) {
            // The library itself, not the faketime command, which would run
            // the program as its own child: the process killed and the one
            // whose windows are looked for must be the program.
            const std::string preload = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
            const auto old = session.find("LD_PRELOAD");
            session["LD_PRELOAD"] = old == session.end() ? preload : preload + ":" + old->second;
            session["FAKETIME"] = "@" + clockFrom;
            // A faked monotonic clock would stall every timer of the program.
            session["DONT_FAKE_MONOTONIC"] = "1";
        }
        process_.emplace(argv, session);
    }

    [[nodiscard]] pid_t pid() const { return process_->pid(); }
    [[nodiscard]] bool running() const { return process_->running(); }
    ChildProcess& process() { return *process_; }

    // The main window once it is mapped, or 0.
    Window waitForMain(std::chrono::milliseconds timeout = 30s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end && running()) {
            for (const Window w : windowsOf(d_, pid())) {
                if (windowName(d_, w) != kCaption) continue;
                // A window just mapped may not take keys yet.
                if (!main_) std::this_thread::sleep_for(500ms);
                return main_ = w;
            }
            std::this_thread::sleep_for(5ms);
        }
        return 0;
    }

    // A window of the program other than the main one (a message box or a
    // file dialog), or 0 after `timeout`.
    Window waitForDialog(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        do {
            for (const Window w : windowsOf(d_, pid()))
                if (w != main_) return w;
            std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < end && running());
        return 0;
    }

    // The dialog that a menu command opens, or 0. A window just mapped may
    // miss the first keys, so the menu is tried again; a sanitizer build on a
    // busy machine may take seconds to build the dialog.
    Window dialogFromMenu(const std::vector<std::string>& menuKeys) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!keys(menuKeys)) return 0;
            if (const Window dialog = waitForDialog(10s)) return dialog;
            (void)keys({"Escape"});
        }
        return 0;
    }

    // Keys to the window that has to take them (no window manager here: the
    // focus is set first).
    bool keys(Window w, const std::vector<std::string>& keys) {
        std::vector<std::string> args{"windowfocus", "--sync", std::to_string(w), "key", "--delay", "30"};
        args.insert(args.end(), keys.begin(), keys.end());
        return xdotool(args);
    }
    bool keys(const std::vector<std::string>& k) { return keys(main_, k); }

    // Types a file name into the file dialog `w` and accepts it; true once
    // the dialog has gone. On a busy machine a dialog still setting itself up
    // can send the keys to its file view rather than its name box, and a late
    // completer popup can take the Return: while the dialog stays, the whole
    // name is typed again (it is absolute, so wherever the dialog went, it
    // names the same file) and Return pressed again. Keys go to the dialog
    // only: focusing a dialog that has just closed fails, so no key reaches
    // the message box it may have left.
    bool typeFileName(Window w, const std::string& path) {
        const std::string dialog = std::to_string(w);
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!isShown(w)) return true;
            (void)xdotool({"windowfocus", "--sync", dialog, "key", "ctrl+a", "type", "--delay", "2", path});
            for (int press = 0; press < 2 && isShown(w); ++press) {
                (void)xdotool({"windowfocus", "--sync", dialog, "key", "Return"});
                if (waitGone(w, 5s)) return true;
            }
        }
        return false;
    }

    // Generous: a sanitizer build on a busy machine can take seconds to close a dialog.
    bool waitGone(Window w, std::chrono::milliseconds within = 20s) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (isShown(w))
            if (std::chrono::steady_clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(5ms);
        return true;
    }

    // The text of the message box `w`, as the accessibility bus gives it,
    // then the box closed with its default button.
    std::string takeMessage(Window w) {
        std::vector<std::string> texts;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (texts.empty() && std::chrono::steady_clock::now() < end) {
            for (const ShownWords::Node& window :
                 words_.windowsOf(pid(), [](const std::string& caption) { return caption != kCaption; }))
                labelsIn(window, texts);
            if (texts.empty()) std::this_thread::sleep_for(20ms);
        }
        (void)keys(w, {"Return"});
        (void)waitGone(w);
        std::string text;
        for (const std::string& t : texts) text += (text.empty() ? "" : "\n") + t;
        return text;
    }

    // Closes the box `w` with its default button; false when it stays.
    bool dismiss(Window w) { return keys(w, {"Return"}) && waitGone(w); }

    // Every message the program shows within `wait` of the last one, in order.
    std::vector<std::string> messages(std::chrono::milliseconds wait) {
        std::vector<std::string> texts;
        while (const Window w = waitForDialog(wait)) texts.push_back(takeMessage(w));
        return texts;
    }

    // The status line of the main window.
    std::string status() const {
        const auto end = std::chrono::steady_clock::now() + 5s;
        do {
            std::vector<std::string> texts;
            for (const ShownWords::Node& window :
                 words_.windowsOf(pid(), [](const std::string& caption) { return caption == kCaption; }))
                labelsIn(window, texts);
            for (const std::string& t : texts)
                if (t.starts_with("Status:")) return t;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return "<no status line>";
    }

    // The status line once it reads `expected`, or what it reads after
    // `timeout`: a command that ends on a worker thread (Run) changes it late
    // on a busy machine.
    std::string statusBecomes(const std::string& expected, std::chrono::milliseconds timeout = 30s) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::string now = status();
        while (now != expected && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(50ms);
            now = status();
        }
        return now;
    }

private:
    bool isShown(Window w) {
        for (const Window shown : windowsOf(d_, pid()))
            if (shown == w) return true;
        return false;
    }

    Display* d_;
    Window main_ = 0;
    ShownWords words_;
    std::optional<ChildProcess> process_;
};

// Our temporary files (".NAME.zelto-…") in `folder`.
inline std::vector<std::string> temporariesIn(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().filename().string().find(".zelto-") != std::string::npos) found.push_back(e.path().string());
    return found;
}

// A small tmpfs over `folder` for the test's lifetime (root only), and a way
// to fill it to the last byte.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::filesystem::path& folder) : folder_(folder) {
        std::filesystem::create_directories(folder);
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) (void)::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] std::filesystem::path filler() const { return folder_ / "filler"; }

    // Fills what is left with one file; true when the file system is full.
    bool fill() const {
        FILE* f = std::fopen(filler().c_str(), "wb");
        if (!f) return false;
        std::setvbuf(f, nullptr, _IONBF, 0);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        // Down to single bytes, so not even a short value fits.
        while (std::fwrite("x", 1, 1, f) == 1) {
        }
        std::fclose(f);
        return true;
    }
    void makeRoom() const { std::filesystem::remove(filler()); }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

}  // namespace zelto::test
