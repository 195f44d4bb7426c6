#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "state/error.h"

namespace zelto {

// A file whose content could not be read.
class FileReadError : public FileSystemError {
public:
    FileReadError(std::filesystem::path path, std::error_code code, std::string reason)
        : FileSystemError("read", std::move(path), code, std::move(reason)) {}
};

// The whole content of the regular file at `path` (a symlink to one is
// followed). Anything else (a FIFO, a device, a folder) is refused without
// waiting on it, and a file larger than `limit` bytes (code file_too_large)
// before any of it is read. Throws FileReadError, also when memory runs out.
[[nodiscard]] std::string readRegularFile(const std::filesystem::path& path, std::size_t limit);

}  // namespace zelto
