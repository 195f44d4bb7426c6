#include "state/recordfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

namespace zelto {

namespace fs = std::filesystem;

struct RecordFiles::Open {
    OpenMode mode;
    fs::path target;
    // Input: the whole file, read at open. Output/Append: the bytes to commit.
    std::string data;
    std::size_t pos = 0;
    fs::path temp;  // Output/Append: the temporary file renamed over the target
    int fd = -1;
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
    case FileErrorKind::Other: return "File access error";
    }
    return "File access error";
}

bool recordCanHold(std::string_view text) {
    return text.find_first_of("\"\r\n") == std::string_view::npos;
}

namespace {

[[noreturn]] void fail(FileErrorKind kind, const fs::path& path = {}) {
    std::string text = describe(kind);
    if (!path.empty()) text += ": " + path.string();
    throw RecordFileError(kind, text);
}

// Maps an errno from opening `path` to the layer's failure kinds.
[[noreturn]] void failOpen(int err, const fs::path& path, bool reading) {
    if (err == ENOENT || err == ENOTDIR) {
        std::error_code ec;
        const fs::path parent = path.parent_path();
        if (!parent.empty() && !fs::is_directory(parent, ec)) fail(FileErrorKind::PathNotFound, path);
        if (reading) fail(FileErrorKind::FileNotFound, path);
        fail(FileErrorKind::PathNotFound, path);
    }
    if (err == EMFILE || err == ENFILE) fail(FileErrorKind::TooManyFiles, path);
    throw RecordFileError(FileErrorKind::Other,
                          std::string(std::strerror(err)) + ": " + path.string());
}

fs::path tempNameFor(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    std::string name = "." + target.filename().string() + ".zelto-" +
                       std::to_string(::getpid()) + "-" + std::to_string(counter++);
    return target.parent_path() / name;
}

bool writeAll(int fd, const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

RecordFiles::RecordFiles() = default;

RecordFiles::~RecordFiles() { CloseAllRecordFiles(); }

int RecordFiles::FreeFileNumber() const {
    for (int n = 1; n <= kMaxNumber; ++n)
        if (!table_[n]) return n;
    fail(FileErrorKind::TooManyFiles);
}

bool RecordFiles::IsOpen(int number) const {
    return number >= 1 && number <= kMaxNumber && table_[number] != nullptr;
}

int RecordFiles::OpenCount() const {
    int count = 0;
    for (int n = 1; n <= kMaxNumber; ++n) count += table_[n] ? 1 : 0;
    return count;
}

RecordFiles::Open& RecordFiles::opened(int number) const {
    if (!IsOpen(number)) fail(FileErrorKind::BadFileNumber);
    return *table_[number];
}

void RecordFiles::OpenRecordFile(const fs::path& path, OpenMode mode, int number) {
    if (number < 1 || number > kMaxNumber) fail(FileErrorKind::BadFileNumber);
    if (table_[number]) fail(FileErrorKind::FileAlreadyOpen, path);

    auto f = std::make_unique<Open>();
    f->mode = mode;
    f->target = path;

    if (mode == OpenMode::Input || mode == OpenMode::Append) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            if (mode == OpenMode::Input || err != ENOENT) failOpen(err, path, true);
            // Append to a missing file creates it; the folder must exist.
            std::error_code ec;
            if (!fs::is_directory(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec))
                fail(FileErrorKind::PathNotFound, path);
        } else {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
                ::close(fd);
                throw RecordFileError(FileErrorKind::Other, "Path/File access error: " + path.string() +
                                                                " is a folder");
            }
            char buf[65536];
            for (;;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    const int err = errno;
                    ::close(fd);
                    failOpen(err, path, true);
                }
                if (n == 0) break;
                f->data.append(buf, static_cast<std::size_t>(n));
            }
            ::close(fd);
        }
    }

    if (mode == OpenMode::Output || mode == OpenMode::Append) {
        f->temp = tempNameFor(path);
        f->fd = ::open(f->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (f->fd < 0) failOpen(errno, path, false);
        if (mode == OpenMode::Output) f->data.clear();
    }
    table_[number] = std::move(f);
}

void RecordFiles::WriteRecord(int number, std::string_view text) {
    Open& f = opened(number);
    if (f.mode == OpenMode::Input) fail(FileErrorKind::BadFileNumber, f.target);
    f.data += '"';
    f.data += text;
    f.data += "\"\r\n";
}

void RecordFiles::WriteInteger(int number, std::int64_t value) {
    Open& f = opened(number);
    if (f.mode == OpenMode::Input) fail(FileErrorKind::BadFileNumber, f.target);
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    f.data.append(buf, end);
    f.data += "\r\n";
}

bool RecordFiles::AtEndOfFile(int number) const {
    const Open& f = opened(number);
    if (f.mode != OpenMode::Input) fail(FileErrorKind::BadFileNumber, f.target);
    return f.pos >= f.data.size();
}

std::string RecordFiles::readField(Open& f) {
    if (f.mode != OpenMode::Input) fail(FileErrorKind::BadFileNumber, f.target);
    const std::string& d = f.data;
    std::size_t p = f.pos;
    while (p < d.size() && isBlank(d[p])) ++p;
    if (p >= d.size()) {
        f.pos = p;
        fail(FileErrorKind::InputPastEndOfFile, f.target);
    }

    std::string field;
    if (d[p] == '"') {
        ++p;
        std::size_t close = p;
        // An unclosed quote ends with its line, so one damaged record cannot
        // swallow the rest of the file.
        while (close < d.size() && d[close] != '"' && !isLineEnd(d[close])) ++close;
        field.assign(d, p, close - p);
        p = close;
        if (p < d.size() && d[p] == '"') ++p;
        while (p < d.size() && d[p] != ',' && !isLineEnd(d[p])) ++p;
    } else {
        std::size_t end = p;
        while (end < d.size() && d[end] != ',' && !isLineEnd(d[end])) ++end;
        std::size_t last = end;
        while (last > p && isBlank(d[last - 1])) --last;
        field.assign(d, p, last - p);
        p = end;
    }

    // Consume the field's end: a comma, or a line end (CR LF, LF or a lone CR).
    if (p < d.size()) {
        if (d[p] == ',') {
            ++p;
        } else if (d[p] == '\r') {
            ++p;
            if (p < d.size() && d[p] == '\n') ++p;
        } else if (d[p] == '\n') {
            ++p;
        }
    }
    f.pos = p;
    return field;
}

std::string RecordFiles::ReadText(int number) { return readField(opened(number)); }

std::int64_t RecordFiles::readInteger(int number, std::int64_t lo, std::int64_t hi) {
    Open& f = opened(number);
    const std::string field = readField(f);
    std::size_t p = 0;
    while (p < field.size() && isBlank(field[p])) ++p;
    bool negative = false;
    if (p < field.size() && (field[p] == '-' || field[p] == '+')) {
        negative = field[p] == '-';
        ++p;
    }
    std::int64_t value = 0;
    bool any = false;
    for (; p < field.size() && field[p] >= '0' && field[p] <= '9'; ++p) {
        any = true;
        value = value * 10 + (field[p] - '0');
        if (value > std::int64_t{1} << 40) fail(FileErrorKind::Overflow, f.target);
    }
    if (!any) return 0;  // a field that is not a number reads as 0
    if (negative) value = -value;
    if (value < lo || value > hi) fail(FileErrorKind::Overflow, f.target);
    return value;
}

std::int16_t RecordFiles::ReadInt16(int number) {
    return static_cast<std::int16_t>(readInteger(number, std::numeric_limits<std::int16_t>::min(),
                                                 std::numeric_limits<std::int16_t>::max()));
}

std::int32_t RecordFiles::ReadInt32(int number) {
    return static_cast<std::int32_t>(readInteger(number, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

void RecordFiles::CloseRecordFile(int number) {
    if (!IsOpen(number)) return;
    std::unique_ptr<Open> f = std::move(table_[number]);
    if (f->fd < 0) return;

    const bool written = writeAll(f->fd, f->data);
    const int writeErr = errno;
    const bool closed = ::close(f->fd) == 0;
    if (!written || !closed) {
        ::unlink(f->temp.c_str());
        throw RecordFileError(FileErrorKind::Other,
                              std::string(std::strerror(written ? errno : writeErr)) + ": " +
                                  f->target.string());
    }
    if (::rename(f->temp.c_str(), f->target.c_str()) != 0) {
        const int err = errno;
        ::unlink(f->temp.c_str());
        throw RecordFileError(FileErrorKind::Other,
                              std::string(std::strerror(err)) + ": " + f->target.string());
    }
}

void RecordFiles::CloseAllRecordFiles() noexcept {
    for (int n = 1; n <= kMaxNumber; ++n) {
        try {
            CloseRecordFile(n);
        } catch (const RecordFileError&) {
            // The target keeps its previous content; nothing more to undo.
        }
    }
}

}  // namespace zelto
