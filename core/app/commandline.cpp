/*
 * Turns a start's arguments into options or an exit status. One pass sorts them into options and
 * file names; help, version or a bad option ends it at once, so what follows goes unread. Only
 * after the pass are combinations judged and the single file resolved and checked, so "x --next"
 * and "--next x" are refused alike.
 */
#include "app/commandline.h"

#include "app/helptext.h"
#include "state/pathtext.h"

#include <filesystem>
#include <system_error>

namespace zelto {

namespace {

constexpr int kUsageError = 2;

// Hands back default options with the status, so nothing parsed before the mistake reaches the
// caller.
CommandLine fail(std::ostream& err, const std::string& text) {
    err << "zelto: " << text << "\nTry 'zelto --help' for more information.\n";
    return {{}, kUsageError};
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments, const std::string& workingFolder,
                             std::ostream& out, std::ostream& err) {
    CommandLine line;
    bool optionsEnd = false;
    std::vector<std::string> files;
    for (const std::string& a : arguments) {
        if (!optionsEnd && a == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && a == "--help") {
            out << kHelpText;
            return {{}, 0};
        } else if (!optionsEnd && a == "--version") {
            out << "zelto " << ZELTO_VERSION << "\n";
            return {{}, 0};
        } else if (!optionsEnd && a == "--autostart") {
            line.options.autostart = true;
        } else if (!optionsEnd && a.starts_with("--") && commandNamed(a.substr(2)) != ShellCommand::None) {
            // The same command twice passes as one: "--next --next" is accepted, "--next --stop"
            // is not.
            if (line.options.command != ShellCommand::None && a.substr(2) != commandName(line.options.command))
                return fail(err, "only one of --next, --stop and --current can be given");
            line.options.command = commandNamed(a.substr(2));
        } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
            return fail(err, "unknown option '" + a + "'");
        } else {
            // Also reached by a lone "-", by an empty argument and, once "--" was seen, by names
            // such as "-x" or "--help".
            files.push_back(a);
        }
    }
    if (line.options.command != ShellCommand::None) {
        const std::string option = "--" + commandName(line.options.command);
        if (!files.empty()) return fail(err, option + " takes no collection file");
        if (line.options.autostart) return fail(err, option + " cannot be combined with --autostart");
        return line;
    }
    if (files.size() > 1) return fail(err, "only one collection file can be opened at a time");
    if (files.size() == 1) {
        std::filesystem::path file = files.front();
        if (file.is_relative()) file = std::filesystem::path(workingFolder) / file;
        std::error_code ec;
        // The error_code form reports a failed lookup through `ec` instead of throwing.
        if (!std::filesystem::is_regular_file(file, ec)) {
            // Say what stands in the way: a missing file, a link that leads
            // round in a circle, a folder we may not look into.
            std::string why = "no such file";
            if (ec && ec != std::errc::no_such_file_or_directory)
                why = ec.message();
            else if (std::filesystem::exists(file, ec))
                why = "it is not a file";
            return fail(err, "cannot open '" + files.front() + "': " + why);
        }
        // Normalised as text alone, without following links: "/a/b/../c" becomes "/a/c" even where
        // b is a link.
        line.options.file = pathText(file.lexically_normal());
    }
    return line;
}

}  // namespace zelto
