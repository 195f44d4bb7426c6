#include "state/atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <new>

#include "state/atomicfile_detail.h"

namespace zelto {

namespace fs = std::filesystem;

using atomicfile_detail::fail;
using atomicfile_detail::folderOf;
using atomicfile_detail::kStaleAfter;
using atomicfile_detail::tempNameFor;

namespace atomicfile_detail {

std::error_code refusedWrite(const fs::path& target) {
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0) return {};
    const int e = errno;
    if (e == EACCES || e == EPERM || e == EROFS) return {e, std::generic_category()};
    return {};  // gone meanwhile, or not for us to judge: the rename decides
}

}  // namespace atomicfile_detail

using atomicfile_detail::refusedWrite;

namespace {

std::error_code errnoCode(int e) { return {e ? e : EIO, std::generic_category()}; }
std::error_code lastError() { return errnoCode(errno); }

// Removes the named temporary files that killed writers left in `folder`.
void removeStaleTemporaries(const fs::path& folder) {
    if (!atomicfile_detail::dueForSweep(folder)) return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::time_t cutoff =
        std::time(nullptr) - std::chrono::duration_cast<std::chrono::seconds>(kStaleAfter).count();
    const int dfd = ::dirfd(dir);
    // A stream of this call's own: glibc's readdir is safe on that.
    while (const dirent* entry = ::readdir(dir)) {  // NOLINT(concurrency-mt-unsafe)
        if (!atomicfile_detail::isOurTemporary(entry->d_name)) continue;
        struct stat st {};
        if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_mtime >= cutoff) continue;
        (void)::unlinkat(dfd, entry->d_name, 0);
    }
    ::closedir(dir);
}

bool procFdUsable() {
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

std::error_code writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// EINVAL: a file system that has nothing to flush.
std::error_code syncFd(int fd) {
    if (::fsync(fd) == 0 || errno == EINVAL) return {};
    return lastError();
}

std::error_code syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lastError();
    const std::error_code err = syncFd(fd);
    ::close(fd);
    return err;
}

// True when `target` already holds exactly these bytes. Renaming over a file
// makes ext4 flush the new one to disk, so a Run that rewrites a large, mostly
// unchanged store would otherwise wait seconds for nothing.
bool alreadyHolds(const fs::path& target, std::optional<std::uintmax_t> size, std::string_view data) {
    if (size != data.size()) return false;
    const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) == *size;
    std::array<char, 65536> buf;
    std::size_t done = 0;
    while (same) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            same = n == 0 && done == data.size();
            break;
        }
        const auto got = static_cast<std::size_t>(n);
        same = got <= data.size() - done && std::memcmp(buf.data(), data.data() + done, got) == 0;
        done += got;
    }
    ::close(fd);
    return same;
}

}  // namespace

void FolderSync::flush() {
    const std::vector<fs::path> folders = std::move(folders_);
    folders_.clear();
    std::vector<dev_t> synced;
    std::optional<AtomicFileError> first;
    for (const fs::path& folder : folders) {
        std::error_code err;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            err = lastError();
        } else {
            // One syncfs writes every file of the batch on that file system.
            struct stat st {};
            if (::fstat(fd, &st) != 0 || std::find(synced.begin(), synced.end(), st.st_dev) == synced.end()) {
                if (::syncfs(fd) != 0) err = lastError();
                synced.push_back(st.st_dev);
            }
            if (!err) err = syncFd(fd);
            ::close(fd);
        }
        if (err && !first) first.emplace(folder, err, err.message());
    }
    if (first) throw *first;
}

void AtomicFile::open(const fs::path& shown) {
    const fs::path folder = folderOf(target_);
    removeStaleTemporaries(folder);
    // Created with the target's permissions from the start, so the new content
    // is never readable by more users than the old.
#ifdef O_TMPFILE
    if (!atomicfile_detail::namedTemporariesOnly() && procFdUsable()) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_);
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail(shown, lastError());
    }
#endif
    for (int attempt = 0; fd_ < 0; ++attempt) {
        fs::path name = tempNameFor(target_);
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_);
        if (fd_ >= 0)
            temp_ = std::move(name);
        else if (errno != EEXIST || attempt == 8)
            fail(shown, lastError());
    }
    // The umask may have narrowed the old permissions; a file system without
    // permissions still takes the content.
    if (existed_) (void)::fchmod(fd_, mode_);
}

void AtomicFile::discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

void AtomicFile::commitBytes(std::string_view bytes, FolderSync* batch) {
    // The protection may have changed since the start.
    std::error_code err = refusedWrite(target_);
    if (!err && alreadyHolds(target_, existingSize_, bytes)) {
        discard();
        return;
    }
    if (!err) err = writeAll(fd_, bytes);
    // The content reaches the disk before its name does, so a power cut
    // leaves the old file or the new one, never an empty one.
    if (!err && !batch) err = syncFd(fd_);
    bool linked = false;
    if (!err && temp_.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        // A new file takes its name in one step: a writer killed at any
        // moment leaves no temporary name behind.
        if (!existed_ && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0)
            linked = true;
        else if (!existed_ && errno != EEXIST)
            err = lastError();
        // An unnamed file cannot be renamed over the target (a link to an
        // existing name fails), so it gets a fresh name first; the rename
        // follows at once, so that only a kill between the two leaves it.
        for (int attempt = 0; !linked && temp_.empty() && !err; ++attempt) {
            fs::path name = tempNameFor(target_);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                temp_ = std::move(name);
            else if (errno != EEXIST || attempt == 8)
                err = lastError();
        }
    }
    if (!err && !linked && ::rename(temp_.c_str(), target_.c_str()) != 0) err = lastError();
    if (!err) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) err = lastError();
    }
    if (err) {
        discard();
        fail(target_, err);
    }
    temp_.clear();
    if (batch)
        batch->add(folderOf(target_));
    else if (const std::error_code flushed = syncFolder(folderOf(target_)))
        fail(target_, flushed);
}

void ignoreFileSizeSignal() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace zelto
