#pragma once

#include "ports/wallpapersetter.h"

namespace zelto {

// The wallpaper through the Windows shell: SystemParametersInfoA for the
// bitmap route (style kept), the Active Desktop object for the stretched one.
class WindowsWallpaperSetter : public WallpaperSetter {
public:
    // Keep: never fails (the system decides what a missing or broken bitmap
    // does). Stretch: fails when any Active Desktop step fails; only when the
    // object cannot be created at all (a Windows without it) does the picture
    // go through SystemParametersInfoW with the stretched style instead.
    Result apply(const std::filesystem::path& picture, WallpaperStyle style) override;
};

}  // namespace zelto
