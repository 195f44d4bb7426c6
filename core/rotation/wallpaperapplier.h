#pragma once

#include <string>
#include <string_view>

#include "ports/result.h"
#include "ports/wallpapersetter.h"

namespace zelto {

inline constexpr const char* kWallpaperFailure = "Cannot open this jpeg file because you do not have Windows 98";

// True when the path takes the bitmap route: its last three characters are
// exactly "bmp" (case-sensitive).
[[nodiscard]] bool takesBitmapRoute(std::string_view path);

// Makes one picture the wallpaper by its route: the bitmap route keeps the
// desktop's style and never fails; the other stretches it and fails with
// kWallpaperFailure, the text the user reads. Why a picture was not taken
// is written to standard error on either route.
[[nodiscard]] Result applyByRoute(WallpaperSetter& setter, const std::string& path);

}  // namespace zelto
