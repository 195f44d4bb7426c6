/*
 * Turns Windows error numbers into std::error_code values and paths into ANSI code page bytes. An
 * error code keeps the raw Windows number together with one shared category, which supplies both
 * the system's wording and the errno value used in portable comparisons. For paths, ansiPath
 * encodes a wide path for the A functions, while useAnsiCodePageForPaths sets the process locale
 * that narrow names are decoded with.
 */
#include <windows.h>

#include <cerrno>
#include <clocale>
#include <string>

#include "state/win32files.h"

namespace zelto::win32 {

namespace {

// The errno value each Windows error stands for: the file layer tells its
// failures apart by these, on every system.
int errnoFor(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILE_TOO_LARGE: return EFBIG;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER: return EINVAL;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        default: return EIO;
    }
}

// Windows' own errors: compared as the errno values they stand for, and
// worded as Windows words them ("Access is denied."), not as POSIX does.
class WindowsCategory : public std::error_category {
public:
    [[nodiscard]] const char* name() const noexcept override { return "windows"; }
    [[nodiscard]] std::string message(int error) const override {
        char* text = nullptr;
        // No arguments are passed, so IGNORE_INSERTS leaves placeholders such as %1 in the text as
        // they are. ALLOCATE_BUFFER makes the system allocate the text, which is why &text is cast
        // and LocalFree must release it.
        const DWORD size = ::FormatMessageA(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
        std::string out = size > 0 && text ? std::string(text, size) : std::string();
        if (text) ::LocalFree(text);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
        if (out.empty()) out = "Windows error " + std::to_string(error);
        return out;
    }
    // Comparing a code with std::errc ends up here: ERROR_SHARING_VIOLATION gives EACCES and so
    // equals std::errc::permission_denied, while value() still returns the Windows number.
    [[nodiscard]] std::error_condition default_error_condition(int error) const noexcept override {
        return {errnoFor(static_cast<unsigned long>(error)), std::generic_category()};
    }
};

// Categories compare by address, so every code must refer to this single object.
const WindowsCategory& windowsCategory() {
    static const WindowsCategory category;
    return category;
}

}  // namespace

std::error_code errorCode(unsigned long error) { return {static_cast<int>(error), windowsCategory()}; }

// Call it right after the failed function, since a later API call can overwrite the thread's last
// error.
std::error_code lastErrorCode() { return errorCode(::GetLastError()); }

std::optional<std::string> ansiPath(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    // The conversion call rejects a length of zero, so an empty path is answered before it.
    if (wide.empty()) return std::string();
    BOOL lossy = FALSE;
    // This first call only measures. The length is passed explicitly, so no terminating NUL is
    // counted and the string gets exactly the path's bytes.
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
    // At start, before any thread reads the locale.
    if (!std::setlocale(LC_CTYPE, ".ACP")) std::setlocale(LC_CTYPE, "");  // NOLINT(concurrency-mt-unsafe)
}

std::error_code unspellableCode() { return std::make_error_code(std::errc::illegal_byte_sequence); }

}  // namespace zelto::win32
