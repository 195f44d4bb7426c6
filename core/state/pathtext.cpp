/*
 * Turns a path into narrow text, falling back to path.string() where ansiPath gives nothing.
 */
#include "state/pathtext.h"

#ifdef _WIN32
#include <optional>

#include "state/win32files.h"
#endif

namespace zelto {

std::string pathText(const std::filesystem::path& path) {
#ifdef _WIN32
    if (const std::optional<std::string> ansi = win32::ansiPath(path)) return *ansi;
#endif
    return path.string();
}

}  // namespace zelto
