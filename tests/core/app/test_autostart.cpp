// The session's autostart entry follows the rotation: Run writes it, Stop
// Current Collection and Stop Run and Exit remove it, Continue Run and Exit
// keeps it; an entry that cannot be written is said once and Run still runs.
// A hand-over from a second start brings the window back and opens its file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/apprig.h"
#include "support/storefiles.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;

// Compared as the whole status text, so both a passing Run and the refused Run below hinge on this
// exact wording.
constexpr const char* kUsingList = "Status: Running - Using current list";
// The full content of the entry, compared byte for byte: a key added, moved or dropped, or a
// missing last line end, fails the tests that read it. Exec and TryExec both name the program path
// that the rig's own autostart port writes.
constexpr const char* kEntryBytes =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Zelto\n"
    "Comment=Changes the wallpaper once a day while a rotation runs\n"
    "Exec=\"/usr/bin/zelto\" --autostart\n"
    "TryExec=/usr/bin/zelto\n"
    "Icon=zelto\n"
    "Terminal=false\n"
    "X-GNOME-Autostart-enabled=true\n";

fs::path entryOf(const AppRig& rig) { return rig.home.path() / ".config" / "autostart" / "zelto.desktop"; }

// Only writes the file and returns its path; the caller opens it through the dialog or a
// hand-over. The order b, then a, is deliberate: a list that came back sorted would differ from
// the file.
std::string openCollectionOfTwo(AppRig& rig) {
    const fs::path zel = rig.home.path() / "two.zel";
    writeBytes(zel, textRecord(rig.picture("b.jpg")) + textRecord(rig.picture("a.jpg")));
    return zel.string();
}

// The dialog's answer has to be queued before the open command asks for it, and the status is
// checked only after finishRun. ASSERT_EQ returns from this helper alone, so a calling test goes
// on after a failure here.
void openAndRun(AppRig& rig) {
    rig.dialog.answers.push_back(openCollectionOfTwo(rig));
    rig.app.cmdOpenCollection1_Click();
    rig.app.cmdRun1_Click();
    rig.finishRun();
    ASSERT_EQ(rig.view.statusText, kUsingList);
}

// One command given after a successful Run. `entryKept` chooses the check: the entry still holds
// the exact bytes, or it is gone.
struct AfterRunCase {
    const char* name;
    std::function<void(Application&)> command;
    bool entryKept;
    // GoogleTest finds this by argument-dependent lookup and prints the case by name.
    friend void PrintTo(const AfterRunCase& c, std::ostream* os) { *os << c.name; }
};

class AfterRun : public testing::TestWithParam<AfterRunCase> {};

TEST_P(AfterRun, EntryFollowsTheRotation) {
    AppRig rig;
    openAndRun(rig);
    // Without this check the cases that expect no entry would also pass if Run had never written
    // one.
    ASSERT_EQ(readBytes(entryOf(rig)), kEntryBytes);
    GetParam().command(rig.app);
    if (GetParam().entryKept)
        EXPECT_EQ(readBytes(entryOf(rig)), kEntryBytes);
    else
        EXPECT_FALSE(fs::exists(entryOf(rig)));
    EXPECT_TRUE(rig.messages.shown.empty());
}

// A forced wallpaper change keeps the entry because the rotation goes on. The last argument turns
// each row's name into the test's suffix, so names must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, AfterRun,
    testing::Values(AfterRunCase{"StopCurrentCollection", [](Application& a) { a.cmdStop1_Click(); }, false},
                    AfterRunCase{"StopRunAndExit", [](Application& a) { a.cmdStopExit_Click(); }, false},
                    AfterRunCase{"ContinueRunAndExit", [](Application& a) { a.ContinueExit_Click(); }, true},
                    AfterRunCase{"ForceWallpaperChange", [](Application& a) { a.cmdForce1_Click(); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Autostart, RunThatDoesNotStartTheRotationWritesNoEntry) {
    AppRig rig;
    // A list never saved or opened: Run refuses.
    rig.view.items = {rig.picture("a.jpg")};
    rig.app.cmdRun1_Click();
    // Shows that Run really refused, so the missing entry below is not that of a started rotation.
    EXPECT_NE(rig.view.statusText, kUsingList);
    EXPECT_FALSE(fs::exists(entryOf(rig)));
}

TEST(Autostart, EntryThatCannotBeWrittenIsSaidOnceAndTheRotationRuns) {
    AppRig rig;
    // A regular file takes the folder's place, so the entry's path cannot exist below it. Unlike a
    // permission, this stops root too.
    writeBytes(rig.home.path() / ".config" / "autostart", "a file where the folder should be");
    rig.dialog.answers.push_back(openCollectionOfTwo(rig));
    rig.app.cmdOpenCollection1_Click();
    rig.app.cmdRun1_Click();
    rig.finishRun();
    // The second Run meets the same obstacle; the single message expected below shows that it is
    // not repeated.
    rig.app.cmdRun1_Click();
    rig.finishRun();

    EXPECT_EQ(rig.view.statusText, kUsingList);
    EXPECT_TRUE(rig.view.timer);
    // The length 4 is needed: built from the literal alone, the string would end before the NUL
    // that SettingsKey stores after "yes".
    EXPECT_EQ(readBytes(rig.home.settingsFolder() / "running"), std::string("yes\0", 4));
    ASSERT_EQ(rig.messages.shown.size(), 1U);
    const std::string& text = rig.messages.shown[0].text;
    // rfind with position 0 matches only at the start, so 0 means that the text begins with this
    // sentence.
    EXPECT_EQ(text.rfind("Zelto will not start by itself when you next log in; the rotation runs while Zelto is "
                         "open.\n",
                         0),
              0U)
        << text;
    EXPECT_NE(text.find(entryOf(rig).string()), std::string::npos) << text;
}

// A later start while the rotation runs (another install, a build folder)
// names itself in the entry; it replaces a link at the entry's path instead
// of writing where the link points. A start with no rotation writes nothing.
TEST(Autostart, AStartWhileTheRotationRunsNamesThatProgram) {
#ifdef _WIN32
    GTEST_SKIP() << "mingw-w64's std::filesystem makes no symlinks";
#endif
    AppRig rig;
    openAndRun(rig);
    const fs::path elsewhere = rig.home.path() / "elsewhere.desktop";
    writeBytes(elsewhere, "someone else's");
    // create_symlink fails when its path exists, so the entry that Run wrote has to go first.
    fs::remove(entryOf(rig));
    fs::create_symlink(elsewhere, entryOf(rig));

    XdgAutostart installed(entryOf(rig), "/opt/zelto/bin/zelto");
    FakeView view;
    // This second instance shares the rig's settings and system folder, where the first left its
    // rotation running. Only the view and the autostart port differ.
    Application next(view, Ports{rig.messages, rig.dialog, rig.dates, rig.settings, rig.system, rig.wallpaper, rig.tray,
                                 rig.storeLock, installed});
    next.Form_Load();
    next.Form_Shown();
    EXPECT_TRUE(rig.messages.shown.empty()) << rig.messages.shown.front().text;
    EXPECT_FALSE(fs::is_symlink(entryOf(rig)));
    // The line breaks on both sides pin a whole line and keep TryExec from matching.
    EXPECT_NE(readBytes(entryOf(rig)).find("\nExec=\"/opt/zelto/bin/zelto\" --autostart\n"), std::string::npos);
    EXPECT_EQ(readBytes(elsewhere), "someone else's");

    next.cmdStop1_Click();
    EXPECT_FALSE(fs::exists(entryOf(rig)));
    // The stop above ended the rotation, so a start over the same settings must leave the entry
    // absent.
    Application stopped(view, Ports{rig.messages, rig.dialog, rig.dates, rig.settings, rig.system, rig.wallpaper,
                                    rig.tray, rig.storeLock, installed});
    stopped.Form_Load();
    EXPECT_FALSE(fs::exists(entryOf(rig)));
}

TEST(HandOver, BringsTheWindowBackFromTheTrayAndOpensTheFile) {
    AppRig rig;
    const std::string zel = openCollectionOfTwo(rig);
    // A hidden window plus a tray icon sets up the minimized state that the hand-over has to undo.
    rig.view.state = WindowState::Hidden;
    rig.tray.AddTrayIcon();
    rig.app.anotherStart(zel);
    EXPECT_EQ(rig.view.state, WindowState::Normal);
    EXPECT_FALSE(rig.tray.shown);
    EXPECT_EQ(rig.view.items, (std::vector<std::string>{rig.picture("b.jpg"), rig.picture("a.jpg")}));
    EXPECT_EQ(rig.view.path, zel);
}

TEST(HandOver, WithoutAFileOnlyRaisesAndKeepsTheList) {
    AppRig rig;
    rig.view.items = {"/pics/x.jpg"};
    rig.tray.AddTrayIcon();
    rig.app.anotherStart("");
    EXPECT_EQ(rig.view.state, WindowState::Normal);
    // The window was not set to Hidden here, and the icon stays, unlike in the test above.
    EXPECT_TRUE(rig.tray.shown);
    EXPECT_EQ(rig.view.items, std::vector<std::string>{"/pics/x.jpg"});
    EXPECT_TRUE(rig.messages.shown.empty());
}

}  // namespace
}  // namespace zelto::test
