#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/wallpapersetter.h"

namespace zelto {

using Environment = std::map<std::string, std::string>;

// The process's environment, as the detector reads it.
[[nodiscard]] Environment currentEnvironment();

// The setter for the desktop that the environment names; one that always
// fails when no backend fits (no display at all).
[[nodiscard]] std::unique_ptr<WallpaperSetter> makeWallpaperSetter(const Environment& env);

}  // namespace zelto
