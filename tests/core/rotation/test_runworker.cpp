// Run writes the store on a worker while the window's thread goes on: the
// status line shows progress, input to the list and the rotation's commands
// wait for the Run's end and are then handled in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "rotation/rotation.h"
#include "support/apprig.h"
#include "support/storefiles.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;

// A window that keeps every text its status line was given.
class StatusLogView : public FakeView {
public:
    void setStatus(const std::string& text) override {
        statuses.push_back(text);
        FakeView::setStatus(text);
    }
    std::vector<std::string> statuses;
};

std::vector<std::string> numbered(const std::string& stem, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("/p/" + stem + std::to_string(i) + ".jpg");
    return out;
}

struct RunRig : BasicAppRig<StatusLogView> {
    // A saved collection of `count` entries in the list, ready to run.
    void savedList(std::vector<std::string> entries) {
        view.items = std::move(entries);
        view.path = (home.path() / "list.zel").string();
        app.cmdSaveChanges_Click();
        messages.shown.clear();
        view.statuses.clear();
    }
};

TEST(RunWorker, ShowsProgressAndHoldsListAndCommandsUntilItEnds) {
    RunRig rig;
    const std::string picture = rig.picture("first.jpg");
    std::vector<std::string> entries = numbered("e", 3000);
    entries[0] = picture;
    rig.savedList(entries);

    rig.app.cmdRun1_Click();
    ASSERT_TRUE(rig.app.runBusy());
    // While it runs: a removal, a drop, a forced change and a stop.
    rig.view.current = 1;
    rig.app.Command3_Click();
    rig.app.lstFileList_OLEDragDrop({rig.picture("dropped.jpg")});
    rig.app.cmdForce1_Click();
    rig.app.cmdStop1_Click();
    EXPECT_EQ(rig.view.items.size(), 3000u);
    EXPECT_TRUE(rig.wallpaper.applied.empty());
    EXPECT_TRUE(rig.messages.shown.empty());

    rig.finishRun();
    rig.finishChanges();
    EXPECT_FALSE(rig.app.runBusy());
    EXPECT_EQ(rig.view.statuses,
              (std::vector<std::string>{"Status: Writing list 0 of 3000", "Status: Writing list 1024 of 3000",
                                        "Status: Writing list 2048 of 3000", "Status: Running",
                                        "Status: Running - Using current list", "Status: Program Disabled"}));
    // The store holds the list as it was when Run was chosen; the held input
    // came after, in its order.
    EXPECT_EQ(readBytes(rig.home.dataFolder() / "totalfiles.dat"), "3000\r\n");
    EXPECT_EQ(readBytes(rig.home.dataFolder() / "file1.dat"), textRecord("/p/e1.jpg"));
    ASSERT_EQ(rig.view.items.size(), 3000u);
    EXPECT_EQ(rig.view.items[1], "/p/e2.jpg");
    EXPECT_EQ(rig.view.items.back(), rig.picture("dropped.jpg"));
    EXPECT_EQ(rig.wallpaper.applied, std::vector<std::string>{picture});
    EXPECT_EQ(readBytes(rig.home.settingsFolder() / "running"), std::string("no\0", 3));
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_EQ(settledNames(rig.home.dataFolder().parent_path()), std::vector<std::string>{"Data"});
}

TEST(RunWorker, InputHeldBehindAHeldRunWaitsForThatRunToo) {
    RunRig rig;
    rig.savedList(numbered("a", 5));
    rig.app.cmdRun1_Click();
    rig.app.cmdRun1_Click();
    rig.view.current = 0;
    rig.app.Command3_Click();

    // The first Run has ended and the held Run begun; the removal still waits.
    rig.view.runPostedWhile([&] {
        return std::count(rig.view.statuses.begin(), rig.view.statuses.end(), "Status: Writing list 0 of 5") < 2;
    });
    ASSERT_TRUE(rig.app.runBusy());
    EXPECT_EQ(rig.view.items.size(), 5u);
    rig.finishRun();
    EXPECT_EQ(rig.view.items.size(), 4u);
    EXPECT_EQ(readBytes(rig.home.dataFolder() / "totalfiles.dat"), "5\r\n");
    EXPECT_EQ(std::count(rig.view.statuses.begin(), rig.view.statuses.end(), "Status: Running - Using current list"),
              2);
    EXPECT_TRUE(rig.messages.shown.empty());
}

TEST(RunWorker, TheDailyTickWaitsWhileTheStoreIsReplaced) {
    RunRig rig;
    const std::vector<std::string> old = {rig.picture("o1.jpg"), rig.picture("o2.jpg")};
    writeStore(rig.home, {old, 0, (rig.home.path() / "old.zel").string(), false});
    writeBytes(rig.home.settingsFolder() / "lastdate", "1/1/2027" + std::string(1, '\0'));
    rig.savedList({rig.picture("n1.jpg")});

    rig.app.cmdRun1_Click();
    rig.app.Timer1_Timer();
    EXPECT_TRUE(rig.wallpaper.applied.empty());
    rig.finishRun();
    // Run stored today as the last day: the next step is tomorrow's.
    rig.app.Timer1_Timer();
    EXPECT_TRUE(rig.wallpaper.applied.empty());
    rig.dates.day = FakeDates::plus(rig.dates.day, 1);
    rig.app.Timer1_Timer();
    rig.finishChanges();
    EXPECT_EQ(rig.wallpaper.applied, std::vector<std::string>{rig.picture("n1.jpg")});
}

// The window closes while Run writes: the store stays the old one, whole, and
// the next start removes what was written.
// The close box and the session's end during a Run wait for it, as the menu's
// exits do: the window goes once the Run has swapped in the new store.
TEST(RunWorker, TheCloseBoxDuringARunWaitsForIt) {
    for (const UnloadMode mode : {UnloadMode::CloseBox, UnloadMode::SessionEnd}) {
        AppRig rig;
        // Run stays busy until its end is handled on the window's thread, so a
        // short list holds the close as well as a long one would.
        rig.view.items = numbered("n", 300);
        const fs::path zel = rig.home.path() / "n.zel";
        rig.dialog.answers.push_back(zel.string());
        rig.app.cmdSaveCollection1_Click();
        rig.app.cmdRun1_Click();
        ASSERT_TRUE(rig.app.runBusy());
        EXPECT_FALSE(rig.app.Form_QueryUnload(mode));
        EXPECT_FALSE(rig.app.Form_QueryUnload(mode));
        EXPECT_FALSE(rig.view.unloaded);
        rig.finishRun();
        EXPECT_TRUE(rig.view.unloaded);
        EXPECT_EQ(readBytes(rig.home.settingsFolder() / "running"), std::string("yes\0", 4));
        EXPECT_EQ(readBytes(rig.home.dataFolder() / "totalfiles.dat"), "300\r\n");
        // The close that comes then goes through.
        EXPECT_TRUE(rig.app.Form_QueryUnload(mode));
    }
}

// The close box during a Run with unsaved edits (input held behind the Run)
// asks the question once the Run has ended, as it would without the Run;
// Cancel keeps the window. The session's end asks nothing.
TEST(RunWorker, TheCloseBoxDuringARunAsksAboutUnsavedEditsAfterIt) {
    for (const UnloadMode mode : {UnloadMode::CloseBox, UnloadMode::SessionEnd}) {
        SCOPED_TRACE(mode == UnloadMode::CloseBox ? "close box" : "session's end");
        AppRig rig;
        rig.view.items = numbered("n", 300);
        const fs::path zel = rig.home.path() / "n.zel";
        rig.dialog.answers.push_back(zel.string());
        rig.app.cmdSaveCollection1_Click();
        rig.messages.shown.clear();
        rig.app.cmdRun1_Click();
        ASSERT_TRUE(rig.app.runBusy());
        rig.app.lstFileList_OLEDragDrop({rig.picture("dropped.jpg")});
        EXPECT_FALSE(rig.app.Form_QueryUnload(mode));
        rig.messages.answers.push_back(MessageAnswer::Cancel);
        rig.finishRun();
        if (mode == UnloadMode::CloseBox) {
            EXPECT_EQ(rig.messages.texts(),
                      std::vector<std::string>{"Do you want to save your current collection first?"});
            EXPECT_FALSE(rig.view.unloaded);
        } else {
            EXPECT_TRUE(rig.messages.shown.empty());
            EXPECT_TRUE(rig.view.unloaded);
        }
    }
}

// A stopped rotation stays stopped, on its own store and day, when a Run of
// another list is cut short (the window closed, the session ended).
TEST(RunWorker, ARotationEndedMidRunLeavesTheOldStoreAndNothingElse) {
    AppRig rig;
    writeStore(rig.home, {{"/old/a.jpg", "/old/b.jpg"}, 1, (rig.home.path() / "old.zel").string(), false});
    writeBytes(rig.home.settingsFolder() / "running", std::string("no\0", 3));
    writeBytes(rig.home.settingsFolder() / "lastdate", std::string("1/4/2027\0", 9));
    const std::string before = readBytes(rig.home.dataFolder() / "file1.dat");
    const FixedSystemFolder system(rig.home.folders().systemFolder());
    FormState form;
    RecordFiles files;
    SettingsKey key(rig.settings, rig.dates, rig.view);
    WorkingStateStore store(system);
    WallpaperChanger changer(rig.wallpaper, rig.view);
    NoStoreLock lock;
    std::optional<Rotation> rotation;
    rotation.emplace(rig.view, form, files, store, key, rig.dates, changer, rig.messages, lock);
    rig.view.items = numbered("n", 20000);
    form.CollectionSaved = true;
    rotation->cmdRun1_Click();
    ASSERT_TRUE(rotation->runBusy());
    rotation.reset();
    EXPECT_EQ(readBytes(rig.home.settingsFolder() / "running"), std::string("no\0", 3));
    EXPECT_EQ(readBytes(rig.home.settingsFolder() / "lastdate"), std::string("1/4/2027\0", 9));

    EXPECT_EQ(fileNames(rig.home.dataFolder()), (std::vector<std::string>{"collection.dat", "file0.dat", "file1.dat",
                                                                          "filenumber.dat", "totalfiles.dat"}));
    EXPECT_EQ(readBytes(rig.home.dataFolder() / "file1.dat"), before);
    const std::vector<std::string> left = fileNames(rig.home.dataFolder().parent_path());
    EXPECT_TRUE(left == std::vector<std::string>{"Data"} || left == (std::vector<std::string>{"Data", "Data.gone1"}));

    rotation.emplace(rig.view, form, files, store, key, rig.dates, changer, rig.messages, lock);
    rotation->recoverStore();
    EXPECT_EQ(settledNames(rig.home.dataFolder().parent_path()), std::vector<std::string>{"Data"});
    EXPECT_EQ(readBytes(rig.home.dataFolder() / "file1.dat"), before);
}

// A start after a process died in the middle of a Run finds one whole store.
TEST(RunWorker, TheLoadStepRecoversAStoreLeftBetweenTheRenamesOfASwap) {
    AppRig rig;
    const fs::path system = rig.home.dataFolder().parent_path();
    writeStore(rig.home, {{"/new/a.jpg"}, 1, (rig.home.path() / "new.zel").string(), false});
    fs::rename(rig.home.dataFolder(), system / "Data.new");
    fs::create_directories(system / "Data.old");
    writeBytes(system / "Data.old" / "file0.dat", textRecord("/old/a.jpg"));
    rig.app.Form_Load();
    EXPECT_EQ(rig.view.items, std::vector<std::string>{"/new/a.jpg"});
    EXPECT_EQ(settledNames(system), std::vector<std::string>{"Data"});
}

}  // namespace
}  // namespace zelto::test
