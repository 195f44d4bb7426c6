// The load step over a store prepared on disk: what the window then shows
// (list, selection, path box, status line), the tray icon and the wallpaper
// applied once the window is up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/apprig.h"
#include "support/storefiles.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

constexpr const char* kRunning = "Status: Running displayed collection";
constexpr const char* kNotRunning = "Status: Not Running'";
constexpr const char* kChecking = "Status: Checking...";

// What is wrong with the store before the start.
enum class Damage {
    None,
    NoCollectionFile,  // the .zel that collection.dat names is deleted
    NotRunning,
    NotRunningNoDataFolder,
    NoDataFolder,
    NoTotalFile,
    EmptyNumberFile,
    NoEntryFile,  // file1.dat
    NoCollectionRecord,
    NegativeCount,
};

bool notRunning(Damage d) { return d == Damage::NotRunning || d == Damage::NotRunningNoDataFolder; }
bool dataFolderRemoved(Damage d) { return d == Damage::NoDataFolder || d == Damage::NotRunningNoDataFolder; }

void inflict(Damage damage, const TempHome& home, const std::string& zel) {
    const fs::path data = home.dataFolder();
    if (notRunning(damage)) writeBytes(home.settingsFolder() / "running", std::string("no\0", 3));
    if (dataFolderRemoved(damage)) fs::remove_all(data);
    switch (damage) {
        case Damage::NoCollectionFile: fs::remove(zel); break;
        case Damage::NoTotalFile: fs::remove(data / "totalfiles.dat"); break;
        case Damage::EmptyNumberFile: writeBytes(data / "filenumber.dat", ""); break;
        case Damage::NoEntryFile: fs::remove(data / "file1.dat"); break;
        case Damage::NoCollectionRecord: fs::remove(data / "collection.dat"); break;
        case Damage::NegativeCount: writeBytes(data / "totalfiles.dat", intRecord(-3)); break;
        default: break;
    }
}

// n picture files under the home; the stand-in desktop only needs them to exist.
Strings pictures(const AppRig& rig, int n) {
    Strings paths;
    for (int i = 0; i < n; ++i) paths.push_back(rig.picture("p" + std::to_string(i) + ".png"));
    return paths;
}

// The load step, then the window up: the deferred wallpaper goes through.
void load(Application& app, FakeView& view) {
    app.Form_Load();
    app.Form_Shown();
    view.runPostedWhile([&app] { return app.changeBusy(); });
}

Strings reversed(Strings v) {
    std::reverse(v.begin(), v.end());
    return v;
}

struct RestoreCase {
    const char* name;
    int count;
    int position;
    Damage damage;
    bool listRestored;
    int selected;  // list position, -1: none
    bool pathShown;
    bool icon;
    const char* status;
    int applied;  // stored entry set as wallpaper, -1: none
    friend void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }
};

class Restore : public testing::TestWithParam<RestoreCase> {};

TEST_P(Restore, ShowsTheStoredRotation) {
    const RestoreCase& c = GetParam();
    AppRig rig;
    const Strings stored = pictures(rig, c.count);
    const std::string zel = (rig.home.path() / "holiday.zel").string();
    writeStore(rig.home, {stored, c.position, zel});
    inflict(c.damage, rig.home, zel);
    // The status line as the window is built; a start that fails leaves it so.
    rig.view.statusText = kChecking;

    rig.app.Form_Load();
    // The picture waits for the window to be up.
    EXPECT_TRUE(rig.wallpaper.applied.empty());
    EXPECT_TRUE(rig.app.shownPending());
    rig.app.Form_Shown();
    rig.finishChanges();
    EXPECT_FALSE(rig.app.shownPending());

    EXPECT_EQ(rig.view.items, c.listRestored ? reversed(stored) : Strings{});
    EXPECT_EQ(rig.view.listIndex(), c.selected);
    EXPECT_EQ(rig.view.path, c.pathShown ? zel : std::string());
    EXPECT_EQ(rig.tray.shown, c.icon);
    EXPECT_EQ(rig.view.statusText, c.status);
    EXPECT_EQ(rig.wallpaper.applied, c.applied < 0 ? Strings{} : Strings{stored[std::size_t(c.applied)]});
    // The start said nothing.
    EXPECT_EQ(rig.messages.texts(), Strings{});
    // A start only reads: the DataFolder is never created.
    if (dataFolderRemoved(c.damage)) {
        EXPECT_FALSE(fs::exists(rig.home.dataFolder()));
    }
}

// Stored entries a, b, c come back as c, b, a; the current entry is stored entry P - 1.
INSTANTIATE_TEST_SUITE_P(
    Store, Restore,
    testing::Values(
        RestoreCase{"abc_P2_b", 3, 2, Damage::None, true, 1, true, true, kRunning, 1},
        RestoreCase{"abc_P3_c", 3, 3, Damage::None, true, 0, true, true, kRunning, 2},
        RestoreCase{"abc_P1_a", 3, 1, Damage::None, true, 2, true, true, kRunning, 0},
        RestoreCase{"abc_P0_NoChangeYet", 3, 0, Damage::None, true, -1, true, true, kRunning, -1},
        RestoreCase{"abc_PBeyondCount", 3, 4, Damage::None, true, -1, true, true, kRunning, -1},
        RestoreCase{"abc_PNegative", 3, -1, Damage::None, true, -1, true, true, kRunning, -1},
        RestoreCase{"Count0", 0, 0, Damage::None, true, -1, true, true, kRunning, -1},
        RestoreCase{"Entries255", 255, 100, Damage::None, true, 155, true, true, kRunning, 99},
        RestoreCase{"Entries300_Last", 300, 300, Damage::None, true, 0, true, true, kRunning, 299},
        RestoreCase{"CollectionFileDeleted", 3, 2, Damage::NoCollectionFile, true, 1, true, true, kRunning, 1},

        RestoreCase{"NotRunning", 3, 2, Damage::NotRunning, false, -1, false, false, kNotRunning, -1},
        RestoreCase{"NotRunning_NoDataFolder", 3, 2, Damage::NotRunningNoDataFolder, false, -1, false, false,
                    kNotRunning, -1},

        // A broken store ends quietly with nothing restored.
        RestoreCase{"NoDataFolder", 3, 2, Damage::NoDataFolder, false, -1, false, false, kChecking, -1},
        RestoreCase{"NoTotalfilesDat", 3, 2, Damage::NoTotalFile, false, -1, false, false, kChecking, -1},
        RestoreCase{"EmptyFilenumberDat", 3, 2, Damage::EmptyNumberFile, false, -1, false, false, kChecking, -1},
        RestoreCase{"AnEntryFileMissing", 3, 2, Damage::NoEntryFile, false, -1, false, false, kChecking, -1},
        RestoreCase{"NoCollectionDat", 3, 2, Damage::NoCollectionRecord, false, -1, false, false, kChecking, -1},
        RestoreCase{"NegativeCount", 3, 2, Damage::NegativeCount, false, -1, false, false, kChecking, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Start, leave with the rotation on, start again: the same list, selection,
// path and wallpaper, and the store untouched.
TEST(Startup, SecondStartShowsTheSame) {
    AppRig rig;
    const Strings stored = pictures(rig, 5);
    const std::string zel = (rig.home.path() / "five.zel").string();
    writeStore(rig.home, {stored, 4, zel});
    auto snapshot = [&] {
        Strings files;
        for (const auto& e : fs::directory_iterator(rig.home.dataFolder())) files.push_back(readBytes(e.path()));
        files.push_back(readBytes(rig.home.settingsFolder() / "running"));
        std::sort(files.begin(), files.end());
        return files;
    };
    const Strings before = snapshot();

    load(rig.app, rig.view);
    const Strings firstList = rig.view.items;
    const int firstIndex = rig.view.listIndex();
    rig.app.ContinueExit_Click();
    EXPECT_TRUE(rig.view.unloaded);
    rig.app.Form_Terminate();  // the window is gone
    EXPECT_FALSE(rig.tray.shown);

    FakeView again;
    Application second{again, Ports{rig.messages, rig.dialog, rig.dates, rig.settings, rig.system, rig.wallpaper,
                                    rig.tray, rig.storeLock, rig.autostart}};
    load(second, again);
    EXPECT_EQ(again.items, firstList);
    EXPECT_EQ(again.listIndex(), firstIndex);
    ASSERT_GE(again.listIndex(), 0);
    EXPECT_EQ(again.listItem(again.listIndex()), stored[3]);
    EXPECT_EQ(again.path, zel);
    EXPECT_TRUE(rig.tray.shown);
    EXPECT_EQ(rig.wallpaper.applied, (Strings{stored[3], stored[3]}));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(rig.messages.texts(), Strings{});
}

}  // namespace
}  // namespace zelto::test
