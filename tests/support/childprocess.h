#pragma once

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

namespace zelto::test {

// The unprivileged user that file permissions are tested as: root passes
// every permission check.
inline constexpr uid_t kNobody = 65534;

// Processes of a test's own: a body run in a forked child, as the unprivileged
// user where permissions matter (root passes every permission check).

// How a function run in a child process ended.
struct ChildResult {
    std::string answer;     // what the function returned, or the text of what it threw
    bool exited = false;    // returned (not ended by a signal or the timeout)
    int signal = 0;         // the signal that ended it
    bool timedOut = false;  // still running at the timeout, then killed
};

// Runs `fn` in a forked child, so that a process-wide change (a resource
// limit, a signal's disposition, the user) stays there and a hang ends at the
// timeout instead of holding the test up. `asNobody`: the child drops to
// kNobody first (when the test runs as root).
inline ChildResult runInChild(const std::function<std::string()>& fn, bool asNobody = false,
                              std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    int fds[2];
    if (::pipe(fds) != 0) return {"pipe failed"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string answer;
        if (asNobody && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0)) {
            answer = "cannot become the unprivileged user";
        } else {
            try {
                answer = fn();
            } catch (const std::exception& e) {
                answer = std::string("threw: ") + e.what();
            }
        }
        for (std::size_t done = 0; done < answer.size();) {
            const ssize_t n = ::write(fds[1], answer.data() + done, answer.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        result.answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exited = !result.timedOut && WIFEXITED(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

// Makes `folder` (under a temporary HOME) a folder of kNobody's that the
// user can reach: the HOME itself is open to no one else.
inline void giveFolderToNobody(const std::filesystem::path& home, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(home, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_exec);
    // A failed chown is left for the test's own checks (a (void) cast does not
    // quiet glibc's warn_unused_result under _FORTIFY_SOURCE).
    if (::geteuid() == 0 && ::chown(folder.c_str(), kNobody, kNobody) != 0) return;
}

// Gives the tree under `root` to nobody, so that nobody can reach and change it.
inline void giveToNobody(const std::filesystem::path& root) {
    ASSERT_EQ(::chown(root.c_str(), kNobody, kNobody), 0);
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
}

// Runs `body` in a child process as nobody. True when it ran and none of its
// expectations failed (their messages appear in the test's output).
inline bool passesAsNobody(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) ::_exit(3);
        body();
        std::fflush(nullptr);
        // _exit: the parent's objects (the temporary home among them) are the parent's to end.
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace zelto::test
