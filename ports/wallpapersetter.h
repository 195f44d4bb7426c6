#pragma once

#include <filesystem>
#include <string>

namespace zelto {

enum class WallpaperStyle {
    Keep,     // leave the desktop's picture style as it is
    Stretch,  // stretch the picture to fill each screen, proportions not kept
};

// Makes a picture the wallpaper on the desktop the user runs.
class WallpaperSetter {
public:
    virtual ~WallpaperSetter() = default;
    // Answers false (with a reason for the curious) when the picture could not be set.
    [[nodiscard]] virtual bool apply(const std::filesystem::path& picture, WallpaperStyle style,
                                     std::string* reason = nullptr) = 0;
};

}  // namespace zelto
