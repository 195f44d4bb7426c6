#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "state/error.h"

namespace zelto {

// A file whose content could not be read. The description names the file and
// says why; the code and the reason let a caller sort the failure.
class FileReadError : public Error {
public:
    FileReadError(std::filesystem::path path, std::error_code code, std::string reason)
        : Error("Cannot read " + path.string() + " (" + reason + ")"), path_(std::move(path)), code_(code),
          reason_(std::move(reason)) {}

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::error_code code() const { return code_; }
    [[nodiscard]] const std::string& reason() const { return reason_; }

private:
    std::filesystem::path path_;
    std::error_code code_;
    std::string reason_;
};

// The whole content of the regular file at `path` (a symlink to one is
// followed). Anything else (a FIFO, a device, a folder) is refused without
// waiting on it, and a file larger than `limit` bytes (code file_too_large)
// before any of it is read. Throws FileReadError, also when memory runs out.
[[nodiscard]] std::string readRegularFile(const std::filesystem::path& path, std::size_t limit);

}  // namespace zelto
