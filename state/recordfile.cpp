#include "state/recordfile.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <system_error>

namespace zelto {

namespace fs = std::filesystem;

namespace {

// A file being rewritten: the new content goes to a temporary file in the same
// folder, renamed over the target once complete.
struct Replacement {
    // The path given, or the file a symlink there points to.
    fs::path target;
    fs::path temp;
    std::ofstream out;
    // The permissions of the file being replaced, kept for its successor.
    std::optional<fs::perms> keepPerms;
    // The size of the file being replaced; a successor of the same bytes leaves it alone.
    std::optional<std::uintmax_t> existingSize;

    Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    // Never committed: the temporary file goes, the target stays as it was.
    ~Replacement() {
        if (temp.empty()) return;
        out.close();
        std::error_code ignored;
        fs::remove(temp, ignored);
    }
};

}  // namespace

struct RecordFiles::Open {
    OpenMode mode;
    fs::path path;
    // Input: the whole file, read at open. Output/Append: the bytes to commit.
    std::string data;
    std::size_t pos = 0;
    Replacement out;  // Output/Append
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

bool recordCanHold(std::string_view text) {
    return text.find_first_of("\"\r\n") == std::string_view::npos;
}

namespace {

[[noreturn]] void fail(FileErrorKind kind, const fs::path& path = {}) {
    std::string text = describe(kind);
    if (!path.empty()) text += ": " + path.string();
    throw RecordFileError(kind, text);
}

[[noreturn]] void failOther(const fs::path& path, const std::string& reason) {
    throw RecordFileError(FileErrorKind::Other, describe(FileErrorKind::Other) + ": " + path.string() + " (" +
                                                    reason + ")");
}

bool folderMissing(const fs::path& path) {
    const fs::path parent = path.parent_path();
    if (parent.empty()) return false;
    std::error_code ec;
    const fs::file_status st = fs::status(parent, ec);
    return st.type() == fs::file_type::not_found || (fs::exists(st) && !fs::is_directory(st));
}

// Maps a refused open of `path` to the layer's failure kinds.
[[noreturn]] void failOpen(std::error_code err, const fs::path& path, bool reading) {
    if (folderMissing(path)) fail(FileErrorKind::PathNotFound, path);
    if (err == std::errc::no_such_file_or_directory)
        fail(reading ? FileErrorKind::FileNotFound : FileErrorKind::PathNotFound, path);
    if (err == std::errc::too_many_files_open || err == std::errc::too_many_files_open_in_system)
        fail(FileErrorKind::TooManyFiles, path);
    failOther(path, err.message());
}

std::error_code lastError() { return {errno ? errno : EIO, std::generic_category()}; }

// A name no other writer picks, also across processes writing the same folder.
fs::path tempNameFor(const fs::path& target) {
    static const unsigned long long seed = [] {
        std::random_device rd;
        return (static_cast<unsigned long long>(rd()) << 32) ^ rd();
    }();
    static unsigned long long counter = 0;
    char tag[17];
    const auto [end, ec] = std::to_chars(tag, tag + sizeof tag - 1, seed + counter++, 16);
    (void)ec;
    return target.parent_path() / ("." + target.filename().string() + ".zelto-" + std::string(tag, end));
}

void readWhole(const fs::path& path, std::string& data) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found) failOpen(std::make_error_code(std::errc::no_such_file_or_directory), path, true);
    if (fs::is_directory(st)) failOther(path, "a folder, not a file");
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) failOpen(lastError(), path, true);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0) failOther(path, "cannot be read");
    data.resize(static_cast<std::size_t>(size));
    if (!in.read(data.data(), size)) failOther(path, "cannot be read");
}

void startReplacement(const fs::path& path, Replacement& r, std::string* existing) {
    r.target = path;
    std::error_code ec;
    fs::file_status st = fs::symlink_status(path, ec);
    if (fs::is_symlink(st)) {
        fs::path resolved = fs::canonical(path, ec);
        if (!ec) r.target = std::move(resolved);
        st = fs::status(r.target, ec);
    }
    if (fs::is_directory(st)) failOther(path, "a folder, not a file");
    if (fs::exists(st)) {
        r.keepPerms = st.permissions();
        if (fs::is_regular_file(st)) {
            const std::uintmax_t size = fs::file_size(r.target, ec);
            if (!ec) r.existingSize = size;
        }
        if (existing) readWhole(r.target, *existing);
    }
    r.temp = tempNameFor(r.target);
    // Unbuffered: the whole content goes out in one write at commit.
    r.out.rdbuf()->pubsetbuf(nullptr, 0);
    errno = 0;
    r.out.open(r.temp, std::ios::binary | std::ios::trunc);
    if (!r.out) failOpen(lastError(), path, false);
}

// True when the target already holds exactly these bytes. Renaming over a file
// makes ext4 flush the new one to disk, so a Run that rewrites a large, mostly
// unchanged store would otherwise wait seconds for nothing.
bool alreadyHolds(const Replacement& r, std::string_view data) {
    if (r.existingSize != data.size()) return false;
    std::ifstream in(r.target, std::ios::binary);
    std::string current(data.size(), '\0');
    if (!in || !in.read(current.data(), static_cast<std::streamsize>(current.size()))) return false;
    return current == data && in.peek() == std::ifstream::traits_type::eof();
}

void commitReplacement(Replacement& r, std::string_view data) {
    if (alreadyHolds(r, data)) return;  // the destructor removes the temporary file
    std::error_code ec;
    errno = 0;
    r.out.write(data.data(), static_cast<std::streamsize>(data.size()));
    r.out.close();
    if (!r.out) ec = lastError();
    if (!ec && r.keepPerms) {
        std::error_code ignored;  // a file system without permissions still takes the content
        fs::permissions(r.temp, *r.keepPerms, ignored);
    }
    if (!ec) fs::rename(r.temp, r.target, ec);
    if (ec) failOther(r.target, ec.message());  // the destructor removes the temporary file
    r.temp.clear();
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

void replaceFileContent(const fs::path& path, std::string_view bytes) {
    Replacement r;
    startReplacement(path, r, nullptr);
    commitReplacement(r, bytes);
}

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
    f->path = path;

    if (mode == OpenMode::Input) {
        readWhole(path, f->data);
        table_[number] = std::move(f);
        return;
    }

    startReplacement(path, f->out, mode == OpenMode::Append ? &f->data : nullptr);
    table_[number] = std::move(f);
}

void RecordFiles::WriteRecord(int number, std::string_view text) {
    Open& f = opened(number);
    if (f.mode == OpenMode::Input) fail(FileErrorKind::BadFileNumber, f.path);
    f.data += '"';
    f.data += text;
    f.data += "\"\r\n";
}

void RecordFiles::WriteInteger(int number, std::int64_t value) {
    Open& f = opened(number);
    if (f.mode == OpenMode::Input) fail(FileErrorKind::BadFileNumber, f.path);
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    f.data.append(buf, end);
    f.data += "\r\n";
}

bool RecordFiles::AtEndOfFile(int number) const {
    const Open& f = opened(number);
    if (f.mode != OpenMode::Input) fail(FileErrorKind::BadFileNumber, f.path);
    return f.pos >= f.data.size();
}

std::string RecordFiles::readField(Open& f) {
    if (f.mode != OpenMode::Input) fail(FileErrorKind::BadFileNumber, f.path);
    const std::string& d = f.data;
    std::size_t p = f.pos;
    while (p < d.size() && isBlank(d[p])) ++p;
    if (p >= d.size()) {
        f.pos = p;
        fail(FileErrorKind::InputPastEndOfFile, f.path);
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
        // Far past both ranges already; stop before the sum itself overflows.
        if (value > std::int64_t{1} << 40) fail(FileErrorKind::Overflow, f.path);
    }
    if (!any) return 0;  // a field that is not a number reads as 0
    if (negative) value = -value;
    if (value < lo || value > hi) fail(FileErrorKind::Overflow, f.path);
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
    if (f->mode == OpenMode::Input) return;

    commitReplacement(f->out, f->data);
}

void RecordFiles::CloseAllRecordFiles() noexcept {
    for (int n = 1; n <= kMaxNumber; ++n) {
        try {
            CloseRecordFile(n);
        } catch (...) {
            // The target keeps its previous content; nothing more to undo.
        }
    }
}

}  // namespace zelto
