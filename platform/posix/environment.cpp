/*
 * Copies the process's environment into a map and works out the XDG base folders from such a map.
 * The folder choice reads only the map it is given, so a caller can pass one of its own making.
 */
#include "platform/posix/environment.h"

extern char** environ;

namespace zelto {

namespace fs = std::filesystem;

Environment currentEnvironment() {
    Environment env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c"; of two entries
        // with one name the first stays.
        if (eq != std::string::npos) env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return env;
}

std::string environmentValue(const Environment& env, const std::string& name) {
    const auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
}

namespace {

// An XDG variable counts only when it holds an absolute path.
fs::path xdgOr(const Environment& env, const char* name, const fs::path& fallback) {
    const std::string value = environmentValue(env, name);
    return !value.empty() && value.front() == '/' ? fs::path(value) : fallback;
}

fs::path homeOf(const Environment& env) {
    const std::string home = environmentValue(env, "HOME");
    // Without HOME the config fallback becomes /.config.
    return home.empty() ? fs::path("/") : fs::path(home);
}

}  // namespace

XdgFolders::XdgFolders(const Environment& env)
    : configHome(xdgOr(env, "XDG_CONFIG_HOME", homeOf(env) / ".config")),
      dataHome(xdgOr(env, "XDG_DATA_HOME", homeOf(env) / ".local" / "share")),
      cacheHome(xdgOr(env, "XDG_CACHE_HOME", homeOf(env) / ".cache")) {}

}  // namespace zelto
