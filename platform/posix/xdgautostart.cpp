#include "platform/posix/xdgautostart.h"

#include <system_error>

#include "state/atomicfile.h"

namespace zelto {

namespace {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool isUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        unsigned min = 0;
        unsigned code = lead;
        if (lead >= 0xF0 && lead < 0xF8) {
            extra = 3;
            min = 0x10000;
            code = lead & 0x07u;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            extra = 2;
            min = 0x800;
            code = lead & 0x0Fu;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            extra = 1;
            min = 0x80;
            code = lead & 0x1Fu;
        } else if (lead >= 0x80) {
            return false;
        }
        if (i + extra >= text.size() && extra > 0) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) return false;
            code = (code << 6u) | (next & 0x3Fu);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::optional<std::string> execArgument(const std::string& argument) {
    if (!isUtf8(argument)) return std::nullopt;
    // Inside double quotes the launcher takes \" \` \$ \\ as the character;
    // before that it reads the value as a string, where \\ stands for one
    // backslash and \n, \t, \r for those characters. `%` starts a field code.
    std::string out = "\"";
    for (const char c : argument) {
        switch (c) {
            case '"': out += "\\\\\""; break;
            case '`': out += "\\\\`"; break;
            case '$': out += "\\\\$"; break;
            case '\\': out += "\\\\\\\\"; break;
            case '%': out += "%%"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
                out += c;
        }
    }
    out += '"';
    return out;
}

std::optional<std::string> stringValue(const std::string& text) {
    if (!isUtf8(text)) return std::nullopt;
    // The key file's own escapes; a leading space would be dropped as the
    // space around '='.
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case ' ': out += out.empty() ? "\\s" : " "; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
                out += c;
        }
    }
    return out;
}

std::optional<std::string> autostartEntry(const std::filesystem::path& program) {
    const std::string path = program.string();
    std::optional<std::string> exec = execArgument(path);
    // A desktop skips the entry once the program is no longer there.
    const std::optional<std::string> tryExec = stringValue(path);
    if (!exec || !tryExec) return std::nullopt;
    // GIO looks for Exec's program before it turns `%%` back into `%`, and
    // drops an entry whose program it cannot find: such a path goes to env,
    // which would read one holding a `=` as a variable.
    if (path.find('%') != std::string::npos) {
        if (path.find('=') != std::string::npos) return std::nullopt;
        exec = "/usr/bin/env " + *exec;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Zelto\n"
           "Comment=Changes the wallpaper once a day while a rotation runs\n"
           "Exec=" +
           *exec + " " + kAutostartOption +
           "\n"
           "TryExec=" +
           *tryExec +
           "\n"
           "Icon=zelto\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Result XdgAutostart::enable() {
    const std::optional<std::string> bytes = autostartEntry(program_);
    if (!bytes)
        return Result::failure("Cannot write " + entry_.string() + ": the program's path " + program_.string() +
                               " cannot be named in it.");
    try {
        std::error_code ec;
        std::filesystem::create_directories(entry_.parent_path(), ec);
        // A link placed at the entry's path is replaced, never written through.
        if (std::filesystem::is_symlink(entry_, ec) && !std::filesystem::remove(entry_, ec))
            return Result::failure("Cannot replace the link " + entry_.string() + " (" + ec.message() + ")");
        replaceFile(entry_, *bytes);
    } catch (const Error& e) {
        return Result::failure(e.description());
    }
    return Result::success();
}

Result XdgAutostart::disable() {
    std::error_code ec;
    std::filesystem::remove(entry_, ec);
    if (ec) return Result::failure("Cannot remove " + entry_.string() + " (" + ec.message() + ")");
    return Result::success();
}

}  // namespace zelto
