// Run, Stop, the daily tick and the start with a settings value that cannot be
// written: the failure is shown once, naming the file, and the status line
// and the timer say only what happened.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/apprig.h"
#include "support/childprocess.h"
#include "support/storefiles.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

constexpr const char* kUsingList = "Status: Running - Using current list";
constexpr const char* kDisabled = "Status: Program Disabled";

// Every file under a folder with its bytes.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) all[e.path().string()] = readBytes(e.path());
    return all;
}

// Opens a collection of three pictures and runs it.
void openAndRun(AppRig& rig) {
    const fs::path zel = rig.home.path() / "three.zel";
    writeBytes(zel,
               textRecord(rig.picture("c.jpg")) + textRecord(rig.picture("b.jpg")) + textRecord(rig.picture("a.jpg")));
    rig.dialog.answers.push_back(zel.string());
    rig.app.cmdOpenCollection1_Click();
    rig.app.cmdRun1_Click();
    rig.finishRun();
    ASSERT_EQ(rig.view.statusText, kUsingList);
    ASSERT_TRUE(rig.messages.shown.empty());
}

enum class Blocked {
    ReadOnlyFolder,  // the settings folder as its owner may only read it, the command run as nobody
    ValueIsAFolder,  // a folder named like the value, which stops root too
};

struct CommandCase {
    const char* name;
    bool stop;  // Stop after a Run; otherwise Run after a Stop
    Blocked blocked;
    const char* statusAfter;
    bool timerAfter;
    const char* messageTail;  // what the message says after naming the file
    friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

class CommandWithUnwritableRunning : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandWithUnwritableRunning, SaysSoOnceAndClaimsNothing) {
    const CommandCase& c = GetParam();
    AppRig rig;
    openAndRun(rig);
    if (!c.stop) {
        rig.app.cmdStop1_Click();
        ASSERT_EQ(rig.view.statusText, kDisabled);
    }
    const fs::path running = rig.home.settingsFolder() / "running";
    const std::string runningBefore = readBytes(running);
    const auto store = contents(rig.home.dataFolder());

    auto command = [&] {
        if (c.stop)
            rig.app.cmdStop1_Click();
        else
            rig.app.cmdRun1_Click();
        rig.finishRun();
        ASSERT_EQ(rig.messages.shown.size(), 1u);
        const std::string& text = rig.messages.shown[0].text;
        EXPECT_NE(text.find(running.string()), std::string::npos) << text;
        EXPECT_NE(text.find(c.messageTail), std::string::npos) << text;
        EXPECT_EQ(rig.messages.shown[0].title, "Zelto");
        EXPECT_EQ(rig.view.statusText, c.statusAfter);
        EXPECT_EQ(rig.view.timer, c.timerAfter);
        // Nothing else was written: the store holds what it held.
        EXPECT_EQ(contents(rig.home.dataFolder()), store);
    };
    if (c.blocked == Blocked::ValueIsAFolder) {
        fs::remove(running);
        fs::create_directories(running / "inside");
        command();
        EXPECT_TRUE(fs::is_directory(running / "inside"));
    } else {
        giveToNobody(rig.home.path());
        fs::permissions(rig.home.settingsFolder(), fs::perms::owner_read | fs::perms::owner_exec);
        const bool passed = passesAsNobody(command);
        EXPECT_TRUE(passed);
        EXPECT_EQ(readBytes(running), runningBefore);
        EXPECT_EQ(fileNames(rig.home.settingsFolder()), (Strings{"lastdate", "running"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandWithUnwritableRunning,
                         testing::Values(
                             // `running` stays "yes": the rotation goes on, here as at the next start.
                             CommandCase{"Stop_ReadOnlyFolder", true, Blocked::ReadOnlyFolder, kUsingList, true,
                                         "The rotation was not stopped."},
                             // `running` stays "no": nothing started, nothing claims it did.
                             CommandCase{"Run_ReadOnlyFolder", false, Blocked::ReadOnlyFolder, kDisabled, false,
                                         "The rotation was not started."},
                             // No value reads as "not running": the program is disabled, as Stop says.
                             CommandCase{"Stop_ValueIsAFolder", true, Blocked::ValueIsAFolder, kDisabled, false,
                                         "Cannot write"},
                             CommandCase{"Run_ValueIsAFolder", false, Blocked::ValueIsAFolder, kDisabled, false,
                                         "The rotation was not started."}),
                         [](const auto& info) { return std::string(info.param.name); });

// The daily change goes through, but its day cannot be stored: shown once,
// and no second step that day (later ticks would otherwise step every 10 s).
TEST(TickWithUnwritableLastdate, StepsOnceADayAndSaysSoOnce) {
    AppRig rig;
    openAndRun(rig);
    const fs::path lastdate = rig.home.settingsFolder() / "lastdate";
    const std::string runDay = readBytes(lastdate);
    giveToNobody(rig.home.path());
    fs::permissions(rig.home.settingsFolder(), fs::perms::owner_read | fs::perms::owner_exec);

    const bool passed = passesAsNobody([&] {
        rig.dates.day = FakeDates::plus(rig.dates.day, 1);
        for (int tick = 0; tick < 5; ++tick) rig.app.Timer1_Timer();
        rig.finishChanges();
        EXPECT_EQ(rig.wallpaper.applied, Strings{rig.picture("c.jpg")});
        ASSERT_EQ(rig.messages.shown.size(), 1u);
        EXPECT_NE(rig.messages.shown[0].text.find(lastdate.string()), std::string::npos) << rig.messages.shown[0].text;
        EXPECT_EQ(readBytes(rig.home.dataFolder() / "filenumber.dat"), "1\r\n");

        // The next day: the next step, and no second message for the same failure.
        rig.dates.day = FakeDates::plus(rig.dates.day, 1);
        for (int tick = 0; tick < 5; ++tick) rig.app.Timer1_Timer();
        rig.finishChanges();
        EXPECT_EQ(rig.wallpaper.applied, (Strings{rig.picture("c.jpg"), rig.picture("b.jpg")}));
        EXPECT_EQ(rig.messages.shown.size(), 1u);
        EXPECT_EQ(readBytes(rig.home.dataFolder() / "filenumber.dat"), "2\r\n");
    });
    EXPECT_TRUE(passed);
    EXPECT_EQ(readBytes(lastdate), runDay);
}

// A start whose settings folder is read-only: the start's own write of
// `running` fails; it is said once, after the window is up.
TEST(StartWithReadOnlySettings, SaysItOnceTheWindowIsUp) {
    AppRig rig;
    const Strings stored = {rig.picture("a.jpg"), rig.picture("b.jpg")};
    const std::string zel = (rig.home.path() / "two.zel").string();
    writeStore(rig.home, {stored, 1, zel});
    // A day record in lastdate1.dat makes the start write `running` again.
    writeBytes(rig.home.dataFolder() / "lastdate1.dat", textRecord(rig.dates.toText(rig.dates.day)));
    giveToNobody(rig.home.path());
    fs::permissions(rig.home.settingsFolder(), fs::perms::owner_read | fs::perms::owner_exec);

    const bool passed = passesAsNobody([&] {
        rig.app.Form_Load();
        EXPECT_TRUE(rig.messages.shown.empty());
        EXPECT_EQ(rig.view.items, (Strings{stored[1], stored[0]}));
        EXPECT_EQ(rig.view.statusText, "Status: Running displayed collection");
        rig.app.Form_Shown();
        rig.finishChanges();
        ASSERT_EQ(rig.messages.shown.size(), 1u);
        EXPECT_NE(rig.messages.shown[0].text.find((rig.home.settingsFolder() / "running").string()), std::string::npos)
            << rig.messages.shown[0].text;
        EXPECT_EQ(rig.wallpaper.applied, Strings{stored[0]});
    });
    EXPECT_TRUE(passed);
}

}  // namespace
}  // namespace zelto::test
