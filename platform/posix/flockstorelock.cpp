#include "platform/posix/flockstorelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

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

namespace {

int openFolder(const std::filesystem::path& folder) {
    // The folder itself, not a file in it: a file there can be left behind
    // by another user (a start under sudo) so that we cannot open it, which
    // would stop every daily change without a word. The folder is ours.
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
}

}  // namespace

StoreLock::Attempt FlockStoreLock::tryLock(const std::filesystem::path& folder) {
    const int fd = openFolder(folder);
    if (fd < 0) return {};
    auto hold = std::make_unique<FlockHold>(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {std::move(hold)};
    return {nullptr, errno == EWOULDBLOCK || errno == EINTR};
}

Result FlockStoreLock::usable(const std::filesystem::path& folder) {
    const int fd = openFolder(folder);
    // A folder not made yet is no fault of the lock: Run makes it.
    if (fd < 0 && errno != ENOENT)
        return Result::failure("Zelto cannot lock its store with " + folder.string() + " (" +
                               std::generic_category().message(errno) + ").");
    if (fd >= 0) ::close(fd);
    return Result::success();
}

}  // namespace zelto
