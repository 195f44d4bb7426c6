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
    // May be called on a thread other than the window's.
    virtual Result apply(const std::filesystem::path& picture, WallpaperStyle style) = 0;
    // Called on the window's thread before each apply: what only that thread
    // may ask (the screens) is read here for the apply to use.
    virtual void prepare() {}
};

}  // namespace zelto
