#pragma once

#include "platform/desktop/backend.h"

namespace zelto {

// KDE Plasma: plasmashell's scripting call on the session bus sets the
// picture on every desktop (each monitor and activity has its own).
class KdeBackend : public DesktopBackend {
protected:
    Expected<void, QString> set(const QString& file, WallpaperStyle style) override;
    // plasmashell ignores an Image it already shows, even when the file has changed.
    bool wantsOwnCopy() const override { return true; }
};

// The script plasmashell runs; the picture's URL enters it only as a JSON string literal.
[[nodiscard]] QString plasmaScript(const QString& file, WallpaperStyle style);

}  // namespace zelto
