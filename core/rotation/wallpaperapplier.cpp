#include "rotation/wallpaperapplier.h"

#include <iostream>

namespace zelto {

namespace {

// The fixed text tells the user that it failed; why goes to standard error,
// where the session's journal (or the asking shell) keeps it.
Result logged(const Result& result, const std::string& path) {
    if (!result) std::cerr << "zelto: cannot make " << path << " the wallpaper: " << result.reason() << std::endl;
    return result;
}

}  // namespace

bool takesBitmapRoute(std::string_view path) { return path.size() >= 3 && path.substr(path.size() - 3) == "bmp"; }

Result applyByRoute(WallpaperSetter& setter, const std::string& path) {
    if (takesBitmapRoute(path)) {
        // The bitmap route reports nothing, whatever happens.
        (void)logged(setter.apply(path, WallpaperStyle::Keep), path);
        return Result::success();
    }
    if (path.empty() || !logged(setter.apply(path, WallpaperStyle::Stretch), path))
        return Result::failure(kWallpaperFailure);
    return Result::success();
}

}  // namespace zelto
