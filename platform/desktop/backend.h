#pragma once

#include <QString>

#include "ports/wallpapersetter.h"

namespace zelto {

// What every desktop backend shares: the picture is checked, an .htm page is
// rendered to a picture first, and Zelto's staged copies are tidied after.
class DesktopBackend : public WallpaperSetter {
public:
    bool apply(const std::filesystem::path& picture, WallpaperStyle style, std::string* reason) final;

protected:
    // `file` is an absolute path to a picture Qt can decode.
    [[nodiscard]] virtual bool set(const QString& file, WallpaperStyle style, QString& reason) = 0;
    // A backend whose desktop must never see the user's own path (or that
    // ignores an unchanged one) gets a fresh copy in Zelto's cache folder.
    [[nodiscard]] virtual bool wantsOwnCopy() const { return false; }
};

}  // namespace zelto
