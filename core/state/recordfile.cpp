/*
 * Keeps numbered record files in memory between open and close. Opening for input loads the whole
 * file, and reads then move a position through it; writes gather in a buffer that reaches the
 * target only when the close commits it. The codec handles the bytes, AtomicFile the replacement,
 * and failures from the layers below are rethrown as RecordFileError with a kind callers can test.
 * A FlushBatch can lend the table a FolderSync, which is handed to each commit while it is
 * attached.
 */
#include "state/recordfile.h"

#include <limits>
#include <new>
#include <optional>
#include <system_error>

#include "state/atomicfile.h"
#include "state/filereader.h"
#include "state/pathtext.h"
#include "state/recordcodec.h"

namespace zelto {

namespace fs = std::filesystem;

// One slot of the table. An empty slot means the number is free, so there is no separate flag to
// keep in step.
struct RecordFiles::Open {
    OpenMode mode;
    fs::path path;
    // Input: the whole file, read at open. Output/Append: the bytes to commit.
    std::string data;
    // Offset in data of the next field to read; it stays 0 for files open for writing.
    std::size_t pos = 0;
    std::optional<AtomicFile> out;  // Output/Append
};

std::string describe(FileErrorKind kind) {
    switch (kind) {
        case FileErrorKind::FileNotFound: return "File not found";
        case FileErrorKind::PathNotFound: return "Path not found";
        case FileErrorKind::FileAlreadyOpen: return "File already open";
        case FileErrorKind::TooManyFiles: return "Too many files";
        case FileErrorKind::InputPastEndOfFile: return "Input past end of file";
        case FileErrorKind::Overflow: return "Overflow";
        case FileErrorKind::BadFileNumber: return "Bad file name or number";
        case FileErrorKind::Other: return "Path/File access error";
    }
    return "Path/File access error";
}

bool recordCanHold(std::string_view text) { return text.find_first_of("\"\r\n") == std::string_view::npos; }

namespace {

[[noreturn]] void fail(FileErrorKind kind, const fs::path& path = {}) {
    std::string text = describe(kind);
    if (!path.empty()) text += ": " + pathText(path);
    throw RecordFileError(kind, text);
}

[[noreturn]] void failOther(const fs::path& path, const std::string& reason) {
    throw RecordFileError(FileErrorKind::Other,
                          describe(FileErrorKind::Other) + ": " + pathText(path) + " (" + reason + ")");
}

// A parent that exists but is no folder counts as missing too. A bare file name has no parent part
// and lies in the current folder, so the answer is false.
bool folderMissing(const fs::path& path) {
    const fs::path parent = path.parent_path();
    if (parent.empty()) return false;
    std::error_code ec;
    const fs::file_status st = fs::status(parent, ec);
    return st.type() == fs::file_type::not_found || (fs::exists(st) && !fs::is_directory(st));
}

// Maps a refused open of `path` to the layer's failure kinds.
[[noreturn]] void failOpen(std::error_code err, const fs::path& path, bool reading, const std::string& reason) {
    // The folder is looked at first because the system reports a missing file and a missing folder
    // with the same code.
    if (folderMissing(path)) fail(FileErrorKind::PathNotFound, path);
    // When writing, the file itself need not exist, so this code can only speak of the path.
    if (err == std::errc::no_such_file_or_directory)
        fail(reading ? FileErrorKind::FileNotFound : FileErrorKind::PathNotFound, path);
    if (err == std::errc::too_many_files_open || err == std::errc::too_many_files_open_in_system)
        fail(FileErrorKind::TooManyFiles, path);
    failOther(path, reason);
}

void readWhole(const fs::path& path, std::string& data) {
    try {
        data = readRegularFile(path, RecordFiles::kMaxFileBytes);
    } catch (const FileReadError& e) {
        if (e.code() == std::errc::file_too_large)
            failOther(path, "too large for a record file: more than " + std::to_string(RecordFiles::kMaxFileBytes) +
                                " bytes");
        failOpen(e.code(), path, true, e.reason());
    }
}

// The layer's failures are its own error; running out of memory is one more.
template <typename Op>
auto guarded(const fs::path& path, Op op) -> decltype(op()) {
    // Only bad_alloc is translated; a RecordFileError thrown inside op passes through unchanged.
    try {
        return op();
    } catch (const std::bad_alloc&) {
        failOther(path, "not enough memory");
    }
}

}  // namespace

RecordFiles::RecordFiles() = default;

RecordFiles::~RecordFiles() { CloseAllRecordFiles(); }

// The number is not reserved: until a file is opened on it, the next call returns the same one.
// Slot 0 is never handed out.
int RecordFiles::FreeFileNumber() const {
    for (int n = 1; n <= kMaxNumber; ++n)
        if (!table_[n]) return n;
    fail(FileErrorKind::TooManyFiles);
}

// The range is tested before the index, so any int may be asked about.
bool RecordFiles::IsOpen(int number) const { return number >= 1 && number <= kMaxNumber && table_[number] != nullptr; }

int RecordFiles::OpenCount() const {
    int count = 0;
    for (int n = 1; n <= kMaxNumber; ++n) count += table_[n] ? 1 : 0;
    return count;
}

RecordFiles::Open& RecordFiles::opened(int number) const {
    if (!IsOpen(number)) fail(FileErrorKind::BadFileNumber);
    return *table_[number];
}

RecordFiles::Open& RecordFiles::openedForInput(int number) const {
    Open& f = opened(number);
    if (f.mode != OpenMode::Input) fail(FileErrorKind::BadFileNumber, f.path);
    return f;
}

void RecordFiles::OpenRecordFile(const fs::path& path, OpenMode mode, int number) {
    if (number < 1 || number > kMaxNumber) fail(FileErrorKind::BadFileNumber);
    if (table_[number]) fail(FileErrorKind::FileAlreadyOpen, path);

    // The slot is filled only once everything has succeeded; a throw inside leaves the number
    // free.
    table_[number] = guarded(path, [&] {
        auto f = std::make_unique<Open>();
        f->mode = mode;
        f->path = path;
        if (mode == OpenMode::Input) {
            readWhole(path, f->data);
            return f;
        }
        try {
            f->out.emplace(path);
        } catch (const AtomicFileError& e) {
            failOpen(e.code(), path, false, e.reason());
        }
        // The old content goes into the buffer first, so the commit writes old and new records
        // together. With no existing file, Append starts empty like Output.
        if (mode == OpenMode::Append && f->out->replacesExisting()) readWhole(f->out->target(), f->data);
        return f;
    });
}

void RecordFiles::WriteRecord(int number, std::string_view text) {
    Open& f = opened(number);
    if (f.mode == OpenMode::Input) fail(FileErrorKind::BadFileNumber, f.path);
    guarded(f.path, [&] { appendTextRecord(f.data, text); });
}

void RecordFiles::WriteInteger(int number, std::int64_t value) {
    Open& f = opened(number);
    if (f.mode == OpenMode::Input) fail(FileErrorKind::BadFileNumber, f.path);
    guarded(f.path, [&] { appendIntegerRecord(f.data, value); });
}

// Compares bytes, not fields. With 7, CR LF and two blanks, pos is 3 of 5 after the 7, so this
// says false although ReadText would then fail with InputPastEndOfFile.
bool RecordFiles::AtEndOfFile(int number) const {
    const Open& f = openedForInput(number);
    return f.pos >= f.data.size();
}

std::string RecordFiles::ReadText(int number) {
    Open& f = openedForInput(number);
    std::optional<DecodedField> field = guarded(f.path, [&] { return decodeField(f.data, f.pos, kMaxRecordBytes); });
    if (!field) {
        // Moved to the end so that AtEndOfFile is true after the failure.
        f.pos = f.data.size();  // only blanks were left
        fail(FileErrorKind::InputPastEndOfFile, f.path);
    }
    // Either way the next read starts after this field.
    f.pos = field->next;
    if (field->tooLong)
        failOther(f.path, "damaged: a record longer than " + std::to_string(kMaxRecordBytes) + " bytes");
    return std::move(field->text);
}

// Goes through ReadText, so quoted digits are accepted and its failures pass through. For a 16-bit
// read, 40000 is an Overflow, while 12abc gives 12.
std::int64_t RecordFiles::readInteger(int number, std::int64_t lo, std::int64_t hi) {
    const std::string field = ReadText(number);
    const std::optional<std::int64_t> value = fieldToInteger(field, lo, hi);
    // The field is read either way: the next read starts after it.
    if (!value) fail(FileErrorKind::Overflow, opened(number).path);
    return *value;
}

std::int16_t RecordFiles::ReadInt16(int number) {
    // The limits passed are those of the result type, so the cast loses nothing.
    return static_cast<std::int16_t>(
        readInteger(number, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

std::int32_t RecordFiles::ReadInt32(int number) {
    return static_cast<std::int32_t>(
        readInteger(number, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void RecordFiles::CloseRecordFile(int number) {
    if (!IsOpen(number)) return;
    // Taken out of the table before the commit, so the number is free even when the commit throws.
    std::unique_ptr<Open> f = std::move(table_[number]);
    if (f->mode == OpenMode::Input) return;

    try {
        // batch_ is null unless a FlushBatch is attached.
        f->out->commit(f->data, batch_);
    } catch (const AtomicFileError& e) {
        failOther(e.path(), e.reason());
    }
}

// Each number has its own try, so one failed commit does not stop the rest from being closed. The
// destructor comes here too: files still open for writing are committed, not abandoned.
void RecordFiles::CloseAllRecordFiles() noexcept {
    for (int n = 1; n <= kMaxNumber; ++n) {
        try {
            CloseRecordFile(n);
        } catch (...) {
            // The target keeps its previous content; nothing more to undo.
        }
    }
}

void RecordFiles::AbandonRecordFile(int number) noexcept {
    // Dropping an uncommitted replacement removes its temporary file.
    if (IsOpen(number)) table_[number].reset();
}

// The table holds a single batch pointer, so use one FlushBatch at a time: a second would replace
// the first, and the end of either detaches both. The table must outlive the batch.
FlushBatch::FlushBatch(RecordFiles& files) : files_(files), sync_(std::make_unique<FolderSync>()) {
    files_.batch_ = sync_.get();
}

// Detached before sync_ is destroyed, so no later commit is given a dangling pointer.
FlushBatch::~FlushBatch() { files_.batch_ = nullptr; }

// The batch stays attached afterwards, and later commits are still given the same FolderSync.
void FlushBatch::flush() {
    try {
        sync_->flush();
    } catch (const AtomicFileError& e) {
        failOther(e.path(), e.reason());
    }
}

}  // namespace zelto
