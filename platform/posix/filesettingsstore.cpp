#include "platform/posix/filesettingsstore.h"

#include <fstream>
#include <system_error>
#include <utility>

#include "state/atomicfile.h"

namespace zelto {

namespace fs = std::filesystem;

Result FileSettingsStore::writeValue(std::string_view name, std::string_view data) {
    std::error_code created;
    fs::create_directories(folder_, created);
    std::error_code ignored;
    const fs::path value = folder_ / std::string(name);
    if (!fs::is_directory(folder_, ignored)) {
        std::string reason = "Cannot write " + value.string() + ": cannot create the settings folder " +
                             folder_.string();
        if (created) reason += " (" + created.message() + ")";
        return Result::failure(std::move(reason));
    }
    try {
        replaceFile(value, data);
    } catch (const Error& e) {
        // The value keeps its old content; the caller must not act as if it changed.
        return Result::failure(e.description());
    }
    return Result::success();
}

std::optional<std::string> FileSettingsStore::readValue(std::string_view name, std::size_t limit) const {
    const fs::path target = folder_ / std::string(name);
    std::error_code ec;
    if (!fs::is_regular_file(target, ec)) return std::nullopt;
    std::ifstream in(target, std::ios::binary);
    if (!in) return std::nullopt;
    // One byte past the limit tells a value that does not fit from one that just does.
    std::string data(limit + 1, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    if (in.bad()) return std::nullopt;
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > limit) return std::nullopt;
    data.resize(got);
    return data;
}

}  // namespace zelto
