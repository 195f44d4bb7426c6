#include <windows.h>

#include <cerrno>
#include <clocale>

#include "state/win32files.h"

namespace zelto::win32 {

std::error_code errorCode(unsigned long error) {
    int e = EIO;
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: e = ENOENT; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: e = EACCES; break;
        case ERROR_WRITE_PROTECT: e = EROFS; break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: e = EEXIST; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: e = ENOSPC; break;
        case ERROR_FILE_TOO_LARGE: e = EFBIG; break;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER: e = EINVAL; break;
        case ERROR_FILENAME_EXCED_RANGE: e = ENAMETOOLONG; break;
        case ERROR_DIRECTORY: e = ENOTDIR; break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: e = ENOMEM; break;
        default: break;
    }
    return {e, std::generic_category()};
}

std::error_code lastErrorCode() { return errorCode(::GetLastError()); }

std::optional<std::string> ansiPath(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    if (wide.empty()) return std::string();
    BOOL lossy = FALSE;
    const int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy) return std::nullopt;
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                          nullptr, &lossy);
    if (lossy) return std::nullopt;
    return out;
}

void useAnsiCodePageForPaths() {
    if (!std::setlocale(LC_CTYPE, ".ACP")) std::setlocale(LC_CTYPE, "");
}

std::error_code unspellableCode() { return std::make_error_code(std::errc::illegal_byte_sequence); }

}  // namespace zelto::win32
