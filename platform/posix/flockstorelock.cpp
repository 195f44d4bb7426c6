#include "platform/posix/flockstorelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace zelto {

namespace {

class FlockHold : public StoreLock::Hold {
public:
    explicit FlockHold(int fd) : fd_(fd) {}
    ~FlockHold() override { ::close(fd_); }  // closing lets go of the lock
    FlockHold(const FlockHold&) = delete;
    FlockHold& operator=(const FlockHold&) = delete;

private:
    int fd_;
};

}  // namespace

std::unique_ptr<StoreLock::Hold> FlockStoreLock::acquire(const std::filesystem::path& folder,
                                                         std::chrono::milliseconds wait) {
    // The lock file stays in place: removing it would let a waiter lock a file
    // that no longer has a name while a newcomer locks a fresh one.
    const std::filesystem::path name = folder / ".lock";
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto hold = std::make_unique<FlockHold>(fd);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Polled rather than blocking, so the wait has a bound.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return nullptr;
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return hold;
}

}  // namespace zelto
