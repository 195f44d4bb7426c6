#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/posix/environment.h"

namespace zelto {

// What runs in the session, as far as it tells which desktop draws the
// background: the names taken on the session bus and this user's processes
// (each its command line, the program's name first).
struct RunningSession {
    std::set<std::string> busNames;
    std::vector<std::vector<std::string>> processes;
};

// Asks the session bus the environment names for its names (for at most a
// second) and reads this user's processes on the environment's display
// (DISPLAY, else WAYLAND_DISPLAY) from /proc.
[[nodiscard]] RunningSession probeRunningSession(const Environment& env);
// The processes part of it alone, without asking the bus.
[[nodiscard]] std::vector<std::vector<std::string>> sessionProcesses(const Environment& env);

}  // namespace zelto
