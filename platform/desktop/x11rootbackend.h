#pragma once

#include <string>

#include "platform/desktop/backend.h"

namespace zelto {

// Any X11 session without a desktop of its own: the picture is drawn into a
// pixmap of the root window's size and made the root background, published
// in _XROOTPMAP_ID and ESETROOT_PMAP_ID for other programs, and kept after
// Zelto exits. Each monitor shows the whole picture: stretched, or on the
// bitmap route scaled to fill with its proportions kept.
class X11RootBackend : public DesktopBackend {
public:
    // `display` as in DISPLAY; empty for the default.
    explicit X11RootBackend(std::string display) : display_(std::move(display)) {}

protected:
    Expected<void, QString> set(const QString& file, WallpaperStyle style) override;

private:
    std::string display_;
};

}  // namespace zelto
