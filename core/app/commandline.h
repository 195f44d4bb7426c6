#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/shellcommand.h"

namespace zelto {

// What the command line asks of a start that goes on to the window.
struct StartOptions {
    // Started with the session: the window comes up minimised.
    bool autostart = false;
    // A collection file to open as Open Collection does; absolute, or empty.
    std::string file;
    // --next, --stop or --current: done through the running program or on the
    // store, with no window of its own.
    ShellCommand command = ShellCommand::None;
};

// The command line's answer: the options to start with, or the exit status
// of a start that ends at once (help, version, a mistake).
struct CommandLine {
    StartOptions options;
    std::optional<int> exitStatus;
};

// Reads the arguments after the program's name. --help and --version print to
// `out` and end with 0; an unknown option, more than one file, a file that
// does not exist, or a shell command beside another one, a file or
// --autostart are reported on `err` and end with 2. A relative file name
// is taken from `workingFolder`.
[[nodiscard]] CommandLine parseCommandLine(const std::vector<std::string>& arguments, const std::string& workingFolder,
                                           std::ostream& out, std::ostream& err);

}  // namespace zelto
