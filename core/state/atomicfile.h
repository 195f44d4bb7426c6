#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "state/error.h"

namespace zelto {

// A file whose content could not be replaced.
class AtomicFileError : public FileSystemError {
public:
    AtomicFileError(std::filesystem::path path, std::error_code code, std::string reason)
        : FileSystemError("write", std::move(path), code, std::move(reason)) {}
};

// Folders whose flush to disk is put off until many files in them have been
// replaced: one flush of the file system and of each folder at the end instead
// of one per file, which costs milliseconds each. Until flush() a power cut
// may lose the files replaced since the batch began (a process crash cannot).
class FolderSync {
public:
    FolderSync() = default;
    // Flushes what is left; failures are ignored here.
    ~FolderSync();
    FolderSync(const FolderSync&) = delete;
    FolderSync& operator=(const FolderSync&) = delete;

    void add(const std::filesystem::path& folder);
    // Flushes the file systems and folders added since the last flush. Throws
    // AtomicFileError naming the first folder that failed.
    void flush();

private:
    std::vector<std::filesystem::path> folders_;
};

// The replacement of one file's content in a single step: the new content goes
// to a temporary file in the same folder, renamed over the target on commit.
// Until then, and after any failure, the target keeps its old content whole.
// The temporary file has no name where the file system allows it, so a killed
// writer leaves nothing behind; named ones that a killed writer left are
// removed when a later write in the folder begins.
class AtomicFile {
public:
    // Starts replacing `path`, or the file a symlink there points to. A target
    // the user may not write fails here, and so does a folder that refuses the
    // temporary file. Throws AtomicFileError.
    explicit AtomicFile(const std::filesystem::path& path);
    // Not committed: the temporary file goes, the target stays as it was.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The file being replaced: the path given, or the file its symlink names.
    [[nodiscard]] const std::filesystem::path& target() const { return target_; }
    // Whether the target existed when the replacement started.
    [[nodiscard]] bool replacesExisting() const { return existed_; }

    // Puts `bytes` in the target's place, with the old file's permissions, and
    // flushes file and folder to disk; with a batch, the flushes are the
    // batch's. A target that already holds exactly these bytes is left
    // untouched. Throws AtomicFileError, and the target keeps its old content.
    // Call once.
    void commit(std::string_view bytes, FolderSync* batch = nullptr);

private:
    void open(const std::filesystem::path& shown);
    void commitBytes(std::string_view bytes, FolderSync* batch);
    // Closes and removes the temporary file.
    void discard() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temp_;  // the named temporary file, once there is one
    int fd_ = -1;                 // the temporary file; -1 once committed or discarded
    bool existed_ = false;
    unsigned mode_ = 0666;                        // the new file's permission bits
    std::optional<std::uintmax_t> existingSize_;  // a regular file's, for the same-bytes check
};

// Replaces the whole content of `path` at once (see AtomicFile).
void replaceFile(const std::filesystem::path& path, std::string_view bytes);

// A write past the file-size limit then fails with EFBIG, reported like any
// failed write, instead of the signal ending the program. Call once at start.
void ignoreFileSizeSignal();

// For tests: make every AtomicFile use a named temporary file, as on a file
// system that has no unnamed ones.
void forceNamedTemporaries(bool on);

}  // namespace zelto
