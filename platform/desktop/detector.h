#pragma once

#include <map>
#include <memory>
#include <string>

#include "ports/wallpapersetter.h"

namespace zelto {

using Environment = std::map<std::string, std::string>;

// The process's environment, as the detector reads it.
[[nodiscard]] Environment currentEnvironment();

enum class Desktop { None, Gnome, Cinnamon, Mate, Kde, Xfce, Lxqt, Lxde, Sway, X11Root };

// The desktop an environment names: XDG_CURRENT_DESKTOP (a ':' list, first
// known entry wins, any case), then DESKTOP_SESSION, then SWAYSOCK, then a
// bare X11 display. An unknown Wayland session has none.
[[nodiscard]] Desktop detectDesktop(const Environment& env);

// The setter for the desktop that the environment names; one that always
// fails when no backend fits (no display at all).
[[nodiscard]] std::unique_ptr<WallpaperSetter> makeWallpaperSetter(const Environment& env);

}  // namespace zelto
