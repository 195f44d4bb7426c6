/*
 * Locks a store by holding an exclusive system lock on a file in its folder. tryLock opens the
 * file, wraps the handle in a hold and asks for the lock without waiting; the lock lasts as long
 * as the returned hold. usable opens the same file without locking it, to explain in words why
 * locking could not work.
 */
#include "platform/windows/lockfilestorelock.h"

#include <windows.h>

#include "platform/windows/systemerror.h"
#include "state/win32files.h"

namespace zelto {

namespace {

// Sharing read and write lets a second program open the file while the first holds it, so
// contention shows up at LockFileEx and not as a failed open.
HANDLE openLockFile(const std::string& name) {
    return ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

class LockFileHold : public StoreLock::Hold {
public:
    explicit LockFileHold(HANDLE file) : file_(file) {}
    ~LockFileHold() override { ::CloseHandle(file_); }  // closing lets go of the lock
    LockFileHold(const LockFileHold&) = delete;
    LockFileHold& operator=(const LockFileHold&) = delete;

private:
    HANDLE file_;
};

}  // namespace

StoreLock::Attempt LockFileStoreLock::tryLock(const std::filesystem::path& folder) {
    // The lock file stays in place: removing it would let a waiter lock a file
    // that no longer has a name while a newcomer locks a fresh one.
    const auto name = win32::ansiPath(folder / ".lock");
    if (!name) return {};
    const HANDLE file = openLockFile(*name);
    if (file == INVALID_HANDLE_VALUE) return {};
    // Owns the handle from here on, so each return below closes it unless the hold is moved out.
    auto hold = std::make_unique<LockFileHold>(file);
    if (::GetFileType(file) != FILE_TYPE_DISK) return {};
    OVERLAPPED whole{};
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
        return {std::move(hold)};
    // The second field is true just when another handle holds the lock. It is read before `hold`
    // is destroyed, so CloseHandle cannot change the error first.
    return {nullptr, ::GetLastError() == ERROR_LOCK_VIOLATION};
}

Result LockFileStoreLock::usable(const std::filesystem::path& folder) {
    const auto name = win32::ansiPath(folder / ".lock");
    if (!name) return Result::failure(std::string("Zelto cannot lock its store: ") + win32::kUnspellable + ".");
    const HANDLE file = openLockFile(*name);
    if (file == INVALID_HANDLE_VALUE)
        return Result::failure("Zelto cannot lock its store with " + *name + " (" +
                               describeSystemError(::GetLastError()) + ").");
    const bool disk = ::GetFileType(file) == FILE_TYPE_DISK;
    ::CloseHandle(file);
    if (!disk) return Result::failure("Zelto cannot lock its store with " + *name + ": it is not a file.");
    return Result::success();
}

}  // namespace zelto
