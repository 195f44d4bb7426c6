/*
 * Checks the store that keeps a working list as numbered entry files beside a count, a position
 * and a collection path in the Data folder. Writing builds the next store in Data.new; swapInNext
 * makes it live, setOldAside moves the former one to a Data.gone name, and removeSetAside deletes
 * what bears such a name. The helper run goes that whole way, while other tests stop in between
 * and compare file contents and folder names to see that the live store is untouched. The recovery
 * tests plant the folders an interrupted swap can leave and expect one whole store after recover.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <functional>
#include <map>

#include "platform/posix/environment.h"
#include "state/folderswap.h"
#include "state/recordfile.h"
#include "state/workingstore.h"
#ifndef _WIN32
#include "support/childprocess.h"
#endif
#include "support/temphome.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// What the store's cleaner does, here to its end on this thread.
void removeAllSetAside(const WorkingStateStore& store) {
    // The stop flag stays false for the whole call, so nothing ends the removal early.
    const std::atomic<bool> never{false};
    store.removeSetAside(never);
}
using test::hexBytes;
using test::readBytes;
using test::writeBytes;

// Every file under `folder` with its bytes, by path relative to it.
std::map<std::string, std::string> contents(const fs::path& folder) {
    // Sorted by path, so two snapshots compare equal whatever order the system lists the files in.
    std::map<std::string, std::string> all;
    // The iterator would throw for a missing folder; here that simply counts as having no files.
    if (!fs::exists(folder)) return all;
    // A link to a file is listed with its target's bytes, but a linked folder is not entered.
    // FIFOs and empty folders do not appear at all, which is why tests also compare siblings().
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) all[fs::relative(e.path(), folder).string()] = readBytes(e.path());
    return all;
}

class WorkingStoreTest : public ::testing::Test {
protected:
    // Runs after the members below are initialised, so data is already set. The folder must exist
    // beforehand, because WriteWorkingList refuses to write when it is missing.
    WorkingStoreTest() { fs::create_directories(data); }

    [[nodiscard]] std::vector<std::string> names() const { return test::fileNames(data); }
    // What is in the system folder beside the store's own lock.
    [[nodiscard]] std::vector<std::string> siblings() const {
        // With the lock left out, tests can compare the exact list, and a forgotten Data.new,
        // Data.old or Data.gone1 shows up in it.
        std::vector<std::string> all = test::fileNames(data.parent_path());
        std::erase(all, ".lock");
        return all;
    }

    // One complete Run. The order is fixed: the swap needs a store that is ready, the old one can
    // be set aside only after the swap, and removal finds only what was set aside. A failed ASSERT
    // in here leaves this helper but not the test that called it.
    void run(const std::vector<std::string>& entries, const std::string& collection) {
        const WorkingStateStore::Written written = store.WriteWorkingList(entries, collection);
        ASSERT_TRUE(written.ready()) << written.failure;
        // Checked apart from ready(), since a store can be ready although its collection path
        // could not be written.
        ASSERT_EQ(written.collectionFailure, "");
        store.swapInNext();
        store.setOldAside();
        removeAllSetAside(store);
    }

    // Members are initialised in this order: data and system are computed from home, and store is
    // built on system. Destruction runs backwards, so home outlives the store.
    test::TempHome home;
    fs::path data = home.dataFolder();
    FixedSystemFolder system{home.folders().systemFolder()};
    WorkingStateStore store{system};
};

TEST_F(WorkingStoreTest, TheDataFolderLiesInTheXdgDataHome) {
    EXPECT_EQ(store.DataFolder(), home.path() / ".local/share/zelto/Data");
    EXPECT_EQ(store.systemFolder(), home.path() / ".local/share/zelto");
    // The number goes into the name without padding, so 12 gives file12.dat.
    EXPECT_EQ(store.entryFile(12), home.path() / ".local/share/zelto/Data/file12.dat");
    EXPECT_EQ(store.lastdate1File().filename(), "lastdate1.dat");
}

TEST_F(WorkingStoreTest, ARunOfThreeEntriesWritesTheWholeStore) {
    run({"/pics/a.bmp", "/pics/b.jpg", "/pics/c.gif"}, "/coll/home.zel");

    // Texts are stored in double quotes and end with CR LF: 22, the eleven bytes of the path, 22,
    // 0D 0A.
    EXPECT_EQ(readBytes(data / "file0.dat"), hexBytes("22 2F 70 69 63 73 2F 61 2E 62 6D 70 22 0D 0A"));
    EXPECT_EQ(readBytes(data / "file1.dat"), hexBytes("22 2F 70 69 63 73 2F 62 2E 6A 70 67 22 0D 0A"));
    EXPECT_EQ(readBytes(data / "file2.dat"), hexBytes("22 2F 70 69 63 73 2F 63 2E 67 69 66 22 0D 0A"));
    // Numbers carry no quotes: three entries give 33 0D 0A, and the position of a new list starts
    // at 0.
    EXPECT_EQ(readBytes(data / "totalfiles.dat"), hexBytes("33 0D 0A"));
    EXPECT_EQ(readBytes(data / "filenumber.dat"), hexBytes("30 0D 0A"));
    EXPECT_EQ(readBytes(data / "collection.dat"), hexBytes("22 2F 63 6F 6C 6C 2F 68 6F 6D 65 2E 7A 65 6C 22 0D 0A"));
    EXPECT_EQ(names(), (std::vector<std::string>{"collection.dat", "file0.dat", "file1.dat", "file2.dat",
                                                 "filenumber.dat", "totalfiles.dat"}));
    EXPECT_EQ(siblings(), std::vector<std::string>{"Data"});
}

TEST_F(WorkingStoreTest, ShorterListLeavesNoOldEntryButKeepsTheStoresOtherFiles) {
    // Three entries first, then two, so file2.dat has to disappear for the files to agree with the
    // new count.
    run({"/pics/a.bmp", "/pics/b.jpg", "/pics/c.gif"}, "/coll/home.zel");
    writeBytes(data / "lastdate1.dat", "\"1/4/2027\"\r\n");
    // Begins with a dot just as .notes does, yet is not carried over: the name of a writer's
    // temporary file sets it apart from the user's hidden files.
    writeBytes(data / ".collection.dat.zelto-1f", "a writer's leftover");
    writeBytes(data / ".notes", "the user's own");
    run({"/x.bmp", "/y.bmp"}, "/coll/two.zel");

    EXPECT_EQ(contents(data), (std::map<std::string, std::string>{{".notes", "the user's own"},
                                                                  {"collection.dat", "\"/coll/two.zel\"\r\n"},
                                                                  {"file0.dat", "\"/x.bmp\"\r\n"},
                                                                  {"file1.dat", "\"/y.bmp\"\r\n"},
                                                                  {"filenumber.dat", "0\r\n"},
                                                                  {"lastdate1.dat", "\"1/4/2027\"\r\n"},
                                                                  {"totalfiles.dat", "2\r\n"}}));
    EXPECT_EQ(siblings(), std::vector<std::string>{"Data"});
}

// What Run cannot bring into the new store it does not throw away either: it
// refuses, names it, and leaves the live store and the folder as they were.
TEST_F(WorkingStoreTest, RunRefusesToThrowAwayWhatItCannotCarry) {
    struct Case {
        const char* name;
        // Runs after the store has been filled, and may change the system folder around it as well
        // as Data itself.
        std::function<fs::path(const fs::path& data)> make;  // answers what the message must name
    };
    const std::vector<Case> cases{
        {"a folder",
         [](const fs::path& d) {
             fs::create_directories(d / "keep/inner");
             return d / "keep";
         }},
#ifndef _WIN32
        {"a FIFO",
         [](const fs::path& d) {
             (void)::mkfifo((d / "pipe").c_str(), 0600);
             return d / "pipe";
         }},
        // Never read through: its target may be any file the user can read.
        {"a link to a file",
         [](const fs::path& d) {
             writeBytes(d.parent_path() / "secret", "not for the store");
             fs::create_symlink(d.parent_path() / "secret", d / "env.txt");
             return d / "env.txt";
         }},
        {"the store a link",
         [](const fs::path& d) {
             // The store would still be reachable through the link, but a linked Data folder is
             // refused and named itself.
             const fs::path real = d.parent_path() / "elsewhere";
             fs::rename(d, real);
             fs::create_directory_symlink(real, d);
             return d;
         }},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's obstacle, which would otherwise make the run below fail.
        fs::remove_all(data.parent_path());
        fs::create_directories(data);
        run({"/pics/a.bmp"}, "/coll/one.zel");
        // As the system spells it (on Windows with backslashes only).
        const fs::path named = fs::path(c.make(data)).make_preferred();
        // Taken after the obstacle is in place and over the whole system folder, so files left
        // from a half-built next store would count as a difference.
        const auto before = contents(data.parent_path());
        const std::vector<std::string> around = siblings();

        const WorkingStateStore::Written written = store.WriteWorkingList({"/x.bmp", "/y.bmp"}, "/coll/two.zel");
        EXPECT_FALSE(written.ready());
        EXPECT_NE(written.failure.find(named.string()), std::string::npos) << written.failure;
        EXPECT_EQ(contents(data.parent_path()), before);
        // Catches what contents() cannot see, such as an empty folder left behind or a link that
        // has vanished.
        EXPECT_EQ(siblings(), around);
    }
}

#ifndef _WIN32
// A file carried into the new store keeps its permission bits: a private note
// stays private, a shared one stays shared.
TEST_F(WorkingStoreTest, CarriedFilesKeepTheirMode) {
    run({"/pics/a.bmp"}, "/coll/one.zel");
    // Three different modes, so a fixed mode given to all carried files could not pass. They are
    // set explicitly and thus do not depend on the umask.
    for (const auto& [name, mode] : {std::pair{".private", fs::perms(0600)}, std::pair{".shared", fs::perms(0644)},
                                     std::pair{"lastdate1.dat", fs::perms(0640)}}) {
        writeBytes(data / name, "kept");
        fs::permissions(data / name, mode);
    }
    // The second run builds a new folder, so these files reach it only by being carried over.
    run({"/x.bmp"}, "/coll/two.zel");
    EXPECT_EQ(fs::status(data / ".private").permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(data / ".shared").permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(data / "lastdate1.dat").permissions(), fs::perms(0640));
    EXPECT_EQ(readBytes(data / ".private"), "kept");
}
#endif

TEST_F(WorkingStoreTest, EntryTenAndUpNameTheirFileWithAllDigits) {
    std::vector<std::string> entries;
    // Eleven entries are numbered 0 to 10, which makes file10.dat the first name with two digits.
    for (int i = 0; i < 11; ++i) entries.push_back("/p/" + std::to_string(i) + ".jpg");
    run(entries, "/c.zel");
    EXPECT_EQ(readBytes(data / "file10.dat"), hexBytes("22 2F 70 2F 31 30 2E 6A 70 67 22 0D 0A"));
    EXPECT_EQ(readBytes(data / "totalfiles.dat"), hexBytes("31 31 0D 0A"));
    // Eleven entry files plus the collection path, the count and the position.
    EXPECT_EQ(names().size(), 11u + 3u);
}

TEST_F(WorkingStoreTest, AnEmptyListWritesNoEntryButCountAndPosition) {
    // Leaves a file0.dat that the empty list then has to get rid of.
    run({"/a.jpg"}, "/c.zel");
    run({}, "/c.zel");
    EXPECT_EQ(readBytes(data / "totalfiles.dat"), hexBytes("30 0D 0A"));
    EXPECT_EQ(readBytes(data / "filenumber.dat"), hexBytes("30 0D 0A"));
    EXPECT_EQ(names(), (std::vector<std::string>{"collection.dat", "filenumber.dat", "totalfiles.dat"}));
}

TEST_F(WorkingStoreTest, PathsWithCommasAndBlanksReadBackWhole) {
    // The comma and the blank before the dot are characters that a reader splitting or trimming
    // unquoted fields would lose.
    const std::string path = "/my pics/a, b .jpg";
    run({path}, "/my colls/x, y.zel");
    EXPECT_EQ(readBytes(data / "file0.dat"),
              hexBytes("22 2F 6D 79 20 70 69 63 73 2F 61 2C 20 62 20 2E 6A 70 67 22 0D 0A"));
    // Reads through the record reader instead of comparing bytes, which shows that quotes and line
    // end are taken off again. 1 and 2 are the numbers under which the two files are open.
    RecordFiles files;
    files.OpenRecordFile(data / "file0.dat", OpenMode::Input, 1);
    files.OpenRecordFile(data / "collection.dat", OpenMode::Input, 2);
    EXPECT_EQ(files.ReadText(1), path);
    EXPECT_EQ(files.ReadText(2), "/my colls/x, y.zel");
    // One ReadText used up the file, so the path was stored as a single record.
    EXPECT_TRUE(files.AtEndOfFile(1));
}

TEST_F(WorkingStoreTest, TheLiveStoreStaysAsItWasUntilTheSwap) {
    run({"/a.jpg", "/b.jpg"}, "/c.zel");
    const auto before = contents(data);
    (void)store.WriteWorkingList({"/new.jpg"}, "/new.zel");
    EXPECT_EQ(contents(data), before);
    // Gives up the written store without a swap; the live one must not change by this either.
    store.discardNext();
    EXPECT_EQ(contents(data), before);
    // What was written is set aside for removal, never left where a Run writes.
    EXPECT_EQ(siblings(), (std::vector<std::string>{"Data", "Data.gone1"}));
}

TEST_F(WorkingStoreTest, ProgressIsToldAndCanStopTheWriting) {
    run({"/a.jpg"}, "/c.zel");
    const auto before = contents(data);
    // Long enough to be told of progress more than once: with a step of 1024 the calls come at
    // 1024 and 2048, and 3072 would lie beyond the end.
    std::vector<std::string> entries(3000, "/p.jpg");
    std::vector<int> told;
    const WorkingStateStore::Written written = store.WriteWorkingList(entries, "/c.zel", [&](int done) {
        told.push_back(done);
        // Answering true goes on and false stops: 1024 passes, 2048 ends the writing, so no third
        // call follows.
        return done < 2048;
    });
    EXPECT_TRUE(written.cancelled);
    EXPECT_EQ(told, (std::vector<int>{1024, 2048}));
    EXPECT_EQ(contents(data), before);
    // What was written is set aside for removal, never left where a Run writes.
    EXPECT_EQ(siblings(), (std::vector<std::string>{"Data", "Data.gone1"}));
}

TEST_F(WorkingStoreTest, NoDataFolderFailsPathAndListAsMissingAndCreatesNothing) {
    // Also takes away the Data folder that the fixture's constructor made.
    fs::remove_all(home.path() / ".local");
    const WorkingStateStore::Written written = store.WriteWorkingList({"/a.jpg"}, "/c.zel");
    // Named as the system spells paths (backslashes on Windows).
    EXPECT_EQ(written.collectionFailure, "Path not found: " + (data / "collection.dat").make_preferred().string());
    // Both failures are reported from one call, and they name the files in Data, not in Data.new.
    EXPECT_EQ(written.failure, "Path not found: " + (data / "file0.dat").make_preferred().string());
    EXPECT_FALSE(written.ready());
    // Not even the system folder for the lock may be created on the way to this failure.
    EXPECT_FALSE(fs::exists(home.path() / ".local"));
}

#ifndef _WIN32
// File-size limits make single writes fail: a process of its own, with the
// signal ignored, as the program ignores it.
test::ChildResult withFileSizeLimit(rlim_t bytes, const std::function<std::string()>& body) {
    // The limit holds for the whole process and would hit the later writes of the test program
    // too. Unless ignored, SIGXFSZ ends the process; with it ignored, the write itself fails and
    // the store can report it.
    return test::runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        // Returned as the answer, so the caller's comparison fails and shows this text.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
        return body();
    });
}

TEST_F(WorkingStoreTest, AFailurePartWayLeavesTheOldStoreWholeAndNothingElse) {
    run({"/a.jpg", "/b.jpg", "/c.jpg"}, "/c.zel");
    const auto before = contents(data);
    // With quotes and line end, "/new.jpg" takes 12 bytes and fits into 20, but the second entry
    // takes 27. So file0.dat succeeds and file1.dat is the one that fails.
    const test::ChildResult child = withFileSizeLimit(20, [&] {
        return store.WriteWorkingList({"/new.jpg", "/a/much/longer/name.jpg"}, "/n.zel").failure;
    });
    ASSERT_TRUE(child.exited) << child.answer;
    // rfind from position 0 tests for a beginning: the kind of error, then the path inside
    // Data.new.
    EXPECT_EQ(child.answer.rfind(describe(FileErrorKind::Other) + ": " + (data.string() + ".new/file1.dat"), 0), 0u)
        << child.answer;
    EXPECT_EQ(contents(data), before);
    // What was written is set aside for removal, never left where a Run writes.
    EXPECT_EQ(siblings(), (std::vector<std::string>{"Data", "Data.gone1"}));
}

TEST_F(WorkingStoreTest, ACollectionPathThatCannotBeWrittenKeepsTheOldOneAndTheRunGoesOn) {
    run({"/a.jpg"}, "/old.zel");
    // The collection path needs 31 bytes and exceeds the limit, while the entry "/b.jpg" needs
    // only 10.
    const test::ChildResult child = withFileSizeLimit(20, [&] {
        const WorkingStateStore::Written written = store.WriteWorkingList({"/b.jpg"}, "/a/very/long/collection.zel");
        // The swap goes ahead in the child despite the failed collection path; the parent sees the
        // result because both work on the same folders.
        store.swapInNext();
        store.setOldAside();
        removeAllSetAside(store);
        return written.collectionFailure;
    });
    ASSERT_TRUE(child.exited) << child.answer;
    EXPECT_NE(child.answer.find("Data.new/collection.dat"), std::string::npos) << child.answer;
    // The new entry stands beside the old collection path, which was carried over in place of the
    // one that failed.
    EXPECT_EQ(contents(data), (std::map<std::string, std::string>{{"collection.dat", "\"/old.zel\"\r\n"},
                                                                  {"file0.dat", "\"/b.jpg\"\r\n"},
                                                                  {"filenumber.dat", "0\r\n"},
                                                                  {"totalfiles.dat", "1\r\n"}}));
}

#endif

TEST_F(WorkingStoreTest, SwapWithTwoRenamesGivesTheSameStore) {
    run({"/a.jpg", "/b.jpg", "/c.jpg"}, "/c.zel");
    // Makes the swap use two renames in place of one exchange. The switch outlasts the store
    // object, so it is turned back before the checks; a failed ASSERT inside run does not skip
    // that.
    forceTwoRenameSwap(true);
    run({"/x.jpg"}, "/x.zel");
    forceTwoRenameSwap(false);
    EXPECT_EQ(contents(data), (std::map<std::string, std::string>{{"collection.dat", "\"/x.zel\"\r\n"},
                                                                  {"file0.dat", "\"/x.jpg\"\r\n"},
                                                                  {"filenumber.dat", "0\r\n"},
                                                                  {"totalfiles.dat", "1\r\n"}}));
    EXPECT_EQ(siblings(), std::vector<std::string>{"Data"});
}

TEST_F(WorkingStoreTest, EnsureDataFolderCreatesTheFoldersOnlyWhenPossible) {
    fs::remove_all(home.path() / ".local");
    EXPECT_TRUE(store.ensureDataFolder());
    EXPECT_TRUE(fs::is_directory(data));
    // With a plain file where the system folder belongs, Data cannot be created, and the answer is
    // false, not an exception.
    fs::remove_all(home.path() / ".local/share/zelto");
    writeBytes(home.path() / ".local/share/zelto", "a file");
    EXPECT_FALSE(store.ensureDataFolder());
}

TEST_F(WorkingStoreTest, WhatIsSetAsideGoesUntilStoppedAndTheRestOnTheNextCall) {
    run({"/a.jpg", "/b.jpg"}, "/a.zel");
    const WorkingStateStore::Written written = store.WriteWorkingList({"/c.jpg"}, "/c.zel");
    ASSERT_TRUE(written.ready()) << written.failure;
    // From here Data holds the list with /c.jpg, and the former store becomes Data.gone1.
    store.swapInNext();
    store.setOldAside();
    // A second set-aside store beside the first takes a name of its own.
    ASSERT_TRUE(store.WriteWorkingList({"/d.jpg"}, "/d.zel").ready());
    // Sets aside a store that was never live. Data.gone1 is taken, so it becomes Data.gone2.
    store.discardNext();
    EXPECT_EQ(siblings(), (std::vector<std::string>{"Data", "Data.gone1", "Data.gone2"}));

    // Already true before the call, so the removal stops before deleting anything and both folders
    // remain.
    const std::atomic<bool> stop{true};
    store.removeSetAside(stop);
    EXPECT_EQ(siblings(), (std::vector<std::string>{"Data", "Data.gone1", "Data.gone2"}));
    removeAllSetAside(store);
    EXPECT_EQ(siblings(), std::vector<std::string>{"Data"});
    // Still the list that was swapped in; the discarded one with /d.jpg never became live.
    EXPECT_EQ(readBytes(data / "file0.dat"), "\"/c.jpg\"\r\n");
}

#ifndef _WIN32
// Only the set-aside names are removed, and a link among them is removed
// itself: what it points at is the user's.
TEST_F(WorkingStoreTest, RemovingWhatIsSetAsideNeverFollowsALink) {
    const fs::path mine = home.path() / "Pictures";
    writeBytes(mine / "holiday.jpg", "picture");
    // The link bears a set-aside name, so removal has to deal with it; going through it would
    // delete the picture.
    fs::create_directory_symlink(mine, data.parent_path() / "Data.gone1");
    // Without a number after it, Data.gone is not one of the store's names and must stay.
    writeBytes(data.parent_path() / "Data.gone" / "kept.txt", "not a set-aside name");
    removeAllSetAside(store);
    EXPECT_EQ(readBytes(mine / "holiday.jpg"), "picture");
    EXPECT_EQ(siblings(), (std::vector<std::string>{"Data", "Data.gone"}));
}
#endif

// The folders a Run stopped at some moment leaves, and the store a start makes
// of them. "old" and "new" stand for a whole store of each list; "part" for a
// next store whose writing was cut short.
struct LeftOver {
    const char* name;
    // For this and the three folders below, a null pointer means the folder does not exist.
    const char* data;      // Data
    const char* next;      // Data.new
    const char* old;       // Data.old
    const char* expected;  // Data after recovery
};

class RecoveryTest : public WorkingStoreTest, public ::testing::WithParamInterface<LeftOver> {
protected:
    void fill(const char* what, const fs::path& folder) {
        // Comes before the null check, so a null really leaves no folder, not even the Data the
        // constructor made.
        fs::remove_all(folder);
        if (!what) return;
        const std::string kind = what;
        fs::create_directories(folder);
        if (kind == "old") {
            // The two whole stores differ in entries, count and position, so a mixture of both
            // would match neither.
            for (int i = 0; i < 3; ++i) writeBytes(folder / ("file" + std::to_string(i) + ".dat"), "\"/old.jpg\"\r\n");
            writeBytes(folder / "totalfiles.dat", "3\r\n");
            writeBytes(folder / "filenumber.dat", "2\r\n");
        } else if (kind == "new") {
            writeBytes(folder / "file0.dat", "\"/new.jpg\"\r\n");
            writeBytes(folder / "totalfiles.dat", "1\r\n");
            writeBytes(folder / "filenumber.dat", "0\r\n");
        } else {
            // An entry without count and position, so this store is not whole.
            writeBytes(folder / "file0.dat", "\"/new.jpg\"\r\n");
        }
    }
};

TEST_P(RecoveryTest, AStartFindsOneWholeStore) {
    const LeftOver& c = GetParam();
    const fs::path base = data.parent_path();
    fill(c.data, base / "Data");
    fill(c.next, base / "Data.new");
    fill(c.old, base / "Data.old");
    // Lies outside the system folder, so it does not show up among the siblings; contents() uses
    // relative paths, which makes the two folders comparable.
    const fs::path reference = home.path() / "reference";
    fill(c.expected, reference);

    store.recover();
    // recover only has to settle which store is live; the folders it sets aside go here, before
    // the siblings are checked.
    removeAllSetAside(store);
    EXPECT_EQ(contents(data), contents(reference));
    EXPECT_EQ(siblings(), std::vector<std::string>{"Data"});
}

// An existing Data wins, whatever lies beside it: after the exchange Data.new holds the complete
// old store and is still dropped. Without Data, a whole Data.new comes before Data.old, and
// Data.old is taken back only when it is alone. A partial store never becomes Data.
INSTANTIATE_TEST_SUITE_P(CutShort, RecoveryTest,
                         ::testing::Values(LeftOver{"NothingLeftOver", "old", nullptr, nullptr, "old"},
                                           LeftOver{"WhileWritingTheNextStore", "old", "part", nullptr, "old"},
                                           LeftOver{"AfterTheExchange", "new", "old", nullptr, "new"},
                                           LeftOver{"BetweenTheTwoRenames", nullptr, "new", "old", "new"},
                                           LeftOver{"AfterTheTwoRenames", "new", nullptr, "old", "new"},
                                           LeftOver{"WhileRemovingTheOldStore", "new", nullptr, "part", "new"},
                                           LeftOver{"OnlyTheOldStoreRenamedAway", nullptr, nullptr, "old", "old"}),
                         [](const ::testing::TestParamInfo<LeftOver>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelto
