#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "state/error.h"

namespace zelto {

// A file whose content could not be replaced. The description names the file
// and says why; the code and the reason let a caller sort the failure.
class AtomicFileError : public Error {
public:
    AtomicFileError(std::filesystem::path path, std::error_code code, std::string reason)
        : Error("Cannot write " + path.string() + " (" + reason + ")"),
          path_(std::move(path)),
          code_(code),
          reason_(std::move(reason)) {}

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::error_code code() const { return code_; }
    // The system's words for the failure, or ours when it gave none.
    [[nodiscard]] const std::string& reason() const { return reason_; }

private:
    std::filesystem::path path_;
    std::error_code code_;
    std::string reason_;
};

// The replacement of one file's content in a single step: the new content goes
// to a temporary file in the same folder, renamed over the target on commit.
// Until then, and after any failure, the target keeps its old content whole.
class AtomicFile {
public:
    // Starts replacing `path`, or the file a symlink there points to. The
    // temporary file is created here, so a folder that refuses it fails now.
    // Throws AtomicFileError.
    explicit AtomicFile(const std::filesystem::path& path);
    // Not committed: the temporary file goes, the target stays as it was.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The file being replaced: the path given, or the file its symlink names.
    [[nodiscard]] const std::filesystem::path& target() const { return target_; }
    // Whether the target existed when the replacement started.
    [[nodiscard]] bool replacesExisting() const { return existed_; }

    // Puts `bytes` in the target's place, with the old file's permissions. A
    // target that already holds exactly these bytes is left untouched. Throws
    // AtomicFileError, and the target keeps its old content. Call once.
    void commit(std::string_view bytes);

private:
    // Closes and removes the temporary file.
    void discard() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temp_;  // empty once committed or discarded
    std::ofstream out_;
    bool existed_ = false;
    std::optional<std::filesystem::perms> keepPerms_;
    std::optional<std::uintmax_t> existingSize_;  // a regular file's, for the same-bytes check
};

// Replaces the whole content of `path` at once (see AtomicFile).
void replaceFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zelto
