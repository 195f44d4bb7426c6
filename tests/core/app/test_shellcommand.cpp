// zelto --next, --stop and --current: on the store and the settings when no
// program runs (real files in a temporary HOME), and through a running
// program's window, whose messages are shown and answered to the shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shellcommand.h"
#include "platform/posix/environment.h"
#include "platform/posix/filesettingsstore.h"
#include "platform/posix/xdgautostart.h"
#include "rotation/wallpaperapplier.h"
#include "support/apprig.h"
#include "support/storefiles.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRefused =
    "Sorry, you cannot change the wallpaper unless the program is running! Press Run and Try again\n";
constexpr const char* kNoStore = "Program is not running - Please start the program and retry\n";
constexpr const char* kLastDate = "1/3/2027";

struct ShellCase {
    const char* name;
    ShellCommand command;
    bool running;        // `running` is "yes" (else "no")
    long long position;  // filenumber.dat; -1: no store at all
    bool wallpaperWorks;
    int status;
    int printed;              // the entry whose path --current prints, -1: nothing
    const char* err;          // the start of standard error
    int applied;              // the entry set as the wallpaper, -1: none
    const char* numberAfter;  // filenumber.dat afterwards, empty: no file
    const char* runningAfter;
    friend void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }
};

class WithoutWindow : public testing::TestWithParam<ShellCase> {};

TEST_P(WithoutWindow, ActsOnTheStoreAndSaysWhatTheWindowWould) {
    const ShellCase& c = GetParam();
    TempHome home;
    std::vector<std::string> entries;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        entries.push_back((home.path() / "pics" / name).string());
        writeBytes(entries.back(), "picture");
    }
    if (c.position >= 0) writeStore(home, {entries, c.position, (home.path() / "list.zel").string()});
    writeBytes(home.settingsFolder() / "running", c.running ? std::string("yes\0", 4) : std::string("no\0", 3));
    writeBytes(home.settingsFolder() / "lastdate", std::string(kLastDate) + '\0');
    const fs::path entry = home.path() / ".config" / "autostart" / "zelto.desktop";
    writeBytes(entry, "[Desktop Entry]\n");

    FakeDates dates;
    FileSettingsStore settings(home.settingsFolder());
    const FixedSystemFolder system(home.folders().systemFolder());
    RecordingSetter wallpaper;
    wallpaper.succeed = c.wallpaperWorks;
    NoStoreLock lock;
    XdgAutostart autostart(entry, "/usr/bin/zelto");
    const CommandAnswer answer = runWithoutWindow(c.command, {dates, settings, system, wallpaper, lock, autostart});

    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.out, c.printed < 0 ? "" : entries[static_cast<std::size_t>(c.printed)] + "\n");
    EXPECT_TRUE(answer.err.starts_with(c.err)) << answer.err;
    EXPECT_EQ(answer.err.empty(), *c.err == '\0') << answer.err;
    EXPECT_EQ(wallpaper.applied,
              c.applied < 0 ? std::vector<std::string>{} : std::vector{entries[static_cast<std::size_t>(c.applied)]});
    const fs::path number = home.dataFolder() / "filenumber.dat";
    EXPECT_EQ(fs::exists(number) ? readBytes(number) : "", c.numberAfter);
    EXPECT_EQ(readBytes(home.settingsFolder() / "running"), std::string(c.runningAfter, strlen(c.runningAfter) + 1));
    // No command of the shell moves the day of the next daily change.
    EXPECT_EQ(readBytes(home.settingsFolder() / "lastdate"), std::string(kLastDate) + '\0');
    // Stop also ends the start with the session, as the menu's does; nothing else touches it.
    EXPECT_EQ(fs::exists(entry), c.command != ShellCommand::Stop || c.status != 0);
}

constexpr ShellCommand kNext = ShellCommand::Next;
constexpr ShellCommand kStop = ShellCommand::Stop;
constexpr ShellCommand kCurrent = ShellCommand::Current;

INSTANTIATE_TEST_SUITE_P(
    Commands, WithoutWindow,
    testing::Values(ShellCase{"NextShowsTheNextEntry", kNext, true, 1, true, 0, -1, "", 1, "2\r\n", "yes"},
                    ShellCase{"NextAfterTheLastStartsAgain", kNext, true, 3, true, 0, -1, "", 0, "1\r\n", "yes"},
                    ShellCase{"NextRefusedWhenStopped", kNext, false, 1, true, 1, -1, kRefused, -1, "1\r\n", "no"},
                    ShellCase{"NextWithoutAStore", kNext, true, -1, true, 1, -1, kNoStore, -1, "", "yes"},
                    // The step is taken and stays taken; the failure is the wallpaper's own message.
                    ShellCase{"NextWhoseWallpaperFails", kNext, true, 1, false, 1, -1,
                              "Cannot open this jpeg file because you do not have Windows 98\n", 1, "2\r\n", "yes"},
                    ShellCase{"StopStopsTheRotation", kStop, true, 2, true, 0, -1, "", -1, "2\r\n", "no"},
                    ShellCase{"StopWhenStoppedSaysNothing", kStop, false, 2, true, 0, -1, "", -1, "2\r\n", "no"},
                    ShellCase{"CurrentIsTheEntryBeforeThePosition", kCurrent, true, 2, true, 0, 1, "", -1, "2\r\n",
                              "yes"},
                    ShellCase{"CurrentAfterTheLastStep", kCurrent, true, 3, true, 0, 2, "", -1, "3\r\n", "yes"},
                    ShellCase{"CurrentBeforeAnyChange", kCurrent, true, 0, true, 1, -1,
                              "The rotation has not changed the wallpaper since it was started.\n", -1, "0\r\n", "yes"},
                    ShellCase{"CurrentPastTheList", kCurrent, true, 5, true, 1, -1,
                              "The stored position 5 is outside the list of 3 pictures.\n", -1, "5\r\n", "yes"},
                    ShellCase{"CurrentWhenStopped", kCurrent, false, 2, true, 1, -1,
                              "No rotation runs: Run Currrent Collection starts one.\n", -1, "2\r\n", "no"},
                    ShellCase{"CurrentWithoutAStore", kCurrent, true, -1, true, 1, -1,
                              "The rotation's working copy cannot be read: ", -1, "", "yes"}),
    [](const auto& info) { return std::string(info.param.name); });

// The store names the file that could not be read, so the user knows where to look.
TEST(WithoutWindow, CurrentNamesTheUnreadableEntry) {
    TempHome home;
    writeStore(home, {{"/pics/a.jpg", "/pics/b.jpg"}, 2, (home.path() / "list.zel").string()});
    fs::remove(home.dataFolder() / "file1.dat");
    FakeDates dates;
    FileSettingsStore settings(home.settingsFolder());
    const FixedSystemFolder system(home.folders().systemFolder());
    RecordingSetter wallpaper;
    NoStoreLock lock;
    NoAutostart autostart;
    const CommandAnswer answer =
        runWithoutWindow(ShellCommand::Current, {dates, settings, system, wallpaper, lock, autostart});
    EXPECT_EQ(answer.status, 1);
    EXPECT_NE(answer.err.find((home.dataFolder() / "file1.dat").make_preferred().string()), std::string::npos)
        << answer.err;
}

std::optional<CommandAnswer> ask(AppRig& rig, ShellCommand command) {
    std::optional<CommandAnswer> answer;
    rig.app.shellCommand(command, [&answer](const CommandAnswer& a) { answer = a; });
    return answer;
}

// Through a running program a refusal goes to the shell that asked, with its
// status; no box is left waiting for a click, and the window stays as it was.
TEST(ThroughTheWindow, ARefusalGoesToTheShellAndNoBoxWaits) {
    AppRig rig;
    rig.view.statusText = "Status: Not Running'";
    const std::optional<CommandAnswer> answer = ask(rig, ShellCommand::Next);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 1);
    EXPECT_EQ(answer->err, kRefused);
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_EQ(rig.view.statusText, "Status: Not Running'");
}

// The shell hears of a picture the desktop would not take once the desktop
// has answered; the window shows nothing.
TEST(ThroughTheWindow, NextIsAnsweredOnceTheDesktopHasAnswered) {
    for (const bool succeed : {true, false}) {
        SCOPED_TRACE(succeed ? "taken" : "refused");
        AppRig rig;
        writeStore(rig.home, {{rig.picture("a.jpg"), rig.picture("b.jpg")}, 0, (rig.home.path() / "l.zel").string()});
        rig.wallpaper.succeed = succeed;
        std::optional<CommandAnswer> answer;
        rig.app.shellCommand(ShellCommand::Next, [&answer](const CommandAnswer& a) { answer = a; });
        // The step is stored at once; the answer waits for the desktop.
        EXPECT_EQ(readBytes(rig.home.dataFolder() / "filenumber.dat"), "1\r\n");
        rig.finishChanges();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, succeed ? 0 : 1);
        EXPECT_EQ(answer->err, succeed ? "" : std::string(kWallpaperFailure) + "\n");
        EXPECT_EQ(rig.wallpaper.applied, std::vector<std::string>{rig.picture("a.jpg", false)});
        EXPECT_TRUE(rig.messages.shown.empty());
    }
}

// While a box waits in the window, a command from a shell is still done and
// answered at once (it opens no box of its own), and later starts that hand
// over are kept until the box has closed, then taken in their order: never
// inside the box's own event loop, where each would nest another.
TEST(ThroughTheWindow, WhileABoxIsOpenCommandsAnswerAndHandOversWait) {
    AppRig rig;
    writeStore(rig.home, {{rig.picture("a.jpg"), rig.picture("b.jpg")}, 0, (rig.home.path() / "l.zel").string()});
    const fs::path zel = rig.home.path() / "other.zel";
    writeBytes(zel, textRecord(rig.picture("c.jpg")));
    std::optional<CommandAnswer> answer;
    rig.view.state = WindowState::Minimized;
    bool once = false;
    rig.messages.whileOpen = [&] {
        if (std::exchange(once, true)) return;
        for (int i = 0; i < 20; ++i) rig.app.anotherStart(i == 19 ? zel.string() : "");
        rig.app.shellCommand(ShellCommand::Next, [&answer](const CommandAnswer& a) { answer = a; });
        rig.finishChanges();
        EXPECT_TRUE(answer);
        // Still behind the box: not restored, nothing opened.
        EXPECT_EQ(rig.view.state, WindowState::Minimized);
        EXPECT_EQ(rig.messages.shown.size(), 1u);
    };
    rig.app.cmdRun1_Click();  // "Please save your collection before starting"
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 0) << answer->err;
    rig.view.runPosted();
    EXPECT_EQ(rig.view.state, WindowState::Normal);
    EXPECT_EQ(rig.view.items, std::vector<std::string>{rig.picture("c.jpg", false)});
    EXPECT_EQ(rig.messages.shown.size(), 1u);
}

TEST(ThroughTheWindow, StopSetsTheStatusLineAsTheMenuDoes) {
    AppRig rig;
    writeStore(rig.home, {{rig.picture("a.jpg")}, 1, (rig.home.path() / "list.zel").string()});
    rig.view.timer = true;
    const std::optional<CommandAnswer> answer = ask(rig, ShellCommand::Stop);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 0);
    EXPECT_EQ(answer->err, "");
    EXPECT_EQ(rig.view.statusText, "Status: Program Disabled");
    EXPECT_FALSE(rig.view.timer);
    EXPECT_EQ(readBytes(rig.home.settingsFolder() / "running"), std::string("no\0", 3));
}

// --current only asks: a failure goes to the shell, not into a message box.
TEST(ThroughTheWindow, CurrentShowsNoMessage) {
    AppRig rig;
    const std::optional<CommandAnswer> answer = ask(rig, ShellCommand::Current);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 1);
    EXPECT_EQ(answer->err, "No rotation runs: Run Currrent Collection starts one.\n");
    EXPECT_TRUE(rig.messages.shown.empty());
}

// A command that arrives while Run writes the store waits for the new store,
// as a menu command does, and is answered only then.
TEST(ThroughTheWindow, ANextDuringARunIsAnsweredAfterIt) {
    AppRig rig;
    const fs::path zel = rig.home.path() / "two.zel";
    writeBytes(zel, textRecord(rig.picture("b.jpg")) + textRecord(rig.picture("a.jpg")));
    rig.dialog.answers.push_back(zel.string());
    rig.app.cmdOpenCollection1_Click();
    rig.app.cmdRun1_Click();
    ASSERT_TRUE(rig.app.runBusy());
    std::optional<CommandAnswer> answer;
    rig.app.shellCommand(ShellCommand::Next, [&answer](const CommandAnswer& a) { answer = a; });
    EXPECT_FALSE(answer);
    rig.finishRun();
    rig.finishChanges();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 0) << answer->err;
    EXPECT_EQ(rig.wallpaper.applied, std::vector<std::string>{rig.view.listItem(0)});
    EXPECT_EQ(ask(rig, ShellCommand::Current).value_or(CommandAnswer{}).out, rig.view.listItem(0) + "\n");
}

struct ReplyCase {
    const char* name;
    CommandAnswer answer;
    friend void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }
};

class Reply : public testing::TestWithParam<ReplyCase> {};

TEST_P(Reply, ReadsBackAsSent) {
    const CommandAnswer& a = GetParam().answer;
    const std::optional<CommandAnswer> back = decodeAnswer(encodeAnswer(a));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, a.status);
    EXPECT_EQ(back->out, a.out);
    EXPECT_EQ(back->err, a.err);
}

INSTANTIATE_TEST_SUITE_P(Answers, Reply,
                         testing::Values(ReplyCase{"Empty", {0, "", ""}},
                                         // Digits and line ends in the texts must not be taken for the frame.
                                         ReplyCase{"PathWithDigitsAndLines", {0, "12\n/pics/3\n4.jpg\n", ""}},
                                         ReplyCase{"BothStreams", {1, "out\n", "first\nsecond\n"}},
                                         ReplyCase{"OnlyErr", {2, "", "12\n"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Reply, ACutOrForeignReplyIsNone) {
    for (const char* bytes : {"", "0", "0\n", "0\n5\nab", "x\n0\n", "0\n-1\n", "300\n0\n"})
        EXPECT_FALSE(decodeAnswer(bytes)) << bytes;
}

}  // namespace
}  // namespace zelto::test
