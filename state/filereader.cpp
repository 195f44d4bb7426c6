/*
 * Loads a whole regular file into a string under a byte limit, reporting failures as
 * FileReadError. The path is opened once, and type, size and content all come from that
 * descriptor, so replacing the path meanwhile cannot mix two files. The limit is checked against
 * the reported size first, then against the bytes that really arrive.
 */
#include "state/filereader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace zelto {

namespace fs = std::filesystem;

namespace {

// Closes the descriptor on every way out, including the throws in readOpen; a copy would close the
// same number twice.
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

[[noreturn]] void fail(const fs::path& path, std::error_code code, std::string reason) {
    throw FileReadError(path, code, std::move(reason));
}

[[noreturn]] void failErrno(const fs::path& path) {
    // An errno of 0 becomes EIO, since a zero code would read as success.
    const std::error_code code(errno ? errno : EIO, std::generic_category());
    fail(path, code, code.message());
}

std::string readOpen(const fs::path& path, int fd, std::size_t limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) failErrno(path);
    if (S_ISDIR(st.st_mode)) fail(path, std::make_error_code(std::errc::is_a_directory), "a folder, not a file");
    if (!S_ISREG(st.st_mode)) fail(path, std::make_error_code(std::errc::invalid_argument), "not a regular file");
    const auto tooLarge = [&] {
        fail(path, std::make_error_code(std::errc::file_too_large), "larger than " + std::to_string(limit) + " bytes");
    };
    if (static_cast<std::uintmax_t>(st.st_size) > limit) tooLarge();

    // The size is a hint only: the file may change while it is read, and one
    // byte more than the limit is all that is ever read.
    std::string data(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        // The spare byte lets an unchanged file reach its end without growing the buffer. With
        // limit 10 and size 4 the buffer holds 5; if the file grows and fills it, the next size is
        // min(11, 4096) = 11, and an eleventh byte proves it too large.
        if (got == data.size()) {
            if (got > limit) tooLarge();
            data.resize(std::min(limit + 1, std::max<std::size_t>(got * 2, 4096)));
        }
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            failErrno(path);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) tooLarge();
    data.resize(got);
    return data;
}

}  // namespace

std::string readRegularFile(const fs::path& path, std::size_t limit) {
    try {
        // Non-blocking, so that opening a FIFO no writer holds returns at once.
        const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) failErrno(path);
        return readOpen(path, fd.get(), limit);
    } catch (const std::bad_alloc&) {
        fail(path, std::make_error_code(std::errc::not_enough_memory), "not enough memory");
    }
}

}  // namespace zelto
