#pragma once

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "ports/result.h"
#include "ports/systemfolder.h"

namespace zelto {

// The program's system folder on Windows: the user's own %LOCALAPPDATA%\Zelto.
// A standard user cannot write the Windows directory, so neither the store
// nor its lock could live there.
class PerUserFolder : public SystemFolder {
public:
    explicit PerUserFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
    [[nodiscard]] std::filesystem::path path() const override { return folder_; }

private:
    std::filesystem::path folder_;
};

// The user's local application data folder (FOLDERID_LocalAppData), in code
// page bytes as every path is (by its short name where the long one cannot be
// spelled); empty when it cannot be had or spelled.
[[nodiscard]] std::optional<std::filesystem::path> localAppDataFolder();

// Where an older Zelto kept its store: the Windows directory's Data, then the
// copy that UAC's virtualisation made of it for a program that wrote there
// without the right to (%LOCALAPPDATA%\VirtualStore\<Windows directory>\Data).
[[nodiscard]] std::vector<std::filesystem::path> oldStores(const std::filesystem::path& windowsDirectory,
                                                           const std::filesystem::path& localAppData);

// Makes the system folder `folder` when it is missing. When it holds no store
// yet, the first of `oldStores` that is a folder is copied into it whole and
// byte for byte, and left as it is; once there, the store is the user's and
// nothing is carried over again. The failure names both folders.
[[nodiscard]] Result preparePerUserFolder(const std::filesystem::path& folder,
                                          const std::vector<std::filesystem::path>& oldStores);

}  // namespace zelto
