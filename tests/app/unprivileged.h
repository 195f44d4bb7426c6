#pragma once

// Permissions stop root at nothing: tests of a write that the system refuses
// run their body in a child process as the unprivileged user nobody.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

namespace zelto::test {

inline constexpr uid_t kNobody = 65534;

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
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(3);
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
