/*
 * Makes a uniquely named folder, derives from it the paths and variables that stand for a user's
 * home, and deletes the tree when the object goes. The paths are worked out from root_ on demand
 * and the folders behind them are not created here; writeBytes makes the parents of the file it
 * writes. environment() and the folder getters spell out the same layout separately, so they must
 * be changed together.
 */
#include "support/temphome.h"

#ifndef _WIN32
#include <unistd.h>
#endif
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace zelto::test {

namespace fs = std::filesystem;

TempHome::TempHome() {
#ifdef _WIN32
    // Windows has no mkdtemp: a random name, taken only when it is new.
    std::random_device rd;
    // create_directory answers false for a name that exists, so only a folder made here is taken.
    // The 101st such answer, at attempt 100, throws.
    for (int attempt = 0; root_.empty(); ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("zelto-test-" + std::to_string(rd()));
        if (fs::create_directory(candidate))
            root_ = std::move(candidate);
        else if (attempt == 100)
            throw std::runtime_error("cannot create a temporary folder");
    }
#else
    std::string pattern = (fs::temp_directory_path() / "zelto-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
#endif
}

TempHome::~TempHome() {
    // The error_code overloads keep a failed removal from throwing out of the destructor. Each
    // folder is opened before the increment descends into it.
    std::error_code ec;
    // Folders a test made unwritable must be opened again before removal.
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

// An empty `base` gives exactly these four entries.
Environment TempHome::environment(const Environment& base) const {
    Environment env = base;
    env["HOME"] = root_.string();
    env["XDG_CONFIG_HOME"] = (root_ / ".config").string();
    env["XDG_DATA_HOME"] = (root_ / ".local/share").string();
    env["XDG_CACHE_HOME"] = (root_ / ".cache").string();
    return env;
}

fs::path TempHome::dataFolder() const { return root_ / ".local/share/zelto/Data"; }
fs::path TempHome::settingsFolder() const { return root_ / ".config/Quillon/Veltrane/Config"; }
fs::path TempHome::cacheFolder() const { return root_ / ".cache/zelto"; }

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The directory iterator promises no order, and it throws when the folder is missing.
std::vector<std::string> fileNames(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// "22 43 3A 0D 0A" gives five bytes: a quote, C, a colon, CR and LF. A token that is not hex makes
// stoi throw.
std::string hexBytes(const std::string& spaced) {
    std::istringstream in(spaced);
    std::string out;
    std::string byte;
    while (in >> byte) out.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
    return out;
}

}  // namespace zelto::test
