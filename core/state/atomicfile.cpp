/*
 * Prepares and guards the replacement of a file's contents. The AtomicFile constructor settles
 * which path is really written, refuses unsuitable targets and notes the old file's mode and size,
 * all before open; commit then hands the bytes on, and refuses when the descriptor is already
 * gone. Running out of memory on the way is turned into AtomicFileError after discard. The helpers
 * name temporaries, recognise them later and limit how often a folder is swept.
 */
#include "state/atomicfile.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <map>
#include <mutex>
#include <new>
#include <random>

#include "state/atomicfile_detail.h"
#include "state/pathtext.h"

namespace zelto {

namespace fs = std::filesystem;

namespace atomicfile_detail {

namespace {

std::atomic<bool> namedOnly{false};

constexpr std::string_view kTempTag = ".zelto-";

}  // namespace

bool namedTemporariesOnly() { return namedOnly; }

// The random seed sets processes apart and the counter sets calls within one apart. With a sum of
// 0x1f, "/a/list.dat" gives "/a/.list.dat.zelto-1f". A 64-bit value needs at most 16 hex digits,
// so tag always has room.
fs::path tempNameFor(const fs::path& target) {
    static const unsigned long long seed = [] {
        std::random_device rd;
        return (static_cast<unsigned long long>(rd()) << 32) ^ rd();
    }();
    static std::atomic<unsigned long long> counter{0};
    char tag[17];
    const auto [end, ec] = std::to_chars(tag, tag + sizeof tag - 1, seed + counter++, 16);
    (void)ec;
    return target.parent_path() / ("." + pathText(target.filename()) + std::string(kTempTag) + std::string(tag, end));
}

// A dot, the target's name, the tag, 1 to 16 lower-case hex digits.
bool isOurTemporary(std::string_view name) {
    if (name.empty() || name[0] != '.') return false;
    const std::size_t tag = name.rfind(kTempTag);
    // At least one character must stand between the dot and the tag: ".a.zelto-1f" has its tag at
    // 2 and passes, ".zelto-1f" has it at 0 and does not.
    if (tag == std::string_view::npos || tag < 2) return false;
    const std::string_view hex = name.substr(tag + kTempTag.size());
    if (hex.empty() || hex.size() > 16) return false;
    return std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

fs::path folderOf(const fs::path& target) {
    fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

void fail(const fs::path& path, std::error_code code) { throw AtomicFileError(path, code, code.message()); }

// True on the first call for a folder, then again only once kStaleAfter has passed since the last
// true answer. A false answer leaves the stored time alone, so frequent calls cannot put the next
// sweep off.
bool dueForSweep(const fs::path& folder) {
    static std::mutex mutex;
    static std::map<fs::path, std::chrono::steady_clock::time_point> swept;
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex);
    const auto [it, first] = swept.try_emplace(folder, now);
    if (first) return true;
    if (now - it->second < kStaleAfter) return false;
    it->second = now;
    return true;
}

}  // namespace atomicfile_detail

using atomicfile_detail::fail;
using atomicfile_detail::refusedWrite;

FolderSync::~FolderSync() {
    try {
        // Destructors are noexcept by default, so a throw from here would end the program.
        flush();
    } catch (...) {
        // Nothing left to undo: the files are in place, only their flush failed.
    }
}

void FolderSync::add(const fs::path& folder) {
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(folder);
}

AtomicFile::AtomicFile(const fs::path& path) : target_(path) {
    try {
        std::error_code ec;
        fs::file_status st = fs::symlink_status(path, ec);
        if (fs::is_symlink(st)) {
            fs::path resolved = fs::canonical(path, ec);
            // A dangling link does not resolve: target_ stays the link's own path, and the status
            // read next counts it as a file that does not exist yet.
            if (!ec) target_ = std::move(resolved);
            st = fs::status(target_, ec);
            // A link into a dotfiles folder is written through; a link to a
            // device or a pipe is no file of ours to replace (as root, a
            // settings value linked to /dev/zero would replace the device).
            if (fs::exists(st) && !fs::is_regular_file(st) && !fs::is_directory(st))
                throw AtomicFileError(path, std::make_error_code(std::errc::operation_not_permitted),
                                      "a link to " + pathText(target_) + ", which is not a file");
        }
        // A link to a folder passes the check above and is refused here.
        if (fs::is_directory(st))
            throw AtomicFileError(path, std::make_error_code(std::errc::is_a_directory), "a folder, not a file");
        if (fs::exists(st)) {
            existed_ = true;
            if (st.permissions() != fs::perms::unknown) mode_ = static_cast<unsigned>(st.permissions()) & 07777;
            if (fs::is_regular_file(st)) {
                const std::uintmax_t size = fs::file_size(target_, ec);
                if (!ec) existingSize_ = size;
            }
            if (const std::error_code refused = refusedWrite(target_)) fail(path, refused);
        }
        open(path);
    } catch (const std::bad_alloc&) {
        // The destructor does not run when a constructor throws, so discard has to be called here.
        discard();
        fail(path, std::make_error_code(std::errc::not_enough_memory));
    }
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::commit(std::string_view bytes, FolderSync* batch) {
    if (fd_ < 0) throw AtomicFileError(target_, std::make_error_code(std::errc::invalid_argument), "already finished");
    try {
        commitBytes(bytes, batch);
    } catch (const std::bad_alloc&) {
        discard();
        fail(target_, std::make_error_code(std::errc::not_enough_memory));
    }
}

void replaceFile(const fs::path& path, std::string_view bytes) {
    AtomicFile file(path);
    // If this throws, the destructor of file still discards what is left.
    file.commit(bytes);
}

void forceNamedTemporaries(bool on) { atomicfile_detail::namedOnly = on; }

}  // namespace zelto
