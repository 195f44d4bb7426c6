// The command line: what starts the window, what ends at once and with which
// status, and what goes to standard output and to standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/commandline.h"
#include "support/temphome.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;

// Rows fill these fields by position, so a new field belongs at the end with a default, as
// `command` has; otherwise every row must change.
struct LineCase {
    const char* name;
    std::vector<std::string> arguments;  // a leading "@" stands for the temporary folder
    int exitStatus;                      // -1: the window starts
    const char* out;                     // the start of standard output
    const char* err;                     // the start of standard error
    bool autostart;
    const char* file;  // relative to the temporary folder, or empty
    ShellCommand command = ShellCommand::None;
    friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class CommandLineCases : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLineCases, AnswersAsTheUserExpects) {
    const LineCase& c = GetParam();
    // Each case gets its own folder with the same four names in it, so a row can use any of them
    // without setup of its own. The space and the leading dash in the first two are there for the
    // rows about plain paths and "--".
    TempHome home;
    writeBytes(home.path() / "my list.zel", "\"/pics/a.jpg\"\r\n");
    writeBytes(home.path() / "-dash.zel", "\"/pics/a.jpg\"\r\n");
    // The .zel ending on a folder shows that the name alone does not make an argument acceptable.
    fs::create_directories(home.path() / "folder.zel");
#ifdef _WIN32
    // Tied to the row's name in the table below: renaming one without the other ends the skip. The
    // string_view makes this a comparison of text, not of pointers.
    if (std::string_view(c.name) == "LinkToItself") GTEST_SKIP() << "mingw-w64's std::filesystem makes no symlinks";
#else
    // A relative link target is resolved from the link's own folder, so loop.zel leads back to
    // itself and following it fails with the system's "Too many levels of symbolic links".
    fs::create_symlink("loop.zel", home.path() / "loop.zel");
#endif
    std::vector<std::string> arguments;
    // With the folder /tmp/h, "@/./my list.zel" becomes "/tmp/h/./my list.zel". The row expects
    // "/tmp/h/my list.zel", so the parser must also drop the "." step.
    for (const std::string& a : c.arguments)
        arguments.push_back(a.starts_with('@') ? home.path().string() + a.substr(1) : a);
    std::ostringstream out;
    std::ostringstream err;
    // The folder that relative names start from is passed in, so the test need not change the
    // process's working directory.
    const CommandLine line = parseCommandLine(arguments, home.path().string(), out, err);

    // A line that does not end at once carries no status at all; -1 stands for that in the table.
    EXPECT_EQ(line.exitStatus.value_or(-1), c.exitStatus);
    // Only the start is compared, which lets the Version row leave the number after "zelto " open
    // and the help rows check just the lines they name.
    EXPECT_EQ(out.str().rfind(c.out, 0), 0U) << out.str();
    EXPECT_EQ(err.str().rfind(c.err, 0), 0U) << err.str();
    // Options matter only when the program goes on, so the autostart and file values in rows with
    // status 0 or 2 are fillers.
    if (c.exitStatus != -1) return;
    EXPECT_EQ(line.options.autostart, c.autostart);
    // The empty name needs its own branch: joining an empty path to the folder would give the
    // folder with a trailing separator, not an empty string.
    EXPECT_EQ(line.options.file, *c.file ? (home.path() / c.file).string() : std::string());
    EXPECT_EQ(line.options.command, c.command);
}

// Status 0 is for help and version, 2 for a refused line. HelpWinsOverAMissingFile puts the bad
// name first, so the parser cannot stop at the first error it meets. Repeating one command is
// accepted, while two different ones are refused. The shell commands expect -1 as well: parsing
// leaves them in the options for the caller instead of ending with a status.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineCases,
    testing::Values(
        LineCase{"None", {}, -1, "", "", false, ""}, LineCase{"Autostart", {"--autostart"}, -1, "", "", true, ""},
        LineCase{"RelativeFile", {"my list.zel"}, -1, "", "", false, "my list.zel"},
        LineCase{"AbsoluteFileWithAutostart", {"--autostart", "@/./my list.zel"}, -1, "", "", true, "my list.zel"},
        LineCase{"FileThatLooksLikeAnOptionAfterDashes", {"--", "-dash.zel"}, -1, "", "", false, "-dash.zel"},
        LineCase{"Help", {"--help"}, 0, "Usage: zelto [--autostart] [FILE.zel]\n", "", false, ""},
        LineCase{"HelpWinsOverAMissingFile", {"missing.zel", "--help"}, 0, "Usage: zelto", "", false, ""},
        LineCase{"Version", {"--version"}, 0, "zelto ", "", false, ""},
        LineCase{"UnknownOption", {"--bogus"}, 2, "", "zelto: unknown option '--bogus'\n", false, ""},
        LineCase{"UnknownShortOption", {"-x"}, 2, "", "zelto: unknown option '-x'\n", false, ""},
        LineCase{"MissingFile", {"missing.zel"}, 2, "", "zelto: cannot open 'missing.zel': no such file\n", false, ""},
        LineCase{"FolderInsteadOfFile",
                 {"folder.zel"},
                 2,
                 "",
                 "zelto: cannot open 'folder.zel': it is not a file\n",
                 false,
                 ""},
        LineCase{"LinkToItself",
                 {"loop.zel"},
                 2,
                 "",
                 "zelto: cannot open 'loop.zel': Too many levels of symbolic links\n",
                 false,
                 ""},
        LineCase{"TwoFiles", {"my list.zel", "my list.zel"}, 2, "", "zelto: only one collection file", false, ""},
        LineCase{"Next", {"--next"}, -1, "", "", false, "", ShellCommand::Next},
        LineCase{"Stop", {"--stop"}, -1, "", "", false, "", ShellCommand::Stop},
        LineCase{"CurrentTwice", {"--current", "--current"}, -1, "", "", false, "", ShellCommand::Current},
        LineCase{"HelpListsTheCommands",
                 {"--help"},
                 0,
                 "Usage: zelto [--autostart] [FILE.zel]\n       zelto --next | --stop | --current\n",
                 "",
                 false,
                 ""},
        LineCase{"TwoCommands",
                 {"--next", "--stop"},
                 2,
                 "",
                 "zelto: only one of --next, --stop and --current can be given\n",
                 false,
                 ""},
        LineCase{"CommandWithAFile",
                 {"--stop", "my list.zel"},
                 2,
                 "",
                 "zelto: --stop takes no collection file\n",
                 false,
                 ""},
        LineCase{"CommandWithAutostart",
                 {"--autostart", "--current"},
                 2,
                 "",
                 "zelto: --current cannot be combined with --autostart\n",
                 false,
                 ""},
        // After "--" a name is a file's, even one that reads as a command.
        LineCase{"CommandNameAsAFileAfterDashes",
                 {"--", "--next"},
                 2,
                 "",
                 "zelto: cannot open '--next': no such file\n",
                 false,
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelto::test
