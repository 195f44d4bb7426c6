#include "state/workingstore.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "state/atomicfile.h"
#include "state/atomicfile_detail.h"
#include "state/filereader.h"
#include "state/folderswap.h"
#include "state/pathtext.h"
#include "state/recordcodec.h"
#include "state/recordfile.h"

namespace zelto {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTotalName = "totalfiles.dat";
constexpr const char* kNumberName = "filenumber.dat";
constexpr const char* kCollectionName = "collection.dat";
// Entries between two reports of progress.
constexpr int kProgressStep = 1024;

std::string entryName(long long n) { return "file" + std::to_string(n) + ".dat"; }

// file<digits>.dat: the entries, which belong to one list only.
bool isEntryName(std::string_view name) {
    constexpr std::string_view head = "file", tail = ".dat";
    if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return false;
    const std::string_view digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Data.gone<digits>: a store set aside for removal.
constexpr std::string_view kSetAsideHead = "Data.gone";

bool isSetAsideName(std::string_view name) {
    if (name.size() <= kSetAsideHead.size() || !name.starts_with(kSetAsideHead)) return false;
    name.remove_prefix(kSetAsideHead.size());
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The record-file layer's failure for a write of the next store.
RecordFileError writeFailure(const AtomicFileError& e) {
    FileErrorKind kind = FileErrorKind::Other;
    if (e.code() == std::errc::no_such_file_or_directory || e.code() == std::errc::not_a_directory)
        kind = FileErrorKind::PathNotFound;
    else if (e.code() == std::errc::too_many_files_open || e.code() == std::errc::too_many_files_open_in_system)
        kind = FileErrorKind::TooManyFiles;
    std::string text = describe(kind) + ": " + pathText(e.path());
    if (kind == FileErrorKind::Other) text += " (" + e.reason() + ")";
    return {kind, text};
}

std::string textRecord(std::string_view text) {
    std::string out;
    appendTextRecord(out, text);
    return out;
}

std::string integerRecord(std::int64_t value) {
    std::string out;
    appendIntegerRecord(out, value);
    return out;
}

}  // namespace

fs::path WorkingStateStore::DataFolder() const { return system_.path() / "Data"; }
fs::path WorkingStateStore::nextFolder() const { return system_.path() / "Data.new"; }
fs::path WorkingStateStore::oldFolder() const { return system_.path() / "Data.old"; }

fs::path WorkingStateStore::entryFile(long long n) const { return DataFolder() / entryName(n); }
fs::path WorkingStateStore::totalFile() const { return DataFolder() / kTotalName; }
fs::path WorkingStateStore::numberFile() const { return DataFolder() / kNumberName; }
fs::path WorkingStateStore::collectionFile() const { return DataFolder() / kCollectionName; }
fs::path WorkingStateStore::lastdate1File() const { return DataFolder() / "lastdate1.dat"; }

std::optional<std::vector<WorkingStateStore::Carried>> WorkingStateStore::filesToCarry(Written& written) const {
    std::error_code ec;
    // A link in the store's place would be swapped away for a real folder,
    // leaving what it points at behind without a word.
    if (fs::is_symlink(DataFolder(), ec)) {
        written.failure = "Run cannot replace " + pathText(DataFolder()) +
                          ": it is a link. Put a folder of that name in its place, then run again.";
        return std::nullopt;
    }
    // What the store's folder holds that Run does not write comes along into
    // the new store; what it cannot bring (a folder, a FIFO) it refuses to
    // throw away. Each with its permission bits, so a private file stays private.
    std::vector<Carried> carried;
    for (const fs::directory_entry& file : fs::directory_iterator(DataFolder(), ec)) {
        const std::string name = file.path().filename().string();
        if (isEntryName(name) || name == kTotalName || name == kNumberName || name == ".lock" ||
            atomicfile_detail::isOurTemporary(name))
            continue;
        // Not followed: a link would bring its target's bytes (any file the
        // user may read) into the store as a file of its own.
        std::error_code type;
        const fs::file_status status = file.symlink_status(type);
        if (!fs::is_regular_file(status)) {
            written.failure = "Run cannot replace " + pathText(DataFolder()) + ": it holds " + pathText(file.path()) +
                              ", which Zelto did not put there. Move it elsewhere, then run again.";
            return std::nullopt;
        }
        carried.push_back({file.path(), static_cast<unsigned>(status.permissions()) & 07777});
    }
    return carried;
}

bool WorkingStateStore::writeNext(const std::vector<std::string>& entries, const std::string& collectionPath,
                                  const std::vector<Carried>& carried, const std::function<bool(int)>& progress,
                                  Written& written) const {
    FolderWriter next(nextFolder());
    try {
        next.write(kCollectionName, textRecord(collectionPath));
    } catch (const AtomicFileError& e) {
        // The old path comes along below, as a failed replacement keeps it.
        written.collectionFailure = writeFailure(e).description();
    }
    const int count = static_cast<int>(entries.size());
    std::string record;
    for (int i = 0; i < count; ++i) {
        if (progress && i % kProgressStep == 0 && i > 0 && !progress(i)) return false;
        record.clear();
        appendTextRecord(record, entries[static_cast<std::size_t>(i)]);
        next.write(entryName(i), record);
    }
    next.write(kTotalName, integerRecord(count));
    next.write(kNumberName, integerRecord(0));

    // Files the store holds beside the list's (lastdate1.dat, a user's
    // notes) live on in the new one; the entry files of an older, longer
    // list stay behind.
    for (const Carried& file : carried) {
        const std::string name = file.path.filename().string();
        if (name == kCollectionName && written.collectionFailure.empty()) continue;
        next.write(name, readRegularFile(file.path, RecordFiles::kMaxFileBytes), file.mode);
    }
    next.sync();
    return true;
}

WorkingStateStore::Written WorkingStateStore::WriteWorkingList(const std::vector<std::string>& entries,
                                                               const std::string& collectionPath,
                                                               const std::function<bool(int)>& progress) const {
    Written written;
    // Left by a Run that ended without its swap.
    discardNext();
    const std::optional<std::vector<Carried>> carried = filesToCarry(written);
    if (!carried) return written;
    // Without the store's folder each write fails as it would in that folder.
    std::error_code ec;
    if (!fs::is_directory(DataFolder(), ec)) {
        const char* first = entries.empty() ? kTotalName : "file0.dat";
        written.collectionFailure = describe(FileErrorKind::PathNotFound) + ": " + pathText(collectionFile());
        written.failure = describe(FileErrorKind::PathNotFound) + ": " + pathText(DataFolder() / first);
        return written;
    }
    try {
        if (!writeNext(entries, collectionPath, *carried, progress, written)) {
            discardNext();
            written.cancelled = true;
            return written;
        }
    } catch (const AtomicFileError& e) {
        written.failure = writeFailure(e).description();
    } catch (const FileReadError& e) {
        written.failure = describe(FileErrorKind::Other) + ": " + pathText(e.path()) + " (" + e.reason() + ")";
    } catch (...) {
        discardNext();
        throw;
    }
    if (!written.failure.empty()) discardNext();
    return written;
}

void WorkingStateStore::swapInNext() const {
    try {
        swapFolders(DataFolder(), nextFolder(), oldFolder());
    } catch (const AtomicFileError& e) {
        throw writeFailure(e);
    }
}

void WorkingStateStore::discardNext() const noexcept { setAside(nextFolder()); }

void WorkingStateStore::setOldAside() const noexcept {
    // After an exchange the old store sits under the next store's name.
    setAside(nextFolder());
    setAside(oldFolder());
}

void WorkingStateStore::setAside(const fs::path& folder) const noexcept {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder, ec))) return;
    for (int n = 1; n <= 1000; ++n) {
        const fs::path gone = system_.path() / (std::string(kSetAsideHead) + std::to_string(n));
        if (fs::exists(fs::symlink_status(gone, ec))) continue;
        fs::rename(folder, gone, ec);
        if (!ec) return;
        break;
    }
    fs::remove_all(folder, ec);
}

void WorkingStateStore::removeSetAside(const std::atomic<bool>& stop) const noexcept {
    try {
        std::error_code ec;
        std::vector<fs::path> gone;
        for (fs::directory_iterator it(system_.path(), ec), end; !ec && it != end; it.increment(ec))
            if (isSetAsideName(it->path().filename().string())) gone.push_back(it->path());
        for (const fs::path& folder : gone) {
            // A link set aside is removed itself, never what it points at.
            if (fs::is_directory(fs::symlink_status(folder, ec))) {
                for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                    if (stop) return;
                    std::error_code removing;
                    fs::remove_all(it->path(), removing);
                }
            }
            if (stop) return;
            fs::remove_all(folder, ec);
        }
    } catch (...) {
        // A name this system cannot spell, or no memory: the rest waits for the next call.
    }
}

void WorkingStateStore::recover() const noexcept {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(DataFolder(), ec))) {
        // Stopped between the two renames of a swap without exchange: the next
        // store was whole before the first of them.
        if (fs::is_directory(oldFolder(), ec)) {
            const fs::path from = fs::is_directory(nextFolder(), ec) ? nextFolder() : oldFolder();
            fs::rename(from, DataFolder(), ec);
        }
    }
    setOldAside();
}

bool WorkingStateStore::ensureDataFolder() const {
    std::error_code ec;
    fs::create_directories(DataFolder(), ec);
    return fs::is_directory(DataFolder(), ec);
}

}  // namespace zelto
