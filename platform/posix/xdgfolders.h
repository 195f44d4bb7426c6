#pragma once

#include <filesystem>

#include "ports/systemfolder.h"

namespace zelto {

// The XDG base folders, from HOME and XDG_* as every desktop program reads them.
[[nodiscard]] std::filesystem::path xdgConfigHome();  // ${XDG_CONFIG_HOME:-$HOME/.config}
[[nodiscard]] std::filesystem::path xdgDataHome();    // ${XDG_DATA_HOME:-$HOME/.local/share}
[[nodiscard]] std::filesystem::path xdgCacheHome();   // ${XDG_CACHE_HOME:-$HOME/.cache}

// The program's system folder: ${XDG_DATA_HOME:-$HOME/.local/share}/zelto
class XdgSystemFolder : public SystemFolder {
public:
    [[nodiscard]] std::filesystem::path path() const override;
};

// The folder of the settings key: ${XDG_CONFIG_HOME:-$HOME/.config}/Quillon/Veltrane/Config
[[nodiscard]] std::filesystem::path settingsKeyFolder();

// Zelto's own staging folder for wallpaper copies: ${XDG_CACHE_HOME:-$HOME/.cache}/zelto
[[nodiscard]] std::filesystem::path zeltoCacheFolder();

}  // namespace zelto
