// The store in the user's own folder under Wine: the carry-over of an older
// store, and a store lock that cannot be opened, with the real file system
// and the real lock. The window, the user and the clock are stand-ins.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/application.h"
#include "platform/posix/environment.h"
#include "platform/posix/filesettingsstore.h"
#include "platform/windows/lockfilestorelock.h"
#include "platform/windows/peruserfolder.h"
#include "platform/windows/windowsdirectory.h"
#include "support/fakes.h"
#include "support/storefiles.h"
#include "support/temphome.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::writeBytes;

// Every file under `folder` with its bytes, by its path inside it.
std::vector<std::pair<std::string, std::string>> contents(const fs::path& folder) {
    // Folders themselves are left out, so an empty one makes no difference, and the paths are
    // relative so that two stores in different places can be compared as equal.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.emplace_back(fs::relative(e.path(), folder).string(), readBytes(e.path()));
    // The directory iterator gives no fixed order; without the sort two equal trees could compare
    // as different.
    std::sort(out.begin(), out.end());
    return out;
}

// An older store as the program wrote it, with a path in the code page
// (0xE9 is é in code page 1252) and a folder of the user's in it.
void writeOldStore(const fs::path& data, const std::string& picture) {
    // The picture's name marks which old store this is, so a test that writes two of them can tell
    // which one was copied.
    writeBytes(data / "file0.dat", "\"C:\\pics\\" + picture + "\"\r\n");
    writeBytes(data / "file1.dat", "\"C:\\pics\\caf\xE9.jpg\"\r\n");
    writeBytes(data / "totalfiles.dat", "2\r\n");
    writeBytes(data / "filenumber.dat", "\"0\"\r\n");
    writeBytes(data / "collection.dat", "\"C:\\coll\\home.zel\"\r\n");
    // A file one level down, which a copy of the top level alone would miss.
    writeBytes(data / "notes" / "kept.txt", "the user's own");
}

// Nothing under `windows` or `local` exists at first; a test writes just the old stores it needs,
// and a source that was not written stands for one the user never had.
class CarryOver : public ::testing::Test {
protected:
    // Declared first because the paths below are formed from it, and members are initialised in
    // the order of their declaration.
    test::TempHome home;
    const fs::path windows = home.path() / "windows";
    const fs::path local = home.path() / "local";
    const fs::path system = local / "Zelto";
    // `relative_path` drops the drive and the leading separator. Appending the absolute path
    // itself would replace the left side instead of extending it. So C:\windows gives
    // VirtualStore\windows\Data.
    const fs::path virtualStore = local / "VirtualStore" / windows.relative_path() / "Data";
    [[nodiscard]] std::vector<fs::path> sources() const { return oldStores(windows, local); }
};

TEST_F(CarryOver, TheOldStoresAreTheWindowsDirectorysDataThenItsVirtualisedCopy) {
    EXPECT_EQ(sources(), (std::vector<fs::path>{windows / "Data", virtualStore}));
    // As the program forms them from the system's folders.
    const std::optional<fs::path> appData = localAppDataFolder();
    // Must hold before the optional is dereferenced in the next checks.
    ASSERT_TRUE(appData);
    EXPECT_EQ(oldStores(WindowsDirectory().path(), *appData),
              (std::vector<fs::path>{"C:\\windows\\Data", *appData / "VirtualStore\\windows\\Data"}));
    EXPECT_TRUE(appData->string().ends_with("\\AppData\\Local")) << appData->string();
}

// A profile folder named in letters that code page 1252 lacks (Omega) is
// reached by its short name, not given up for the Windows directory.
TEST_F(CarryOver, AProfileTheCodePageCannotSpellIsTakenByItsShortName) {
    // Named by a wide literal, as the narrow code page has no byte for Omega.
    const fs::path profile = home.path() / L"local \u03A9 data";
    fs::create_directories(profile);
    constexpr const wchar_t* kFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    HKEY key = nullptr;
    // `localAppDataFolder` takes no argument, so the profile is moved by the user's own registry
    // value, for the length of that one call.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kFolders, 0, KEY_READ | KEY_SET_VALUE, &key), ERROR_SUCCESS);
    wchar_t before[MAX_PATH] = {};
    // In bytes, not characters; the query replaces it with the length of the value it read, which
    // the restore below writes back.
    DWORD size = sizeof before;
    DWORD type = 0;
    const bool had = RegQueryValueExW(key, L"Local AppData", nullptr, &type, reinterpret_cast<BYTE*>(before), &size) ==
                     ERROR_SUCCESS;
    const std::wstring& wide = profile.native();
    // The registry counts bytes and wants the closing null included, hence the one added to the
    // length before the multiplication.
    RegSetValueExW(key, L"Local AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   DWORD((wide.size() + 1) * sizeof(wchar_t)));
    const std::optional<fs::path> found = localAppDataFolder();
    // Put back with the type it had, so that a value with variables to expand does not turn into
    // plain text. A value that was absent is deleted again.
    if (had)
        RegSetValueExW(key, L"Local AppData", 0, type, reinterpret_cast<const BYTE*>(before), size);
    else
        RegDeleteValueW(key, L"Local AppData");
    RegCloseKey(key);
    // Asserted only after the registry is restored: a failed ASSERT leaves the test at once and
    // would keep the user's value on a temporary folder.
    ASSERT_TRUE(found);
    // The short name and the long one differ as text, so the check asks whether both lead to the
    // same folder.
    EXPECT_TRUE(fs::equivalent(*found, profile)) << found->string();
}

// Both old stores are there and differ in one picture's name, so equality with the first shows
// that it won and that nothing of the second was mixed in.
TEST_F(CarryOver, TakesTheWindowsDirectorysStoreWholeAndLeavesItAsItIs) {
    writeOldStore(windows / "Data", "a.bmp");
    writeOldStore(virtualStore, "virtualised.bmp");
    const auto before = contents(windows / "Data");
    ASSERT_TRUE(preparePerUserFolder(system, sources()));
    EXPECT_EQ(contents(system / "Data"), before);
    EXPECT_EQ(readBytes(system / "Data" / "file1.dat"), "\"C:\\pics\\caf\xE9.jpg\"\r\n");
    EXPECT_EQ(contents(windows / "Data"), before);
    // Only Data may remain: a working copy or marker left beside it would show here.
    EXPECT_EQ(test::fileNames(system), std::vector<std::string>{"Data"});
}

TEST_F(CarryOver, TheCopyOfReadOnlyFilesIsTheUsersToWrite) {
    // Taking the write bits away is what sets the read-only attribute on Windows; the check on the
    // source further down proves that it was set.
    writeOldStore(windows / "Data", "a.bmp");
    for (const auto& e : fs::recursive_directory_iterator(windows / "Data"))
        fs::permissions(e.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    ASSERT_TRUE(preparePerUserFolder(system, sources()));
    EXPECT_EQ(GetFileAttributesA((system / "Data" / "filenumber.dat").string().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // The attribute is cleared on the copy alone; the old store keeps its own.
    EXPECT_NE(GetFileAttributesA((windows / "Data" / "filenumber.dat").string().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // DeleteFile refuses a read-only file, so the write bit is given back before the tree has to
    // be removed.
    for (const auto& e : fs::recursive_directory_iterator(windows / "Data"))
        fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
}

// The first source has no folder at all here, and the search goes on to the second instead of
// failing.
TEST_F(CarryOver, TakesTheVirtualisedCopyWhenTheWindowsDirectoryHasNone) {
    writeOldStore(virtualStore, "virtualised.bmp");
    const auto before = contents(virtualStore);
    ASSERT_TRUE(preparePerUserFolder(system, sources()));
    EXPECT_EQ(contents(system / "Data"), before);
    EXPECT_EQ(contents(virtualStore), before);
}

TEST_F(CarryOver, HappensOnceAndNeverOverAStoreOfTheUsers) {
    writeOldStore(windows / "Data", "a.bmp");
    ASSERT_TRUE(preparePerUserFolder(system, sources()));
    // The user's rotation moves on; the old store changes under another Zelto.
    writeBytes(system / "Data" / "filenumber.dat", "1\r\n");
    // A second copy would show in either file: the position would fall from 1 back to the old
    // store's 0, or the total would rise from 2 to 7.
    writeBytes(windows / "Data" / "totalfiles.dat", "7\r\n");
    ASSERT_TRUE(preparePerUserFolder(system, sources()));
    EXPECT_EQ(readBytes(system / "Data" / "filenumber.dat"), "1\r\n");
    EXPECT_EQ(readBytes(system / "Data" / "totalfiles.dat"), "2\r\n");
}

// No old store is a success, and no empty Data folder is made for it.
TEST_F(CarryOver, WithoutAnOldStoreOnlyTheFolderIsMade) {
    ASSERT_TRUE(preparePerUserFolder(system, sources()));
    EXPECT_TRUE(fs::is_directory(system));
    EXPECT_TRUE(test::fileNames(system).empty());
}

TEST_F(CarryOver, AFolderThatCannotBeMadeFailsNamingIt) {
    // With a plain file at `local`, the folder `local`/Zelto below it cannot be created. The
    // failure comes back as a Result whose reason holds the path, not as an exception.
    writeBytes(local, "a file where the folder would go");
    const Result prepared = preparePerUserFolder(system, sources());
    ASSERT_FALSE(prepared);
    EXPECT_NE(prepared.reason().find(system.string()), std::string::npos) << prepared.reason();
}

// The program's logic over the real lock in a temporary folder.
struct LockRig {
    // Comes before the members that take their folders from it, and so also outlives them.
    test::TempHome home;
    test::FakeView view;
    test::ScriptedMessages messages;
    test::ScriptedDialog dialog;
    test::FakeDates dates;
    FileSettingsStore settings{home.settingsFolder()};
    // The parent of the data folder, so that the store lies in Data below it and the lock file
    // beside Data.
    FixedSystemFolder system{home.dataFolder().parent_path()};
    test::RecordingSetter wallpaper;
    test::RecordingTray tray;
    LockFileStoreLock storeLock;
    NoAutostart autostart;

    LockRig() {
        // Two pictures with the position at 1: filenumber.dat reads "1" until a step is taken, and
        // the step from there applies b.bmp.
        test::writeStore(home, {{"C:\\pics\\a.bmp", "C:\\pics\\b.bmp"}, 1, (home.path() / "home.zel").string()});
        // The length is given because the value ends in a null byte, at which a string made from
        // the literal alone would stop: eight characters and the null make 9.
        writeBytes(home.settingsFolder() / "lastdate", std::string("1/5/2027\0", 9));
    }
    [[nodiscard]] fs::path lockFile() const { return system.path() / ".lock"; }
};

TEST(StoreLock, ALockThatCannotBeOpenedIsSaidOnceAndTheStatusClaimsNoRotation) {
    LockRig rig;
    fs::create_directory(rig.lockFile());  // what a lock file cannot be opened as
    Application app{rig.view, Ports{rig.messages, rig.dialog, rig.dates, rig.settings, rig.system, rig.wallpaper,
                                    rig.tray, rig.storeLock, rig.autostart}};
    app.Form_Load();
    app.Form_Shown();
    // A change goes on in work posted to the view after the call that began it returns. Checks
    // made before this has run would look at an unfinished change.
    const auto finishChanges = [&] { rig.view.runPostedWhile([&app] { return app.changeBusy(); }); };
    finishChanges();
    // Loading and showing the form together may complain only once.
    ASSERT_EQ(rig.messages.texts().size(), 1u);
    EXPECT_NE(rig.messages.texts()[0].find(rig.lockFile().string()), std::string::npos) << rig.messages.texts()[0];
    EXPECT_EQ(rig.view.status(), "Status: Stopped - the store cannot be locked");

    // The next day's ticks take no step and say nothing more.
    rig.dates.day = test::FakeDates::plus(rig.dates.day, 1);
    // Emptied so that only what the coming ticks apply is counted.
    rig.wallpaper.applied.clear();
    app.Timer1_Timer();
    // The second tick shows that the refusal is not repeated: the message count below is still the
    // one from the start.
    app.Timer1_Timer();
    finishChanges();
    EXPECT_TRUE(rig.wallpaper.applied.empty());
    EXPECT_EQ(rig.messages.texts().size(), 1u);
    // The position on disk has not moved either, so no picture is skipped once the lock works.
    EXPECT_EQ(readBytes(rig.system.path() / "Data" / "filenumber.dat"), "1\r\n");

    // Put right, the next tick steps and the status line says so again.
    fs::remove(rig.lockFile());
    // The day is not moved again: the refused ticks did not use it up, so the step is still due
    // and goes to b.bmp.
    app.Timer1_Timer();
    finishChanges();
    EXPECT_EQ(rig.wallpaper.applied, std::vector<std::string>{"C:\\pics\\b.bmp"});
    EXPECT_EQ(rig.view.status(), "Status: Running");
}

// Recovery writes "Status: Running" over the lock's complaint, as the test before shows. Here a
// Run has already replaced that line with its own, and the next step must leave the longer text
// alone.
TEST(StoreLock, ARunOnceTheLockWorksAgainKeepsItsStatusLine) {
    LockRig rig;
    fs::create_directory(rig.lockFile());
    Application app{rig.view, Ports{rig.messages, rig.dialog, rig.dates, rig.settings, rig.system, rig.wallpaper,
                                    rig.tray, rig.storeLock, rig.autostart}};
    app.Form_Load();
    app.Form_Shown();
    ASSERT_EQ(rig.view.status(), "Status: Stopped - the store cannot be locked");

    // Removed before any tick, so that the Run is the first to find the lock working.
    fs::remove(rig.lockFile());
    app.openCollection((rig.home.path() / "home.zel").string());
    app.cmdRun1_Click();
    rig.view.runPostedWhile([&app] { return app.runBusy(); });
    EXPECT_EQ(rig.view.status(), "Status: Running - Using current list");
    rig.dates.day = test::FakeDates::plus(rig.dates.day, 1);
    rig.wallpaper.applied.clear();
    app.Timer1_Timer();
    rig.view.runPostedWhile([&app] { return app.changeBusy(); });
    EXPECT_EQ(rig.wallpaper.applied.size(), 1u);
    EXPECT_EQ(rig.view.status(), "Status: Running - Using current list");
    // Still the one message from the start; neither the Run nor the step added another.
    EXPECT_EQ(rig.messages.texts().size(), 1u);
}

TEST(StoreLock, RunWithALockThatCannotBeOpenedNamesItAndStartsNothing) {
    LockRig rig;
    // With the setting at "no" the program starts with its rotation off, so a change to it could
    // only come from the Run under test.
    writeBytes(rig.home.settingsFolder() / "running", std::string("no\0", 3));
    fs::create_directory(rig.lockFile());
    Application app{rig.view, Ports{rig.messages, rig.dialog, rig.dates, rig.settings, rig.system, rig.wallpaper,
                                    rig.tray, rig.storeLock, rig.autostart}};
    app.Form_Load();
    app.Form_Shown();
    app.openCollection((rig.home.path() / "home.zel").string());
    // Taken after loading, so that the comparison at the end covers the refused Run alone.
    const std::string before = rig.view.status();
    app.cmdRun1_Click();
    rig.view.runPostedWhile([&app] { return app.runBusy(); });
    ASSERT_FALSE(rig.messages.texts().empty());
    // The last message is the Run's; how many were said while loading is left open.
    const std::string said = rig.messages.texts().back();
    EXPECT_NE(said.find(rig.lockFile().string()), std::string::npos) << said;
    EXPECT_NE(said.find("The rotation was not started."), std::string::npos) << said;
    EXPECT_EQ(readBytes(rig.home.settingsFolder() / "running"), std::string("no\0", 3));
    EXPECT_EQ(rig.view.status(), before);
}

TEST(StoreLock, AnOrdinaryLockFileIsUsableAndHeldAgainstASecondHolder) {
    test::TempHome home;
    LockFileStoreLock lock;
    // Asking must not keep the lock: the acquire that follows waits zero milliseconds and still
    // has to get it.
    EXPECT_TRUE(lock.usable(home.path()));
    const auto held = lock.acquire(home.path(), std::chrono::milliseconds(0));
    ASSERT_TRUE(held);
    // A separate lock object is refused too, so the hold is on the file and not in the object that
    // took it. `held` stays in scope to keep it.
    EXPECT_FALSE(LockFileStoreLock().acquire(home.path(), std::chrono::milliseconds(50)));
}

}  // namespace
}  // namespace zelto
