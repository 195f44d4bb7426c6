/*
 * Copies the process's environment into a map and supplies a wallpaper setter whose every attempt
 * fails with a reason.
 */
#include "platform/wallpaper/detector.h"

extern char** environ;

namespace zelto {

Environment currentEnvironment() {
    Environment env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        // Splits at the first '=', so "A=b=c" gives "A" and "b=c"; of two entries with one name,
        // emplace keeps the first.
        if (eq != std::string::npos) env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return env;
}

namespace {
class NoDesktop : public WallpaperSetter {
public:
    bool apply(const std::filesystem::path&, WallpaperStyle, std::string* reason) override {
        if (reason) *reason = "no desktop backend fits this session";
        return false;
    }
};
}  // namespace

std::unique_ptr<WallpaperSetter> makeWallpaperSetter(const Environment&) { return std::make_unique<NoDesktop>(); }

}  // namespace zelto
