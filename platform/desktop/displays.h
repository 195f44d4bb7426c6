#pragma once

#include <string>

#include "platform/posix/environment.h"

namespace zelto {

// Which of the displays the environment names answer now. Qt ends the
// program (abort) when the display it picks cannot be opened; asked first,
// the program can say so, or pick the one that answers.
struct Displays {
    bool x11 = false;      // DISPLAY names an X server that accepts us
    bool wayland = false;  // WAYLAND_DISPLAY names a compositor's socket that accepts us
    [[nodiscard]] bool any() const { return x11 || wayland; }
};
[[nodiscard]] Displays reachableDisplays(const Environment& env);

// The Qt platform to ask for so that Qt opens a display that answers: empty
// when Qt's own choice will do (QT_QPA_PLATFORM set by the user, or every
// display named answers), else a list that starts with the one that answers.
[[nodiscard]] std::string platformFor(const Environment& env, const Displays& reachable);

}  // namespace zelto
