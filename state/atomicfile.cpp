#include "state/atomicfile.h"

#include <cerrno>
#include <charconv>
#include <random>

namespace zelto {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() { return {errno ? errno : EIO, std::generic_category()}; }

[[noreturn]] void fail(const fs::path& path, std::error_code code) {
    throw AtomicFileError(path, code, code.message());
}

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

}  // namespace

AtomicFile::AtomicFile(const fs::path& path) : target_(path) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(path, ec);
    if (fs::is_symlink(st)) {
        fs::path resolved = fs::canonical(path, ec);
        if (!ec) target_ = std::move(resolved);
        st = fs::status(target_, ec);
    }
    if (fs::is_directory(st))
        throw AtomicFileError(path, std::make_error_code(std::errc::is_a_directory), "a folder, not a file");
    if (fs::exists(st)) {
        existed_ = true;
        keepPerms_ = st.permissions();
        if (fs::is_regular_file(st)) {
            const std::uintmax_t size = fs::file_size(target_, ec);
            if (!ec) existingSize_ = size;
        }
    }
    temp_ = tempNameFor(target_);
    // Unbuffered: the whole content goes out in one write at commit.
    out_.rdbuf()->pubsetbuf(nullptr, 0);
    errno = 0;
    out_.open(temp_, std::ios::binary | std::ios::trunc);
    if (!out_) {
        const std::error_code err = lastError();
        temp_.clear();  // nothing was created
        fail(path, err);
    }
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() noexcept {
    if (temp_.empty()) return;
    out_.close();
    std::error_code ignored;
    fs::remove(temp_, ignored);
    temp_.clear();
}

namespace {

// True when `target` already holds exactly these bytes. Renaming over a file
// makes ext4 flush the new one to disk, so a Run that rewrites a large, mostly
// unchanged store would otherwise wait seconds for nothing.
bool alreadyHolds(const fs::path& target, std::optional<std::uintmax_t> size, std::string_view data) {
    if (size != data.size()) return false;
    std::ifstream in(target, std::ios::binary);
    std::string current(data.size(), '\0');
    if (!in || !in.read(current.data(), static_cast<std::streamsize>(current.size()))) return false;
    return current == data && in.peek() == std::ifstream::traits_type::eof();
}

}  // namespace

void AtomicFile::commit(std::string_view bytes) {
    if (temp_.empty())
        throw AtomicFileError(target_, std::make_error_code(std::errc::invalid_argument), "already finished");
    if (alreadyHolds(target_, existingSize_, bytes)) {
        discard();
        return;
    }
    std::error_code ec;
    errno = 0;
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out_.close();
    if (!out_) ec = lastError();
    if (!ec && keepPerms_) {
        std::error_code ignored;  // a file system without permissions still takes the content
        fs::permissions(temp_, *keepPerms_, ignored);
    }
    if (!ec) fs::rename(temp_, target_, ec);
    if (ec) {
        discard();
        fail(target_, ec);
    }
    temp_.clear();
}

void replaceFile(const fs::path& path, std::string_view bytes) {
    AtomicFile file(path);
    file.commit(bytes);
}

}  // namespace zelto
