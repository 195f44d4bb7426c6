#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zelto {

// The file-system steps of replacing a whole folder at once, kept apart so
// that each platform supplies its own. Failures throw std::system_error
// carrying the path they concern in what().

// Writes new files into a folder it creates, through one handle on it, and
// flushes them all at once.
class FolderWriter {
public:
    // Creates `folder`, which must not exist yet.
    explicit FolderWriter(const std::filesystem::path& folder);
    ~FolderWriter();
    FolderWriter(const FolderWriter&) = delete;
    FolderWriter& operator=(const FolderWriter&) = delete;

    // A new file `name` holding exactly `bytes`; with `mode`, that file's
    // permission bits (a file carried over keeps its own; where the system
    // has no such bits, nothing).
    void write(const std::string& name, std::string_view bytes, std::optional<unsigned> mode = std::nullopt);
    // Every file written so far reaches the disk, and the folder with them.
    void sync();

private:
    std::filesystem::path folder_;
    int fd_ = -1;
};

// Puts `next` where `live` is, in one step where the file system can exchange
// two names (`live`'s old content is then found at `next`); elsewhere `live`
// is first renamed to `old`, then `next` to `live`. A `live` that does not
// exist is simply replaced. Then the parent folder is flushed.
void swapFolders(const std::filesystem::path& live, const std::filesystem::path& next,
                 const std::filesystem::path& old);

// For tests: swap with two renames, as on a file system that cannot exchange.
void forceTwoRenameSwap(bool on);

}  // namespace zelto
