#include "platform/posix/flockstorelock.h"

#include <fcntl.h>
#include <sys/file.h>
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
    // The folder itself, not a file in it: a file there can be left behind
    // by another user (a start under sudo) so that we cannot open it, which
    // would stop every daily change without a word. The folder is ours.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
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
