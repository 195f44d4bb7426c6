#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "state/atomicfile.h"
#include "state/folderswap.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> twoRenamesOnly{false};

[[noreturn]] void fail(const fs::path& path, int e) {
    const std::error_code code(e ? e : EIO, std::generic_category());
    throw AtomicFileError(path, code, code.message());
}

// EINVAL: a file system that has nothing to flush.
void syncPath(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(folder, errno);
    if (::fsync(fd) != 0 && errno != EINVAL) {
        const int e = errno;
        ::close(fd);
        fail(folder, e);
    }
    ::close(fd);
}

void renameOrFail(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) fail(from, errno);
}

}  // namespace

FolderWriter::FolderWriter(const fs::path& folder) : folder_(folder) {
    if (::mkdir(folder.c_str(), 0777) != 0) fail(folder, errno);
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) fail(folder, errno);
}

FolderWriter::~FolderWriter() {
    if (fd_ >= 0) ::close(fd_);
}

void FolderWriter::write(const std::string& name, std::string_view bytes, std::optional<unsigned> mode) {
    // A carried file is never readable by more people than before, not even for a moment.
    const int fd =
        ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode ? (*mode & 0600) : 0666);
    if (fd < 0) fail(folder_ / name, errno);
    if (mode && ::fchmod(fd, *mode & 07777) != 0) {
        const int e = errno;
        ::close(fd);
        (void)::unlinkat(fd_, name.c_str(), 0);
        fail(folder_ / name, e);
    }
    // A file that failed half-way does not stay: the name may be written again.
    auto failHere = [&](int e) {
        (void)::unlinkat(fd_, name.c_str(), 0);
        fail(folder_ / name, e);
    };
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            failHere(e);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // A failed close can be a write that never reached the disk (NFS).
    if (::close(fd) != 0 && errno != EINTR) failHere(errno);
}

void FolderWriter::sync() {
    // One pass for the whole file system: far cheaper than a flush per file.
    if (::syncfs(fd_) != 0) fail(folder_, errno);
    if (::fsync(fd_) != 0 && errno != EINVAL) fail(folder_, errno);
}

void swapFolders(const fs::path& live, const fs::path& next, const fs::path& old) {
    if (!twoRenamesOnly && ::renameat2(AT_FDCWD, next.c_str(), AT_FDCWD, live.c_str(), RENAME_EXCHANGE) == 0) {
        syncPath(live.parent_path());
        return;
    }
    const int e = twoRenamesOnly ? EINVAL : errno;
    struct stat st {};
    if (::lstat(live.c_str(), &st) != 0 && errno == ENOENT) {
        renameOrFail(next, live);
    } else if (e == EINVAL || e == ENOSYS || e == ENOTSUP) {
        // No exchange here: a start-up that finds `live` missing between the
        // two renames completes the swap from `next`, which is whole by then.
        renameOrFail(live, old);
        renameOrFail(next, live);
    } else {
        fail(live, e);
    }
    syncPath(live.parent_path());
}

void forceTwoRenameSwap(bool on) { twoRenamesOnly = on; }

}  // namespace zelto
