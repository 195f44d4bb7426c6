#pragma once

#include "platform/desktop/backend.h"
#include "platform/desktop/detector.h"

namespace zelto {

// Wayland compositors Zelto does not know by name (wayfire, labwc, river,
// Hyprland, niri ...): swaybg draws the picture on every output through the
// layer-shell protocol. It runs detached, so the wallpaper stays when Zelto
// exits; a change starts a new one and then stops the one Zelto started
// before, recognised by its process id and start time, and the user's other
// swaybg processes on the same display, which would cover it; never another
// user's, nor those of another display.
class LayerShellBackend : public DesktopBackend {
public:
    explicit LayerShellBackend(Environment env) : env_(std::move(env)) {}

protected:
    Expected<void, QString> set(const QString& file, WallpaperStyle style) override;
    // swaybg reads the file again when an output appears: it must stay put.
    bool wantsOwnCopy() const override { return true; }

private:
    Environment env_;
};

}  // namespace zelto
