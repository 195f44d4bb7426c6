// The XDG autostart entry: its bytes, the Exec line's quoting of hostile
// program paths (checked by desktop-file-validate and by GIO's launcher, which
// runs the entry), and writing and removing it on real files.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/xdgautostart.h"
#include "support/temphome.h"
#include "support/waituntil.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;

extern "C" char** environ;

// Runs a program with this process's environment, for at most 30 s; its exit status.
int run(const std::vector<std::string>& command) {
    std::vector<std::string> argv{"timeout", "30"};
    argv.insert(argv.end(), command.begin(), command.end());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct QuotingCase {
    std::string name;
    std::string program;
    std::string exec;     // the Exec value as the file holds it, written by hand
    std::string tryExec;  // the TryExec value likewise
};

class ExecQuoting : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(ExecQuoting, ArgumentIsQuotedAndEscaped) { EXPECT_EQ(execArgument(GetParam().program), GetParam().exec); }

TEST_P(ExecQuoting, TryExecHoldsThePlainPathWithTheKeyFileEscapes) {
    const std::optional<std::string> entry = autostartEntry(GetParam().program);
    ASSERT_TRUE(entry.has_value());
    EXPECT_NE(entry->find("\nTryExec=" + GetParam().tryExec + "\n"), std::string::npos) << *entry;
}

// Every entry passes the reference validator.
TEST_P(ExecQuoting, EntryPassesDesktopFileValidate) {
    TempHome home;
    const fs::path entry = home.path() / "autostart" / "zelto.desktop";
    XdgAutostart autostart(entry, GetParam().program);
    ASSERT_TRUE(autostart.enable().ok());
    EXPECT_EQ(run({"desktop-file-validate", entry.string()}), 0) << readBytes(entry);
}

INSTANTIATE_TEST_SUITE_P(
    HostilePaths, ExecQuoting,
    ::testing::Values(
        QuotingCase{"Plain", "/usr/bin/zelto", R"("/usr/bin/zelto")", "/usr/bin/zelto"},
        QuotingCase{"Space", "/opt/My Apps/zelto", R"("/opt/My Apps/zelto")", "/opt/My Apps/zelto"},
        QuotingCase{"DoubleQuote", R"(/opt/a"b/zelto)", R"("/opt/a\\"b/zelto")", R"(/opt/a"b/zelto)"},
        QuotingCase{"Dollar", "/opt/$HOME/zelto", R"("/opt/\\$HOME/zelto")", "/opt/$HOME/zelto"},
        QuotingCase{"Backtick", "/opt/`id`/zelto", R"("/opt/\\`id\\`/zelto")", "/opt/`id`/zelto"},
        QuotingCase{"Backslash", R"(/opt/a\b/zelto)", R"("/opt/a\\\\b/zelto")", R"(/opt/a\\b/zelto)"},
        QuotingCase{"Percent", "/opt/100%f/zelto", R"("/opt/100%%f/zelto")", "/opt/100%f/zelto"},
        QuotingCase{"ShellSigns", "/opt/it's;a&b|c>d<e*f?g#h(i)~/zelto", R"("/opt/it's;a&b|c>d<e*f?g#h(i)~/zelto")",
                    "/opt/it's;a&b|c>d<e*f?g#h(i)~/zelto"},
        QuotingCase{"NewlineAndTab", "/opt/a\nb\tc/zelto", R"("/opt/a\nb\tc/zelto")", R"(/opt/a\nb\tc/zelto)"},
        QuotingCase{"Utf8", "/opt/Bilder f\xC3\xBCr \xE2\x82\xAC/zelto",
                    "\"/opt/Bilder f\xC3\xBCr \xE2\x82\xAC/zelto\"", "/opt/Bilder f\xC3\xBCr \xE2\x82\xAC/zelto"}),
    [](const auto& info) { return info.param.name; });

TEST(ExecQuoting, PathsAnEntryCannotHoldAreRefused) {
    for (const std::string& path :
         {std::string("/opt/\xFF/zelto"), std::string("/opt/\xC3/zelto"), std::string("/opt/\xC0\xAF/zelto"),
          std::string("/opt/a\x01z/zelto"), std::string("/opt/a\x7Fz/zelto")})
        EXPECT_FALSE(execArgument(path).has_value()) << path;
}

TEST(AutostartEntry, BytesNameTheProgramAndStartItMinimised) {
    TempHome home;
    const fs::path entry = home.path() / ".config" / "autostart" / "zelto.desktop";
    XdgAutostart autostart(entry, "/usr/bin/zelto");
    ASSERT_TRUE(autostart.enable().ok());
    EXPECT_EQ(readBytes(entry),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Zelto\n"
              "Comment=Changes the wallpaper once a day while a rotation runs\n"
              "Exec=\"/usr/bin/zelto\" --autostart\n"
              "TryExec=/usr/bin/zelto\n"
              "Icon=zelto\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(fileNames(entry.parent_path()), std::vector<std::string>{"zelto.desktop"});
}

// GIO reads the entry as a session's autostart does and starts the program
// at a path no shell would survive, with the autostart option; it checks
// TryExec first, so that too must name the program exactly. (GIO 2.74 looks
// for Exec's program before it undoes `%%`, so a `%` in the path goes through env.)
TEST(AutostartEntry, LauncherStartsTheProgramAtAHostilePath) {
    TempHome home;
    const fs::path folder = home.path() / R"(My "odd" $HOME `x` \ 100%f folder)";
    fs::create_directories(folder);
    const fs::path program = folder / "zelto";
    const fs::path out = home.path() / "argv.txt";
    writeBytes(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + out.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    const fs::path entry = home.path() / "autostart" / "zelto.desktop";
    XdgAutostart autostart(entry, program);
    ASSERT_TRUE(autostart.enable().ok());

    ASSERT_EQ(run({"gio", "launch", entry.string()}), 0) << readBytes(entry);
    // Written whole once the launched program has run.
    const std::string expected = program.string() + "\n--autostart\n";
    EXPECT_TRUE(waitUntil([&] { return fs::exists(out) && readBytes(out) == expected; }, std::chrono::seconds(4)));
    EXPECT_EQ(readBytes(out), expected);
}

TEST(AutostartEntry, DisableRemovesTheEntryAndAMissingOneIsNoFailure) {
    TempHome home;
    const fs::path entry = home.path() / "autostart" / "zelto.desktop";
    XdgAutostart autostart(entry, "/usr/bin/zelto");
    EXPECT_TRUE(autostart.disable().ok());
    ASSERT_TRUE(autostart.enable().ok());
    ASSERT_TRUE(autostart.enable().ok());
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_TRUE(autostart.disable().ok());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(fs::is_empty(entry.parent_path()));
}

TEST(AutostartEntry, AFolderThatCannotBeMadeIsAFailureNamingTheEntry) {
    TempHome home;
    writeBytes(home.path() / "autostart", "a file where the folder should be");
    const fs::path entry = home.path() / "autostart" / "zelto.desktop";
    XdgAutostart autostart(entry, "/usr/bin/zelto");
    const Result result = autostart.enable();
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.reason().find(entry.string()), std::string::npos) << result.reason();
}

// A path with a `%` goes through env; the rest of the line is unchanged.
TEST(AutostartEntry, APercentInThePathStartsItThroughEnv) {
    const std::optional<std::string> entry = autostartEntry("/opt/100%f/zelto");
    ASSERT_TRUE(entry.has_value());
    EXPECT_NE(entry->find("\nExec=/usr/bin/env \"/opt/100%%f/zelto\" --autostart\nTryExec=/opt/100%f/zelto\n"),
              std::string::npos)
        << *entry;
}

// Not UTF-8; and a `%` (which needs env) with a `=` (which env takes for a variable).
TEST(AutostartEntry, AProgramPathThatCannotBeNamedIsAFailureNamingBoth) {
    for (const char* program : {"/opt/\xFF/zelto", "/opt/100%/a=b/zelto"}) {
        TempHome home;
        const fs::path entry = home.path() / "autostart" / "zelto.desktop";
        XdgAutostart autostart(entry, program);
        const Result result = autostart.enable();
        ASSERT_FALSE(result.ok()) << program;
        EXPECT_NE(result.reason().find(entry.string()), std::string::npos) << result.reason();
        EXPECT_FALSE(fs::exists(entry));
    }
}

}  // namespace
}  // namespace zelto::test
