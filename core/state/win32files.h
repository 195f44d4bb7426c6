#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

// The file layer's helpers on Windows (built there only).
namespace zelto::win32 {

// A Windows error (GetLastError) as the portable error the rest of the
// program sorts failures by; the codes without a counterpart read as an I/O error.
[[nodiscard]] std::error_code errorCode(unsigned long error);
[[nodiscard]] std::error_code lastErrorCode();

// The path spelled in the system's ANSI code page, for the A functions that
// every file name goes through, as it does in record files. Empty when a
// character has no spelling there: a best-fit stand-in could name another file.
[[nodiscard]] std::optional<std::string> ansiPath(const std::filesystem::path& path);

// Narrow text (code page bytes) becomes a file name through the C library's
// multibyte conversion: this makes that the ANSI code page, the one the A
// functions use, so that a path read from a record file names the same file
// here as there. Call once at start, before any path is made.
void useAnsiCodePageForPaths();

// The error code and words for a path ansiPath cannot spell.
[[nodiscard]] std::error_code unspellableCode();
inline constexpr const char* kUnspellable = "the name cannot be written in the system's code page";

}  // namespace zelto::win32
