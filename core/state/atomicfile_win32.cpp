#include <io.h>
#include <windows.h>

#include <fcntl.h>
#include <chrono>

#include "state/atomicfile.h"
#include "state/atomicfile_detail.h"
#include "state/filereader.h"
#include "state/win32files.h"

namespace zelto {

namespace fs = std::filesystem;

using atomicfile_detail::fail;
using atomicfile_detail::folderOf;
using atomicfile_detail::kStaleAfter;
using atomicfile_detail::tempNameFor;

namespace {

[[noreturn]] void failUnspellable(const fs::path& path) {
    throw AtomicFileError(path, win32::unspellableCode(), win32::kUnspellable);
}

// Removes the named temporary files that killed writers left in `folder`.
void removeStaleTemporaries(const fs::path& folder) {
    if (!atomicfile_detail::dueForSweep(folder)) return;
    const auto dir = win32::ansiPath(folder);
    if (!dir) return;
    WIN32_FIND_DATAA entry{};
    const HANDLE find = ::FindFirstFileA((*dir + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    FILETIME nowFt{};
    ::GetSystemTimeAsFileTime(&nowFt);
    const auto ticks = [](const FILETIME& ft) {
        return (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    };
    // FILETIME counts 100-nanosecond steps.
    const unsigned long long stale =
        static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::seconds>(kStaleAfter).count()) *
        10'000'000ULL;
    do {
        if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        if (!atomicfile_detail::isOurTemporary(entry.cFileName)) continue;
        if (ticks(nowFt) - ticks(entry.ftLastWriteTime) < stale) continue;
        (void)::DeleteFileA((*dir + "\\" + entry.cFileName).c_str());
    } while (::FindNextFileA(find, &entry));
    ::FindClose(find);
}

HANDLE osHandle(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

std::error_code writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return win32::lastErrorCode();
        bytes.remove_prefix(written);
    }
    return {};
}

// True when `target` already holds exactly these bytes: the write and its
// flush are skipped, as they are on other systems.
bool alreadyHolds(const fs::path& target, std::optional<std::uintmax_t> size, std::string_view data) {
    if (size != data.size()) return false;
    try {
        return readRegularFile(target, data.size()) == data;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace

namespace atomicfile_detail {

// The read-only attribute, and the file's access rights, both count: opening
// the file for writing (and closing it at once) asks for exactly that.
std::error_code refusedWrite(const fs::path& target) {
    const auto name = win32::ansiPath(target);
    if (!name) return {};  // the write itself reports it
    const DWORD attributes = ::GetFileAttributesA(name->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return win32::errorCode(ERROR_ACCESS_DENIED);
    const HANDLE file = ::CreateFileA(name->c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        return {};
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) return win32::errorCode(error);
    return {};  // gone meanwhile, or not for us to judge: the move decides
}

}  // namespace atomicfile_detail

using atomicfile_detail::refusedWrite;

// Each file is flushed when it is committed and each move is written through,
// since Windows flushes no folder at an unprivileged program's request: the
// batch only makes sure that its folders are still there.
void FolderSync::flush() {
    const std::vector<fs::path> folders = std::move(folders_);
    folders_.clear();
    for (const fs::path& folder : folders) {
        const auto name = win32::ansiPath(folder);
        const HANDLE handle = name ? ::CreateFileA(name->c_str(), GENERIC_READ,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                                   : INVALID_HANDLE_VALUE;
        if (handle == INVALID_HANDLE_VALUE) fail(folder, name ? win32::lastErrorCode() : win32::unspellableCode());
        ::CloseHandle(handle);
    }
}

void AtomicFile::open(const fs::path& shown) {
    const fs::path folder = folderOf(target_);
    // Windows answers "path not found" where a part of the folder is a file.
    std::error_code ec;
    for (fs::path part = folder; !part.empty() && part != part.root_path(); part = part.parent_path()) {
        const fs::file_status st = fs::status(part, ec);
        if (fs::exists(st) && !fs::is_directory(st)) fail(shown, std::make_error_code(std::errc::not_a_directory));
        if (fs::exists(st)) break;
    }
    removeStaleTemporaries(folder);
    // Windows has no unnamed files that could be given a name later.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        fs::path name = tempNameFor(target_);
        const auto ansi = win32::ansiPath(name);
        if (!ansi) failUnspellable(shown);
        const HANDLE file = ::CreateFileA(ansi->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
            if (fd_ < 0) {
                ::CloseHandle(file);
                (void)::DeleteFileA(ansi->c_str());
                fail(shown, std::make_error_code(std::errc::too_many_files_open));
            }
            temp_ = std::move(name);
        } else if (const DWORD error = ::GetLastError();
                   (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 8) {
            fail(shown, win32::errorCode(error));
        }
    }
}

void AtomicFile::discard() noexcept {
    if (fd_ >= 0) ::_close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        if (const auto name = win32::ansiPath(temp_)) ::DeleteFileA(name->c_str());
    }
    temp_.clear();
}

void AtomicFile::commitBytes(std::string_view bytes, FolderSync* batch) {
    // The protection may have changed since the start.
    std::error_code err = refusedWrite(target_);
    if (!err && alreadyHolds(target_, existingSize_, bytes)) {
        discard();
        return;
    }
    const HANDLE file = osHandle(fd_);
    if (!err) err = writeAll(file, bytes);
    // The content reaches the disk before its name does, so a power cut
    // leaves the old file or the new one, never an empty one.
    if (!err && !::FlushFileBuffers(file)) err = win32::lastErrorCode();
    if (!err) {
        const int fd = fd_;
        fd_ = -1;
        if (::_close(fd) != 0) err = std::make_error_code(std::errc::io_error);
    }
    if (!err) {
        const auto from = win32::ansiPath(temp_);
        const auto to = win32::ansiPath(target_);
        if (!from || !to)
            err = win32::unspellableCode();
        else if (!::MoveFileExA(from->c_str(), to->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            err = win32::lastErrorCode();
    }
    if (err) {
        discard();
        fail(target_, err);
    }
    temp_.clear();
    if (batch) batch->add(folderOf(target_));
}

// Windows has no file-size signal.
void ignoreFileSizeSignal() {}

}  // namespace zelto
