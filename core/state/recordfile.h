#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "state/error.h"

namespace zelto {

enum class FileErrorKind {
    FileNotFound,
    PathNotFound,
    FileAlreadyOpen,
    TooManyFiles,
    InputPastEndOfFile,
    Overflow,
    BadFileNumber,  // a number outside 1..255, or not open in the mode asked for
    Other,          // any other refusal of the file system (no access, disk full …)
};

// A failure of the record-file layer: a kind that callers may test and a
// readable description that callers show to the user.
class RecordFileError : public Error {
public:
    RecordFileError(FileErrorKind kind, const std::string& description) : Error(description), kind_(kind) {}
    [[nodiscard]] FileErrorKind kind() const { return kind_; }

private:
    FileErrorKind kind_;
};

enum class OpenMode { Input, Output, Append };

class FolderSync;

// The table of open record files, numbered 1 to 255. One table serves the
// whole program, as the numbers are shared by every operation.
//
// Files opened for writing are built in a temporary file in the same folder
// and renamed over the target when closed, so a crash or a failed write never
// leaves a truncated file: the bytes written are exactly the record format.
// Files opened for reading are read whole at the open, and only regular files.
class RecordFiles {
public:
    static constexpr int kMaxNumber = 255;
    // No path is longer; a longer record is damaged input.
    static constexpr std::size_t kMaxRecordBytes = 4096;
    // 32767 of the longest records, each with its quotes and CR LF: a larger
    // file is refused before it is read.
    static constexpr std::size_t kMaxFileBytes = 32767 * (kMaxRecordBytes + 4);

    RecordFiles();
    ~RecordFiles();
    RecordFiles(const RecordFiles&) = delete;
    RecordFiles& operator=(const RecordFiles&) = delete;

    [[nodiscard]] int FreeFileNumber() const;
    void OpenRecordFile(const std::filesystem::path& path, OpenMode mode, int number);

    void WriteRecord(int number, std::string_view text);
    void WriteInteger(int number, std::int64_t value);

    [[nodiscard]] std::string ReadText(int number);
    [[nodiscard]] std::int16_t ReadInt16(int number);
    [[nodiscard]] std::int32_t ReadInt32(int number);
    [[nodiscard]] bool AtEndOfFile(int number) const;

    // Closing commits a file open for writing; a number not in use is no failure.
    void CloseRecordFile(int number);
    // Never throws: used on failure paths. A file whose writing failed is
    // dropped, so its previous content stays whole.
    void CloseAllRecordFiles() noexcept;
    // Gives the number up without committing: a file open for writing keeps
    // its previous content. A number not in use is no failure.
    void AbandonRecordFile(int number) noexcept;

    [[nodiscard]] bool IsOpen(int number) const;
    [[nodiscard]] int OpenCount() const;

    struct Open;  // one open file

private:
    Open& opened(int number) const;
    Open& openedForInput(int number) const;
    std::int64_t readInteger(int number, std::int64_t lo, std::int64_t hi);

    std::array<std::unique_ptr<Open>, kMaxNumber + 1> table_;
    FolderSync* batch_ = nullptr;
    friend class FlushBatch;
};

// While it lives, the files that `files` commits reach the disk together, at
// flush() or at its end, instead of one by one (see FolderSync).
class FlushBatch {
public:
    explicit FlushBatch(RecordFiles& files);
    // Flushes what is left; a failure is ignored here.
    ~FlushBatch();
    FlushBatch(const FlushBatch&) = delete;
    FlushBatch& operator=(const FlushBatch&) = delete;

    // Throws RecordFileError (Other) naming the folder that failed.
    void flush();

private:
    RecordFiles& files_;
    std::unique_ptr<FolderSync> sync_;
};

// Description texts for the kinds without a system message of their own.
[[nodiscard]] std::string describe(FileErrorKind kind);

// Paths whose text a record cannot hold: it ends at the first double quote and
// at a line end, so such a path would read back as a different one.
[[nodiscard]] bool recordCanHold(std::string_view text);

}  // namespace zelto
