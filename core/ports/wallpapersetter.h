#pragma once

#include <filesystem>

#include "ports/result.h"

namespace zelto {

enum class WallpaperStyle {
    Keep,     // leave the desktop's picture style as it is
    Stretch,  // stretch the picture to fill each screen, proportions not kept
};

// Makes a picture the wallpaper on the desktop the user runs.
class WallpaperSetter {
public:
    virtual ~WallpaperSetter() = default;
    // A failure's reason names the picture or the desktop service that refused.
    virtual Result apply(const std::filesystem::path& picture, WallpaperStyle style) = 0;
};

}  // namespace zelto
