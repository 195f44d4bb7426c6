/*
 * Opens the path once and makes each check on that descriptor, so that the file judged to be
 * regular is the one whose bytes are read. readRegular passes the size from fstat and a read
 * callback to readAll, which drives the loop; Descriptor closes on return and on each throw.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "state/filereader_detail.h"

namespace zelto::filereader_detail {

namespace fs = std::filesystem;

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void failErrno(const fs::path& path) {
    // An errno of 0 becomes EIO, as an error_code of 0 would read as success.
    const std::error_code code(errno ? errno : EIO, std::generic_category());
    fail(path, code, code.message());
}

}  // namespace

std::string readRegular(const fs::path& path, std::size_t limit) {
    // Non-blocking, so that opening a FIFO no writer holds returns at once.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) failErrno(path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) failErrno(path);
    if (S_ISDIR(st.st_mode)) fail(path, std::make_error_code(std::errc::is_a_directory), "a folder, not a file");
    if (!S_ISREG(st.st_mode)) fail(path, std::make_error_code(std::errc::invalid_argument), "not a regular file");
    return readAll(path, static_cast<std::uintmax_t>(st.st_size), limit, [&](char* buf, std::size_t size) {
        for (;;) {
            // A signal before any byte arrived gives EINTR: read again.
            const ssize_t n = ::read(fd.get(), buf, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) failErrno(path);
        }
    });
}

}  // namespace zelto::filereader_detail
