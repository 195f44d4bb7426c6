#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/environment.h"

namespace zelto::test {

// A fresh folder under the system's temporary folder, removed with the object,
// that stands for the user's HOME. The process's own environment is never
// changed: code under test is handed environment() or folders(), and a
// program started by a test gets environment() as its whole environment.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return root_; }
    // HOME and XDG_* pointing here, over `base` (by default this process's
    // environment, so DISPLAY, PATH and the session bus carry over).
    [[nodiscard]] Environment environment(const Environment& base = currentEnvironment()) const;
    [[nodiscard]] XdgFolders folders() const { return XdgFolders(environment({})); }
    // The folders the program uses under this HOME.
    [[nodiscard]] std::filesystem::path dataFolder() const;      // .../zelto/Data
    [[nodiscard]] std::filesystem::path settingsFolder() const;  // .../Quillon/Veltrane/Config
    [[nodiscard]] std::filesystem::path cacheFolder() const;     // .../.cache/zelto

private:
    std::filesystem::path root_;
};

[[nodiscard]] std::string readBytes(const std::filesystem::path& file);
// The names in a folder, sorted, so a leftover temporary file shows up.
[[nodiscard]] std::vector<std::string> fileNames(const std::filesystem::path& folder);
void writeBytes(const std::filesystem::path& file, const std::string& bytes);
// Bytes written by hand, as "22 43 3A 0D 0A".
[[nodiscard]] std::string hexBytes(const std::string& spaced);

}  // namespace zelto::test
