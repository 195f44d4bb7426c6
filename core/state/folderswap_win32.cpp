#include <windows.h>

#include <atomic>

#include "state/atomicfile.h"
#include "state/folderswap.h"
#include "state/win32files.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, std::error_code code) {
    throw AtomicFileError(path, code, code.message());
}

std::string spelled(const fs::path& path) {
    const auto name = win32::ansiPath(path);
    if (!name) throw AtomicFileError(path, win32::unspellableCode(), win32::kUnspellable);
    return *name;
}

void moveOrFail(const fs::path& from, const fs::path& to) {
    if (!::MoveFileExA(spelled(from).c_str(), spelled(to).c_str(), MOVEFILE_WRITE_THROUGH))
        fail(from, win32::lastErrorCode());
}

}  // namespace

FolderWriter::FolderWriter(const fs::path& folder) : folder_(folder) {
    if (!::CreateDirectoryA(spelled(folder).c_str(), nullptr)) fail(folder, win32::lastErrorCode());
}

FolderWriter::~FolderWriter() = default;

void FolderWriter::write(const std::string& name, std::string_view bytes, std::optional<unsigned>) {
    const fs::path path = folder_ / name;
    const std::string ansi = spelled(path);
    const HANDLE file =
        ::CreateFileA(ansi.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail(path, win32::lastErrorCode());
    std::error_code err;
    while (!err && !bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0)
            err = win32::lastErrorCode();
        else
            bytes.remove_prefix(written);
    }
    // Windows flushes no folder at a plain program's request, so each file
    // reaches the disk before the swap can name it.
    if (!err && !::FlushFileBuffers(file)) err = win32::lastErrorCode();
    ::CloseHandle(file);
    if (err) {
        // A file that failed half-way does not stay: the name may be written again.
        (void)::DeleteFileA(ansi.c_str());
        fail(path, err);
    }
}

// Every file was flushed as it was written.
void FolderWriter::sync() {}

// Windows cannot exchange two folders' names: `live` moves aside first, and a
// start-up that finds it missing between the two moves completes the swap
// from `next`, which is whole by then.
void swapFolders(const fs::path& live, const fs::path& next, const fs::path& old) {
    if (::GetFileAttributesA(spelled(live).c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) fail(live, win32::errorCode(error));
        moveOrFail(next, live);
        return;
    }
    moveOrFail(live, old);
    moveOrFail(next, live);
}

// Two moves are the only way here.
void forceTwoRenameSwap(bool) {}

}  // namespace zelto
