#pragma once

// Other programs for the tests and the start-up benchmark: started with an
// argument list (no shell) and the whole environment the caller gives them.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/environment.h"

namespace zelto::test {

class ChildProcess {
public:
    // `env` is all the child sees: nothing of this process's environment is added.
    ChildProcess(const std::vector<std::string>& argv, const Environment& env) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> assignments;
        for (const auto& [name, value] : env) assignments.emplace_back(name).append(1, '=').append(value);
        std::vector<char*> envp;
        for (std::string& a : assignments) envp.push_back(a.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() {
        if (running()) {
            ::kill(pid_, SIGTERM);
            (void)waitExit(std::chrono::seconds(5));
            if (running()) ::kill(pid_, SIGKILL);
            (void)waitExit(std::chrono::seconds(5));
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] bool running() const { return pid_ > 0 && !status_; }

    // The exit status, or nothing while it still runs after `timeout`.
    std::optional<int> waitExit(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (running()) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a command with `env` to its end; its exit status (-1 when it could not start).
inline int runCommand(const std::vector<std::string>& argv, const Environment& env) {
    ChildProcess child(argv, env);
    if (child.pid() <= 0) return -1;
    return child.waitExit(std::chrono::seconds(30)).value_or(-1);
}

// The first viewable top-level window of the process `pid` larger than a
// tray icon, or 0.
inline Window mappedWindowOf(Display* display, pid_t pid) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable ||
            attributes.width < 100)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &value) == Success &&
            value) {
            if (items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid)
                found = children[i];
            XFree(value);
        }
    }
    if (children) XFree(children);
    return found;
}

// Polls until the process maps its window; 0 after `timeout`.
inline Window waitForWindow(Display* display, pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (const Window w = mappedWindowOf(display, pid)) return w;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

// Resident memory of a process in KiB, from /proc; -1 when unknown.
inline long residentKiB(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

}  // namespace zelto::test
