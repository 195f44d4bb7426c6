/*
 * Opens a path for reading and turns away what is not a regular file before a byte is read. The
 * type, the attributes and the size all come from the one open handle, which readAll then reads
 * through the callback. Handle closes it on return and on each throw.
 */
#include <windows.h>

#include "state/filereader_detail.h"
#include "state/win32files.h"

namespace zelto::filereader_detail {

namespace fs = std::filesystem;

namespace {

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    [[nodiscard]] HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

[[noreturn]] void failLast(const fs::path& path) {
    const std::error_code code = win32::lastErrorCode();
    fail(path, code, code.message());
}

}  // namespace

std::string readRegular(const fs::path& path, std::size_t limit) {
    const auto name = win32::ansiPath(path);
    if (!name) fail(path, win32::unspellableCode(), win32::kUnspellable);
    // Backup semantics open a folder too, so that it is refused as one; other
    // writers and a rename over the file go on while it is read.
    const Handle file(::CreateFileA(name->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) failLast(path);
    BY_HANDLE_FILE_INFORMATION info{};
    // Device names open as well, so the handle's type is asked before its file information.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        fail(path, std::make_error_code(std::errc::invalid_argument), "not a regular file");
    if (!::GetFileInformationByHandle(file.get(), &info)) failLast(path);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        fail(path, std::make_error_code(std::errc::is_a_directory), "a folder, not a file");
    // Widened before the shift, since shifting a 32-bit DWORD by 32 is undefined. High 1 and low 5
    // give 4294967301.
    const std::uintmax_t size = (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return readAll(path, size, limit, [&](char* buf, std::size_t want) {
        DWORD got = 0;
        // ReadFile counts in a DWORD, so one call asks for 1 GiB at most; got may be less than
        // want.
        const DWORD chunk = want > (1u << 30) ? (1u << 30) : static_cast<DWORD>(want);
        if (!::ReadFile(file.get(), buf, chunk, &got, nullptr)) failLast(path);
        return static_cast<std::size_t>(got);
    });
}

}  // namespace zelto::filereader_detail
