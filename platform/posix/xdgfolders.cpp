/*
 * Names the XDG folders from the live environment. Each call asks getenv again, so a change to
 * HOME or XDG_* shows in the next result, and no folder is created here.
 */
#include "platform/posix/xdgfolders.h"

#include <cstdlib>

namespace zelto {

namespace fs = std::filesystem;

namespace {

fs::path home() {
    const char* h = std::getenv("HOME");
    // An unset and an empty HOME both give the root, so the config fallback is then /.config.
    return h && *h ? fs::path(h) : fs::path("/");
}

// An XDG variable counts only when it holds an absolute path.
fs::path xdgOr(const char* name, const fs::path& fallback) {
    const char* v = std::getenv(name);
    if (v && *v == '/') return fs::path(v);
    return fallback;
}

}  // namespace

fs::path xdgConfigHome() { return xdgOr("XDG_CONFIG_HOME", home() / ".config"); }
fs::path xdgDataHome() { return xdgOr("XDG_DATA_HOME", home() / ".local" / "share"); }
fs::path xdgCacheHome() { return xdgOr("XDG_CACHE_HOME", home() / ".cache"); }

fs::path XdgSystemFolder::path() const { return xdgDataHome() / "zelto"; }

fs::path settingsKeyFolder() { return xdgConfigHome() / "Quillon" / "Veltrane" / "Config"; }

fs::path zeltoCacheFolder() { return xdgCacheHome() / "zelto"; }

}  // namespace zelto
