/*
 * Tries the displays an environment names by connecting to each and hanging up at once, then turns
 * the answers into a platform list for Qt. platformFor connects to nothing itself, so it needs the
 * result of reachableDisplays for the same environment.
 */
#include "platform/desktop/displays.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>

namespace zelto {

namespace {

bool x11Answers(const std::string& display) {
    if (display.empty()) return false;
    // xcb_connect returns an object even when it fails, so the error is asked of it and it is
    // disconnected either way.
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return ok;
}

bool waylandAnswers(const Environment& env) {
    std::string socket = environmentValue(env, "WAYLAND_DISPLAY");
    if (socket.empty()) return false;
    // A relative name lies in the runtime folder: "wayland-0" with "/run/user/1000" gives
    // "/run/user/1000/wayland-0".
    if (socket.front() != '/') {
        const std::string runtime = environmentValue(env, "XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        socket = runtime + "/" + socket;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, as its last byte must stay the zero that the
    // initialiser put there.
    if (socket.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socket.data(), socket.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

Displays reachableDisplays(const Environment& env) {
    return {x11Answers(environmentValue(env, "DISPLAY")), waylandAnswers(env)};
}

std::string platformFor(const Environment& env, const Displays& reachable) {
    if (!environmentValue(env, "QT_QPA_PLATFORM").empty()) return {};
    const bool x11Named = !environmentValue(env, "DISPLAY").empty();
    const bool waylandNamed = !environmentValue(env, "WAYLAND_DISPLAY").empty();
    // One named and silent beside one that answers: Qt might try the silent one.
    // Each list ends with the other, so a missing Qt plugin still falls back.
    if (reachable.wayland && x11Named && !reachable.x11) return "wayland;xcb";
    if (reachable.x11 && waylandNamed && !reachable.wayland) return "xcb;wayland";
    // Reached too when both displays answer or neither does.
    return {};
}

}  // namespace zelto
