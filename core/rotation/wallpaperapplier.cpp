#include "rotation/wallpaperapplier.h"

namespace zelto {

bool takesBitmapRoute(std::string_view path) { return path.size() >= 3 && path.substr(path.size() - 3) == "bmp"; }

Result applyByRoute(WallpaperSetter& setter, const std::string& path) {
    if (takesBitmapRoute(path)) {
        // The bitmap route reports nothing, whatever happens.
        (void)setter.apply(path, WallpaperStyle::Keep);
        return Result::success();
    }
    if (path.empty() || !setter.apply(path, WallpaperStyle::Stretch)) return Result::failure(kWallpaperFailure);
    return Result::success();
}

}  // namespace zelto
