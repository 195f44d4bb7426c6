#pragma once

#include <QString>
#include <memory>

#include "platform/desktop/running.h"
#include "platform/desktop/staging.h"
#include "platform/posix/environment.h"
#include "ports/wallpapersetter.h"

namespace zelto {

enum class Desktop { None, Gnome, Cinnamon, Mate, Kde, Xfce, Lxqt, Lxde, Sway, LayerShell, X11Root };

// The desktop an environment names: XDG_CURRENT_DESKTOP (a ':' list, first
// known entry wins, any case), then DESKTOP_SESSION, then SWAYSOCK; in a
// session that names none, a desktop that draws its own background found
// among what runs; then any other Wayland session (LayerShell), then a bare
// X11 display.
[[nodiscard]] Desktop detectDesktop(const Environment& env, const RunningSession& running = {});

// The setter for the desktop that the environment names; one that always
// fails when no backend fits (no display at all). Copies it stages go to
// Zelto's cache folder under the environment's XDG_CACHE_HOME. `pageRenderer`:
// the program's own executable, which renders .htm pages in a child process,
// or kRenderInThisProcess (see renderPage).
[[nodiscard]] std::unique_ptr<WallpaperSetter> makeWallpaperSetter(const Environment& env, const QString& pageRenderer);

}  // namespace zelto
