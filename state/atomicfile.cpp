#include "state/atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <random>

namespace zelto {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> namedOnly{false};

// A temporary file left this long by a writer that never finished is stale:
// no write of ours takes minutes between creating it and renaming it.
constexpr std::chrono::minutes kStaleAfter{5};

constexpr std::string_view kTempTag = ".zelto-";

std::error_code errnoCode(int e) { return {e ? e : EIO, std::generic_category()}; }
std::error_code lastError() { return errnoCode(errno); }

[[noreturn]] void fail(const fs::path& path, std::error_code code) {
    throw AtomicFileError(path, code, code.message());
}

fs::path folderOf(const fs::path& target) {
    fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// A name no other writer picks, also across processes writing the same folder.
fs::path tempNameFor(const fs::path& target) {
    static const unsigned long long seed = [] {
        std::random_device rd;
        return (static_cast<unsigned long long>(rd()) << 32) ^ rd();
    }();
    static std::atomic<unsigned long long> counter{0};
    char tag[17];
    const auto [end, ec] = std::to_chars(tag, tag + sizeof tag - 1, seed + counter++, 16);
    (void)ec;
    return target.parent_path() / ("." + target.filename().string() + std::string(kTempTag) + std::string(tag, end));
}

// The names tempNameFor makes: a dot, the target's name, the tag, 1 to 16
// lower-case hex digits. Nothing else in a folder is ever removed as ours.
bool isOurTemporary(std::string_view name) {
    if (name.empty() || name[0] != '.') return false;
    const std::size_t tag = name.rfind(kTempTag);
    if (tag == std::string_view::npos || tag < 2) return false;
    const std::string_view hex = name.substr(tag + kTempTag.size());
    if (hex.empty() || hex.size() > 16) return false;
    return std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the named temporary files that killed writers left in `folder`.
// A folder is looked through at most once in kStaleAfter, so a store of
// thousands of files is not listed once per file.
void removeStaleTemporaries(const fs::path& folder) {
    static std::mutex mutex;
    static std::map<fs::path, std::chrono::steady_clock::time_point> swept;
    const auto now = std::chrono::steady_clock::now();
    {
        const std::lock_guard lock(mutex);
        const auto [it, first] = swept.try_emplace(folder, now);
        if (!first) {
            if (now - it->second < kStaleAfter) return;
            it->second = now;
        }
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::time_t cutoff =
        std::time(nullptr) - std::chrono::duration_cast<std::chrono::seconds>(kStaleAfter).count();
    const int dfd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isOurTemporary(entry->d_name)) continue;
        struct stat st {};
        if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_mtime >= cutoff) continue;
        (void)::unlinkat(dfd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// Renaming past a file's protection would replace what the user may not
// write, since the rename needs only the folder's permission.
std::error_code refusedWrite(const fs::path& target) {
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0) return {};
    const int e = errno;
    if (e == EACCES || e == EPERM || e == EROFS) return errnoCode(e);
    return {};  // gone meanwhile, or not for us to judge: the rename decides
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

FolderSync::~FolderSync() {
    try {
        flush();
    } catch (...) {
        // Nothing left to undo: the files are in place, only their flush failed.
    }
}

void FolderSync::add(const fs::path& folder) {
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(folder);
}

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

AtomicFile::AtomicFile(const fs::path& path) : target_(path) {
    try {
        std::error_code ec;
        fs::file_status st = fs::symlink_status(path, ec);
        if (fs::is_symlink(st)) {
            fs::path resolved = fs::canonical(path, ec);
            if (!ec) target_ = std::move(resolved);
            st = fs::status(target_, ec);
        }
        if (fs::is_directory(st))
            throw AtomicFileError(path, std::make_error_code(std::errc::is_a_directory), "a folder, not a file");
        if (fs::exists(st)) {
            existed_ = true;
            if (st.permissions() != fs::perms::unknown) mode_ = static_cast<unsigned>(st.permissions()) & 07777;
            if (fs::is_regular_file(st)) {
                const std::uintmax_t size = fs::file_size(target_, ec);
                if (!ec) existingSize_ = size;
            }
            if (const std::error_code refused = refusedWrite(target_)) fail(path, refused);
        }
        open(path);
    } catch (const std::bad_alloc&) {
        discard();
        fail(path, std::make_error_code(std::errc::not_enough_memory));
    }
}

void AtomicFile::open(const fs::path& shown) {
    const fs::path folder = folderOf(target_);
    removeStaleTemporaries(folder);
    // Created with the target's permissions from the start, so the new content
    // is never readable by more users than the old.
#ifdef O_TMPFILE
    if (!namedOnly && procFdUsable()) {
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

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

void AtomicFile::commit(std::string_view bytes, FolderSync* batch) {
    if (fd_ < 0) throw AtomicFileError(target_, std::make_error_code(std::errc::invalid_argument), "already finished");
    try {
        commitBytes(bytes, batch);
    } catch (const std::bad_alloc&) {
        discard();
        fail(target_, std::make_error_code(std::errc::not_enough_memory));
    }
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
    if (!err && temp_.empty()) {
        // An unnamed file cannot be renamed over the target (a link to an
        // existing name fails), so it gets a fresh name first.
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; temp_.empty() && !err; ++attempt) {
            fs::path name = tempNameFor(target_);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                temp_ = std::move(name);
            else if (errno != EEXIST || attempt == 8)
                err = lastError();
        }
    }
    if (!err) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) err = lastError();
    }
    if (!err && ::rename(temp_.c_str(), target_.c_str()) != 0) err = lastError();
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

void replaceFile(const fs::path& path, std::string_view bytes) {
    AtomicFile file(path);
    file.commit(bytes);
}

void ignoreFileSizeSignal() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

void forceNamedTemporaries(bool on) { namedOnly = on; }

}  // namespace zelto
