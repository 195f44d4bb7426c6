#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ports/autostart.h"
#include "ports/dateservice.h"
#include "ports/settingsstore.h"
#include "ports/storelock.h"
#include "ports/systemfolder.h"
#include "ports/wallpapersetter.h"

namespace zelto {

// A menu command asked for from a shell: what a key binding or a script runs.
enum class ShellCommand { None, Next, Stop, Current };

// What a shell command prints and how it ends.
struct CommandAnswer {
    int status = 0;
    std::string out;  // standard output
    std::string err;  // standard error: what the window would have shown
};

// The command's name as it travels to a running program, and back.
[[nodiscard]] std::string commandName(ShellCommand command);
[[nodiscard]] ShellCommand commandNamed(std::string_view name);

// The answer as bytes for the running program's reply, and read back; a
// reply that is not whole reads as nothing.
[[nodiscard]] std::string encodeAnswer(const CommandAnswer& answer);
[[nodiscard]] std::optional<CommandAnswer> decodeAnswer(std::string_view bytes);

// The services a shell command needs when no program runs.
struct CommandPorts {
    const DateService& dates;
    SettingsStore& settings;
    const SystemFolder& system;
    WallpaperSetter& wallpaper;
    StoreLock& storeLock;
    Autostart& autostart;
};

// Runs the command on the store and the settings, as the menu command would in
// a window that nobody sees: what it would have shown goes to `err`, and a
// refusal or failure ends with status 1.
[[nodiscard]] CommandAnswer runWithoutWindow(ShellCommand command, CommandPorts ports);

}  // namespace zelto
