#pragma once

#include <string>
#include <string_view>

#include "ports/messagebox.h"
#include "ports/wallpapersetter.h"

namespace zelto {

inline constexpr const char* kWallpaperFailure = "Cannot open this jpeg file because you do not have Windows 98";

// True when the path takes the bitmap route: its last three characters are
// exactly "bmp" (case-sensitive).
[[nodiscard]] bool takesBitmapRoute(std::string_view path);

// Makes one picture the wallpaper. Never fails towards its caller.
class WallpaperApplier {
public:
    WallpaperApplier(WallpaperSetter& setter, MessageBox& messages) : setter_(setter), messages_(messages) {}
    void SetWallpaper(const std::string& path);

private:
    WallpaperSetter& setter_;
    MessageBox& messages_;
};

}  // namespace zelto
