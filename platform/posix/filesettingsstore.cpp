#include "platform/posix/filesettingsstore.h"

#include <system_error>
#include <utility>

#include "state/atomicfile.h"
#include "state/filereader.h"

namespace zelto {

namespace fs = std::filesystem;

Result FileSettingsStore::writeValue(std::string_view name, std::string_view data) {
    std::error_code created;
    fs::create_directories(folder_, created);
    std::error_code ignored;
    const fs::path value = folder_ / std::string(name);
    if (!fs::is_directory(folder_, ignored)) {
        std::string reason =
            "Cannot write " + value.string() + ": cannot create the settings folder " + folder_.string();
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

// A value that is not a regular file (a FIFO, a folder), cannot be read or
// does not fit in `limit` bytes is missing.
std::optional<std::string> FileSettingsStore::readValue(std::string_view name, std::size_t limit) const {
    try {
        return readRegularFile(folder_ / std::string(name), limit);
    } catch (const FileReadError&) {
        return std::nullopt;
    }
}

}  // namespace zelto
