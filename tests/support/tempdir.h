#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zelto::test {

// A fresh folder under the system's temporary folder, removed with the object.
// The test's HOME and XDG_* folders point into it, so a test never touches
// the user's own folders.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return root_; }
    // The folders the program uses under this HOME.
    [[nodiscard]] std::filesystem::path dataFolder() const;     // .../zelto/Data
    [[nodiscard]] std::filesystem::path settingsFolder() const;  // .../Quillon/Veltrane/Config

private:
    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

[[nodiscard]] std::string readBytes(const std::filesystem::path& file);
// The names in a folder, sorted, so a leftover temporary file shows up.
[[nodiscard]] std::vector<std::string> fileNames(const std::filesystem::path& folder);
void writeBytes(const std::filesystem::path& file, const std::string& bytes);
// Bytes written by hand, as "22 43 3A 0D 0A".
[[nodiscard]] std::string hexBytes(const std::string& spaced);

}  // namespace zelto::test
