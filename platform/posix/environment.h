#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "ports/systemfolder.h"

namespace zelto {

// Environment variables by name. The program reads its own once, in main(),
// and hands the value to whatever depends on it.
using Environment = std::map<std::string, std::string>;

// The process's environment. Only main() and test drivers call it.
[[nodiscard]] Environment currentEnvironment();

// A variable's value; empty when unset.
[[nodiscard]] std::string environmentValue(const Environment& env, const std::string& name);

// The XDG base folders an environment names, and Zelto's folders under them.
struct XdgFolders {
    explicit XdgFolders(const Environment& env);

    std::filesystem::path configHome;  // ${XDG_CONFIG_HOME:-$HOME/.config}
    std::filesystem::path dataHome;    // ${XDG_DATA_HOME:-$HOME/.local/share}
    std::filesystem::path cacheHome;   // ${XDG_CACHE_HOME:-$HOME/.cache}

    // The program's system folder, which stands for the Windows directory.
    [[nodiscard]] std::filesystem::path systemFolder() const { return dataHome / "zelto"; }
    // The folder of the settings key "Software\Quillon\Veltrane\Config".
    [[nodiscard]] std::filesystem::path settingsKeyFolder() const {
        return configHome / "Quillon" / "Veltrane" / "Config";
    }
    // Zelto's own staging folder for wallpaper copies.
    [[nodiscard]] std::filesystem::path cacheFolder() const { return cacheHome / "zelto"; }
};

// The system folder at a path fixed when the program starts.
class FixedSystemFolder : public SystemFolder {
public:
    explicit FixedSystemFolder(std::filesystem::path path) : path_(std::move(path)) {}
    [[nodiscard]] std::filesystem::path path() const override { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace zelto
