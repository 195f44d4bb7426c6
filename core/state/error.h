#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "state/pathtext.h"

namespace zelto {

// The one error type the core throws; its text is ready to show to the user.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& description) : std::runtime_error(description) {}
    [[nodiscard]] std::string description() const { return what(); }
};

// A file the system would not let us read or write. The description names the
// file and says why; the code and the reason let a caller sort the failure.
class FileSystemError : public Error {
public:
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::error_code code() const { return code_; }
    // The system's words for the failure, or ours when it gave none.
    [[nodiscard]] const std::string& reason() const { return reason_; }

protected:
    // `doing`: "read" or "write".
    FileSystemError(const char* doing, std::filesystem::path path, std::error_code code, std::string reason)
        : Error(std::string("Cannot ") + doing + " " + pathText(path) + " (" + reason + ")"), path_(std::move(path)),
          code_(code), reason_(std::move(reason)) {}

private:
    std::filesystem::path path_;
    std::error_code code_;
    std::string reason_;
};

}  // namespace zelto
