/*
 * Runs the working store against real files and compares the bytes, settings and status text it
 * leaves behind. The fixture creates the data folder, and run() fills the view, then writes the
 * collection path and the list. Successful runs pin the file format. Failing ones show that
 * WriteCollectionPath reports through a message box while WriteWorkingList throws, and that a
 * failed list write leaves the running flag and status alone.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/posix/environment.h"
#include "state/workingstore.h"
#include "staterig.h"
#include "support/fakes.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using test::hexBytes;
using test::readBytes;
using test::writeBytes;

class WorkingStoreTest : public ::testing::Test, public test::StateRig {
protected:
    WorkingStoreTest() { fs::create_directories(data); }

    [[nodiscard]] std::vector<std::string> names() const { return test::fileNames(data); }

    void run(std::vector<std::string> entries, const std::string& collection) {
        view.items = std::move(entries);
        store.WriteCollectionPath(collection);
        store.WriteWorkingList(view);
    }

    fs::path data = home.dataFolder();
    RecordFiles files;
    FixedSystemFolder system{home.folders().systemFolder()};
    test::ScriptedMessages messages;
    // Declared last because files, system and messages are passed to it and must be constructed
    // first; key comes from the rig base.
    WorkingStateStore store{files, system, key, messages};
};

TEST_F(WorkingStoreTest, TheDataFolderLiesInTheXdgDataHome) {
    EXPECT_EQ(store.DataFolder(), home.path() / ".local/share/zelto/Data");
    EXPECT_EQ(store.entryFile(12), home.path() / ".local/share/zelto/Data/file12.dat");
    EXPECT_EQ(store.lastdate1File().filename(), "lastdate1.dat");
}

TEST_F(WorkingStoreTest, ARunOfThreeEntriesWritesTheWholeStore) {
    run({"/pics/a.bmp", "/pics/b.jpg", "/pics/c.gif"}, "/coll/home.zel");

    // Text is stored as a quoted record ending in CR LF: /pics/a.bmp has 11 bytes, so the file has
    // 15. Numbers, as in totalfiles.dat, go unquoted.
    EXPECT_EQ(readBytes(data / "file0.dat"), hexBytes("22 2F 70 69 63 73 2F 61 2E 62 6D 70 22 0D 0A"));
    EXPECT_EQ(readBytes(data / "file1.dat"), hexBytes("22 2F 70 69 63 73 2F 62 2E 6A 70 67 22 0D 0A"));
    EXPECT_EQ(readBytes(data / "file2.dat"), hexBytes("22 2F 70 69 63 73 2F 63 2E 67 69 66 22 0D 0A"));
    EXPECT_EQ(readBytes(data / "totalfiles.dat"), hexBytes("33 0D 0A"));
    EXPECT_EQ(readBytes(data / "filenumber.dat"), hexBytes("30 0D 0A"));
    EXPECT_EQ(readBytes(data / "collection.dat"), hexBytes("22 2F 63 6F 6C 6C 2F 68 6F 6D 65 2E 7A 65 6C 22 0D 0A"));
    EXPECT_EQ(names(), (std::vector<std::string>{"collection.dat", "file0.dat", "file1.dat", "file2.dat",
                                                 "filenumber.dat", "totalfiles.dat"}));

    EXPECT_EQ(readBytes(home.settingsFolder() / "running"), hexBytes("79 65 73 00"));
    // The explicit length 11 keeps the closing NUL after the ten characters; without it the string
    // would end before the NUL.
    EXPECT_EQ(readBytes(home.settingsFolder() / "lastdate"), std::string("12/11/2026\0", 11));
    EXPECT_EQ(view.status(), "Status: Running");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(files.OpenCount(), 0);
}

TEST_F(WorkingStoreTest, AShorterRunLeavesTheOldEntryFiles) {
    run({"/pics/a.bmp", "/pics/b.jpg", "/pics/c.gif"}, "/coll/home.zel");
    run({"/x.bmp", "/y.bmp"}, "/coll/two.zel");
    EXPECT_EQ(readBytes(data / "file0.dat"), "\"/x.bmp\"\r\n");
    // Entry 2 survives from the first run; only the total of 2 tells that files 0 and 1 are the
    // current ones.
    EXPECT_EQ(readBytes(data / "file2.dat"), "\"/pics/c.gif\"\r\n");
    EXPECT_EQ(readBytes(data / "totalfiles.dat"), hexBytes("32 0D 0A"));
}

TEST_F(WorkingStoreTest, EntryTenAndUpNameTheirFileWithAllDigits) {
    std::vector<std::string> entries;
    for (int i = 0; i < 11; ++i) entries.push_back("/p/" + std::to_string(i) + ".jpg");
    run(entries, "/c.zel");
    EXPECT_EQ(readBytes(data / "file10.dat"), hexBytes("22 2F 70 2F 31 30 2E 6A 70 67 22 0D 0A"));
    EXPECT_EQ(readBytes(data / "totalfiles.dat"), hexBytes("31 31 0D 0A"));
    EXPECT_EQ(names().size(), 11u + 3u);
}

TEST_F(WorkingStoreTest, AnEmptyListWritesNoEntryButCountAndPosition) {
    run({}, "/c.zel");
    EXPECT_EQ(readBytes(data / "totalfiles.dat"), hexBytes("30 0D 0A"));
    // The position is 0 even with no entry 0 to point at, so a reader has to look at the count
    // first.
    EXPECT_EQ(readBytes(data / "filenumber.dat"), hexBytes("30 0D 0A"));
    EXPECT_EQ(names(), (std::vector<std::string>{"collection.dat", "filenumber.dat", "totalfiles.dat"}));
}

TEST_F(WorkingStoreTest, PathsWithCommasAndBlanksReadBackWhole) {
    const std::string path = "/my pics/a, b .jpg";
    run({path}, "/my colls/x, y.zel");
    EXPECT_EQ(readBytes(data / "file0.dat"),
              hexBytes("22 2F 6D 79 20 70 69 63 73 2F 61 2C 20 62 20 2E 6A 70 67 22 0D 0A"));
    // Reading back through RecordFiles shows that the quotes keep the comma and blanks inside one
    // field; the end of file after a single read shows that nothing is left over.
    files.OpenRecordFile(data / "file0.dat", OpenMode::Input, 1);
    files.OpenRecordFile(data / "collection.dat", OpenMode::Input, 2);
    EXPECT_EQ(files.ReadText(1), path);
    EXPECT_EQ(files.ReadText(2), "/my colls/x, y.zel");
    EXPECT_TRUE(files.AtEndOfFile(1));
}

TEST_F(WorkingStoreTest, AMissingDataFolderIsShownByOneAndPassedOnByTheOther) {
    fs::remove_all(home.path() / ".local");
    view.items = {"/a.jpg"};

    store.WriteCollectionPath("/c.zel");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text.rfind(describe(FileErrorKind::PathNotFound), 0), 0u) << messages.shown[0].text;
    EXPECT_EQ(messages.shown[0].title, "Zelto");
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::Ok);

    // EXPECT_THROW alone would not check the kind, hence the catch; ADD_FAILURE covers the case
    // where nothing is thrown.
    try {
        store.WriteWorkingList(view);
        ADD_FAILURE() << "WriteWorkingList succeeded";
    } catch (const RecordFileError& e) {
        EXPECT_EQ(e.kind(), FileErrorKind::PathNotFound);
    }
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_FALSE(fs::exists(home.path() / ".local"));
    EXPECT_FALSE(fs::exists(home.path() / ".config"));  // neither the date nor running was stored
    EXPECT_EQ(view.status(), "Status: Checking...");
    EXPECT_EQ(files.OpenCount(), 0);
}

// A failure part-way keeps what was written before it and the earlier content after it.
TEST_F(WorkingStoreTest, AFailurePartWayStopsTheRunThere) {
    run({"/a.jpg", "/b.jpg"}, "/c.zel");
    // A directory under the file's name cannot be opened for writing, so the run fails at the
    // total, after the entries and before the position.
    fs::remove(data / "totalfiles.dat");
    fs::create_directory(data / "totalfiles.dat");
    // The first run wrote 0 here and switched running on. The 7 and the switched-off flag make a
    // later write by the failing run visible.
    writeBytes(data / "filenumber.dat", "7\r\n");
    key.SetRunningOff();
    view.setStatus("Status: Program Disabled");

    view.items = {"/new.jpg"};
    EXPECT_THROW(store.WriteWorkingList(view), RecordFileError);
    EXPECT_EQ(readBytes(data / "file0.dat"), "\"/new.jpg\"\r\n");
    EXPECT_EQ(readBytes(data / "filenumber.dat"), "7\r\n");
    EXPECT_FALSE(key.IsRunning());
    EXPECT_EQ(view.status(), "Status: Program Disabled");
    EXPECT_EQ(files.OpenCount(), 0);
}

TEST_F(WorkingStoreTest, ACollectionPathOnATakenNumberLeavesTheOtherFileOpen) {
    writeBytes(data / "other.dat", "\"o\"\r\n");
    // WriteCollectionPath opens its file under 58, so that number is taken here on purpose. The
    // conflict has to be found before collection.dat is created, and must not close the other
    // file.
    files.OpenRecordFile(data / "other.dat", OpenMode::Input, 58);
    store.WriteCollectionPath("/c.zel");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text.rfind(describe(FileErrorKind::FileAlreadyOpen), 0), 0u);
    EXPECT_EQ(files.ReadText(58), "o");
    EXPECT_FALSE(fs::exists(data / "collection.dat"));
}

TEST_F(WorkingStoreTest, EnsureDataFolderCreatesTheFoldersOnlyWhenPossible) {
    fs::remove_all(home.path() / ".local");
    EXPECT_TRUE(store.ensureDataFolder());
    EXPECT_TRUE(fs::is_directory(data));
    // A regular file where the parent folder belongs makes creating Data impossible; the answer is
    // then false, not an exception.
    fs::remove_all(home.path() / ".local/share/zelto");
    writeBytes(home.path() / ".local/share/zelto", "a file");
    EXPECT_FALSE(store.ensureDataFolder());
}

}  // namespace
}  // namespace zelto
