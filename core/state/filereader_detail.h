#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

// What the portable part of the file reader shares with its per-system parts
// (filereader_posix.cpp, filereader_win32.cpp).
namespace zelto::filereader_detail {

[[noreturn]] void fail(const std::filesystem::path& path, std::error_code code, std::string reason);

// Refuses a file larger than `limit` bytes before any of it is read.
void checkSize(const std::filesystem::path& path, std::uintmax_t size, std::size_t limit);

// Reads through `read` (bytes read into the buffer, 0 at the end; it throws
// on failure) until the end, at most one byte more than `limit`.
[[nodiscard]] std::string readAll(const std::filesystem::path& path, std::uintmax_t sizeHint, std::size_t limit,
                                  const std::function<std::size_t(char*, std::size_t)>& read);

// Per system: opens `path` without blocking, refuses anything but a regular
// file, reads it with readAll.
[[nodiscard]] std::string readRegular(const std::filesystem::path& path, std::size_t limit);

}  // namespace zelto::filereader_detail
