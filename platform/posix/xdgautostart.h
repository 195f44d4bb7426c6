#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ports/autostart.h"

namespace zelto {

// One argument of a desktop entry's Exec line, as the file holds it: quoted,
// with the quoting's and the string value's escapes and `%` doubled, so that
// a launcher hands the program exactly `argument`. Empty when the argument
// cannot be held (bytes that are no UTF-8, or control characters).
[[nodiscard]] std::optional<std::string> execArgument(const std::string& argument);

// A desktop entry's string value as the file holds it: the key file's escapes
// (`\\`, `\n`, `\t`, `\r`, a leading `\s`), nothing else. Empty for bytes that
// are no UTF-8 or other control characters.
[[nodiscard]] std::optional<std::string> stringValue(const std::string& text);

// The bytes of the autostart entry that starts `program` minimised (through
// env when the path holds a `%`). Empty when the program's path cannot be
// held in an entry, or holds both `%` and `=`.
[[nodiscard]] std::optional<std::string> autostartEntry(const std::filesystem::path& program);

// The XDG autostart entry: `entry` (${XDG_CONFIG_HOME}/autostart/zelto.desktop)
// names `program` by its absolute path and is written atomically.
class XdgAutostart : public Autostart {
public:
    XdgAutostart(std::filesystem::path entry, std::filesystem::path program)
        : entry_(std::move(entry)), program_(std::move(program)) {}

    [[nodiscard]] Result enable() override;
    [[nodiscard]] Result disable() override;

    [[nodiscard]] const std::filesystem::path& entry() const { return entry_; }

private:
    std::filesystem::path entry_;
    std::filesystem::path program_;
};

// The option an autostart entry passes to the program.
inline constexpr const char* kAutostartOption = "--autostart";

}  // namespace zelto
