#include "rotation/wallpaperapplier.h"

namespace zelto {

bool takesBitmapRoute(std::string_view path) { return path.size() >= 3 && path.substr(path.size() - 3) == "bmp"; }

void WallpaperApplier::SetWallpaper(const std::string& path) {
    if (takesBitmapRoute(path)) {
        // The bitmap route reports nothing, whatever happens.
        (void)setter_.apply(path, WallpaperStyle::Keep);
        return;
    }
    if (path.empty() || !setter_.apply(path, WallpaperStyle::Stretch)) messages_.show(kWallpaperFailure);
}

}  // namespace zelto
