/*
 * Picks how wallpapers get set in a session and builds the object that does it. The environment's
 * variables are matched first. Only when they point to no more than a bare display does backendFor
 * match again, this time with what the session is running. makeWallpaperSetter then gives the
 * chosen backend its staging folder and page renderer before handing it out, since apply relies on
 * both. Nothing is kept between calls but a constant table of names.
 */
#include "platform/desktop/detector.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/desktop/gsettingsbackend.h"
#include "platform/desktop/kdebackend.h"
#include "platform/desktop/layershellbackend.h"
#include "platform/desktop/pcmanfmbackend.h"
#include "platform/desktop/swaybackend.h"
#include "platform/desktop/x11rootbackend.h"
#include "platform/desktop/xfcebackend.h"

namespace zelto {

namespace {

// Stands in when no backend fits, so makeWallpaperSetter never returns null and the caller learns
// of the problem as an ordinary failed Result.
class NoDesktop : public WallpaperSetter {
public:
    Result apply(const std::filesystem::path&, WallpaperStyle) override {
        return Result::failure("no desktop backend fits this session");
    }
};

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// One name as XDG_CURRENT_DESKTOP or DESKTOP_SESSION spell it.
Desktop desktopNamed(const std::string& name) {
    // Keys must be lower case, as the name is lowered before the lookup: "X-Cinnamon" is found as
    // "x-cinnamon". Whole names are compared, so a new spelling needs its own entry.
    static const std::map<std::string, Desktop> known = {
        {"gnome", Desktop::Gnome},         {"ubuntu", Desktop::Gnome},
        {"gnome-classic", Desktop::Gnome}, {"gnome-flashback", Desktop::Gnome},
        {"budgie", Desktop::Gnome},        {"budgie-desktop", Desktop::Gnome},
        {"unity", Desktop::Gnome},         {"pantheon", Desktop::Gnome},
        {"x-cinnamon", Desktop::Cinnamon}, {"cinnamon", Desktop::Cinnamon},
        {"mate", Desktop::Mate},           {"kde", Desktop::Kde},
        {"plasma", Desktop::Kde},          {"plasmawayland", Desktop::Kde},
        {"plasmax11", Desktop::Kde},       {"xfce", Desktop::Xfce},
        {"xubuntu", Desktop::Xfce},        {"lxqt", Desktop::Lxqt},
        {"lubuntu", Desktop::Lxqt},        {"lxde", Desktop::Lxde},
        {"sway", Desktop::Sway},
    };
    const auto it = known.find(lower(name));
    return it == known.end() ? Desktop::None : it->second;
}

// A desktop that draws its own background over the root, by what runs.
Desktop desktopRunning(const RunningSession& running) {
    const auto bus = [&](const std::string& name) { return running.busNames.count(name) > 0; };
    // With desktopMode the program counts only if "--desktop" is one of its arguments, because a
    // file manager may also run just to show folders. The empty check comes first, as front() and
    // begin() + 1 need an element.
    const auto process = [&](const std::string& program, bool desktopMode) {
        return std::any_of(running.processes.begin(), running.processes.end(), [&](const auto& args) {
            return !args.empty() && args.front() == program &&
                   (!desktopMode || std::find(args.begin() + 1, args.end(), "--desktop") != args.end());
        });
    };
    if (bus("org.kde.plasmashell")) return Desktop::Kde;
    // Xfconf on the bus is not enough alone: it holds settings, and xfdesktop must be running too
    // to draw the background.
    if (bus("org.xfce.xfdesktop") || (bus("org.xfce.Xfconf") && process("xfdesktop", false))) return Desktop::Xfce;
    if (process("pcmanfm-qt", true)) return Desktop::Lxqt;
    if (process("pcmanfm", true)) return Desktop::Lxde;
    // rfind with position 0 can match only at the start, so this is a prefix test: "gsd-power"
    // counts, "my-gsd-power" does not. It comes last, so a desktop found above wins even with such
    // a daemon running beside it.
    const bool gnomeSettings =
        std::any_of(running.busNames.begin(), running.busNames.end(),
                    [](const std::string& name) { return name.rfind("org.gnome.SettingsDaemon.", 0) == 0; }) ||
        std::any_of(running.processes.begin(), running.processes.end(),
                    [](const auto& args) { return !args.empty() && args.front().rfind("gsd-", 0) == 0; });
    return gnomeSettings ? Desktop::Gnome : Desktop::None;
}

}  // namespace

Desktop detectDesktop(const Environment& env, const RunningSession& running) {
    std::istringstream current(environmentValue(env, "XDG_CURRENT_DESKTOP"));
    // "ubuntu:GNOME" is settled by its first entry, while "foo:KDE" passes over "foo" and gives
    // Kde. An empty value yields no entries.
    for (std::string name; std::getline(current, name, ':');)
        if (const Desktop d = desktopNamed(name); d != Desktop::None) return d;
    // DESKTOP_SESSION may be a session file's path.
    std::string session = environmentValue(env, "DESKTOP_SESSION");
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name. "/usr/share/xsessions/plasma" becomes "plasma".
    session = session.substr(session.find_last_of('/') + 1);
    if (const Desktop d = desktopNamed(session); d != Desktop::None) return d;
    if (!environmentValue(env, "SWAYSOCK").empty()) return Desktop::Sway;
    // With the default, empty RunningSession this finds nothing and the display checks below
    // decide.
    if (const Desktop d = desktopRunning(running); d != Desktop::None) return d;
    // Under an unknown Wayland compositor the X root (XWayland's) is never
    // seen; the layer-shell protocol most of them speak is.
    if (!environmentValue(env, "WAYLAND_DISPLAY").empty()) return Desktop::LayerShell;
    if (!environmentValue(env, "DISPLAY").empty()) return Desktop::X11Root;
    return Desktop::None;
}

namespace {

std::unique_ptr<DesktopBackend> backendFor(const Environment& env) {
    // This pass has no running session, so LayerShell or X11Root here means that no name matched.
    // None is not probed: it means neither display variable is set.
    Desktop desktop = detectDesktop(env);
    // Only a session that names no desktop is looked at further.
    if (desktop == Desktop::LayerShell || desktop == Desktop::X11Root)
        desktop = detectDesktop(env, probeRunningSession(env));
    // There is no default case, so a compiler can warn when a new Desktop value has no backend.
    // None leaves the switch and gives null.
    switch (desktop) {
        case Desktop::Gnome: return std::make_unique<GSettingsBackend>(GSettingsBackend::Family::Gnome, env);
        case Desktop::Cinnamon: return std::make_unique<GSettingsBackend>(GSettingsBackend::Family::Cinnamon, env);
        case Desktop::Mate: return std::make_unique<GSettingsBackend>(GSettingsBackend::Family::Mate, env);
        case Desktop::Kde: return std::make_unique<KdeBackend>();
        case Desktop::Xfce: return std::make_unique<XfceBackend>(env);
        case Desktop::Lxqt: return std::make_unique<PcmanfmBackend>(PcmanfmBackend::Variant::Qt, env);
        case Desktop::Lxde: return std::make_unique<PcmanfmBackend>(PcmanfmBackend::Variant::Gtk, env);
        case Desktop::Sway: return std::make_unique<SwayBackend>(env);
        case Desktop::LayerShell: return std::make_unique<LayerShellBackend>(env);
        case Desktop::X11Root: return std::make_unique<X11RootBackend>(environmentValue(env, "DISPLAY"));
        case Desktop::None: break;
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<WallpaperSetter> makeWallpaperSetter(const Environment& env, const QString& pageRenderer) {
    std::unique_ptr<DesktopBackend> backend = backendFor(env);
    if (!backend) return std::make_unique<NoDesktop>();
    // Both calls need the DesktopBackend type; the pointer becomes a plain WallpaperSetter only on
    // return.
    backend->setStagingFolder(XdgFolders(env).cacheFolder());
    backend->setPageRenderer(pageRenderer);
    return backend;
}

}  // namespace zelto
