/*
 * Checks how two settings, running and lastdate, are kept as one file per value in a settings
 * folder under the rig's home. The tests either write through key or store and compare the raw
 * bytes on disk, or plant raw bytes and read them through key. Failures are provoked by a file
 * where a folder is needed, a folder where a value is needed, or permission bits; the error text,
 * old bytes and status line are then checked. The key reports a refused write by throwing, the
 * store by a Result. Tests that need another user, a FIFO or a child process run on POSIX only.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "staterig.h"
#ifndef _WIN32
#include "support/childprocess.h"
#endif

namespace zelto {
namespace {

namespace fs = std::filesystem;
using test::hexBytes;
using test::readBytes;
using test::writeBytes;

// GoogleTest constructs the fixture anew for each test, and with it the rig that supplies home,
// key, store, view and dates.
class SettingsKeyTest : public ::testing::Test, public test::StateRig {
protected:
    // Only composes the path and creates nothing, so it also serves to look for a value's name in
    // error messages when the file does not exist.
    [[nodiscard]] fs::path value(const char* name) const { return home.settingsFolder() / name; }
};

TEST_F(SettingsKeyTest, WritesTheValuesBytesWithTheirFinalNul) {
    // Nothing has made the settings folder yet, so this first write has to create it as well.
    key.SetRunningOn();
    EXPECT_EQ(readBytes(value("running")), hexBytes("79 65 73 00"));
    EXPECT_EQ(view.status(), "Status: Running");

    // A text SetRunningOn would not produce, so the check below shows that SetRunningOff leaves
    // the status line alone.
    view.setStatus("Status: Running - Using current list");
    key.SetRunningOff();
    // Three bytes replace four: a tail of the older, longer value would show here.
    EXPECT_EQ(readBytes(value("running")), hexBytes("6E 6F 00"));
    EXPECT_EQ(view.status(), "Status: Running - Using current list");

    // Stored twice so that the second call meets an existing value; it must replace it, not append
    // to it.
    key.StoreLastDate();
    key.StoreLastDate();
    EXPECT_EQ(readBytes(value("lastdate")), hexBytes("31 32 2F 31 31 2F 32 30 32 36 00"));  // 12/11/2026
    EXPECT_EQ(key.ReadLastDate(), "12/11/2026");

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.settingsFolder())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"lastdate", "running"}));  // no temporary file left
}

TEST_F(SettingsKeyTest, FirstStartReadsNotRunningAndNoDateAndCreatesNothing) {
    EXPECT_FALSE(key.IsRunning());
    EXPECT_EQ(key.ReadLastDate(), "");
    // Looks at the parent folder, because a read that merely prepared the settings folder would
    // already leave it behind.
    EXPECT_FALSE(fs::exists(home.path() / ".config"));
}

struct ReadCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    std::optional<std::string> stored;  // the value file's bytes; none: no file
    bool running;
    std::string text;  // what ReadLastDate answers for the same bytes
};

class SettingsRead : public SettingsKeyTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsRead, ReadsByTheKeysRules) {
    const ReadCase& c = GetParam();
    // Made even when no file is stored: "missing" means a missing value in an existing folder,
    // unlike the first start above.
    fs::create_directories(home.settingsFolder());
    if (c.stored) {
        writeBytes(value("running"), *c.stored);
        writeBytes(value("lastdate"), *c.stored);
    }
    EXPECT_EQ(key.IsRunning(), c.running);
    EXPECT_EQ(key.ReadLastDate(), c.text);
}

// The last stored byte is dropped whatever it is, so "yes" without its NUL reads as "ye" and does
// not count as running. Running needs exactly the four bytes of "yes" and a NUL, in lower case. At
// most 255 bytes are accepted: 254 letters and a NUL read whole, one more letter makes 256 and
// reads as empty. The lengths are passed to std::string because a literal alone would end at its
// first NUL.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsRead,
    ::testing::Values(ReadCase{"yes", std::string("yes\0", 4), true, "yes"},
                      ReadCase{"no", std::string("no\0", 3), false, "no"},
                      ReadCase{"without_final_nul", std::string("yes"), false, "ye"},
                      ReadCase{"capital_yes", std::string("Yes\0", 4), false, "Yes"},
                      ReadCase{"upper_case_yes", std::string("YES\0", 4), false, "YES"},
                      ReadCase{"yes_and_more", std::string("yes\0\0", 5), false, std::string("yes\0", 4)},
                      ReadCase{"empty", std::string(), false, ""}, ReadCase{"missing", std::nullopt, false, ""},
                      ReadCase{"fills_the_buffer", std::string(254, 'd') + '\0', false, std::string(254, 'd')},
                      ReadCase{"one_byte_too_long", std::string(255, 'd') + '\0', false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsKeyTest, AKeyThatCannotBeCreatedFailsNamingTheValueAndChangesNothing) {
    // A file stands where the key's first folder would be.
    writeBytes(home.path() / ".config" / "Quillon", "mine");
    // Both running writers and the date writer must name the value they were asked to write, by
    // its full path.
    for (const auto& [name, write] :
         std::vector<std::pair<const char*, std::function<void()>>>{{"running", [&] { key.SetRunningOn(); }},
                                                                    {"running", [&] { key.SetRunningOff(); }},
                                                                    {"lastdate", [&] { key.StoreLastDate(); }}}) {
        try {
            write();
            ADD_FAILURE() << "a write of " << name << " succeeded";
        } catch (const SettingsWriteError& e) {
            EXPECT_NE(e.description().find(value(name).string()), std::string::npos) << e.description();
        }
    }
    // Still the text from before the calls: SetRunningOn may change the status only once its write
    // has succeeded.
    EXPECT_EQ(view.status(), "Status: Checking...");
    EXPECT_EQ(readBytes(home.path() / ".config" / "Quillon"), "mine");
    EXPECT_FALSE(key.IsRunning());
}

// The two ways a value can refuse its new content: a folder in its place
// (which stops root as well), and a settings folder the user may only read.
TEST_F(SettingsKeyTest, AValueThatCannotBeReplacedFailsAndKeepsItsContent) {
    // The inner folder is the content whose survival is checked below.
    fs::create_directories(value("running") / "inside");
    try {
        key.SetRunningOn();
        ADD_FAILURE() << "SetRunningOn succeeded";
    } catch (const SettingsWriteError& e) {
        EXPECT_NE(e.description().find(value("running").string()), std::string::npos) << e.description();
    }
    EXPECT_EQ(view.status(), "Status: Checking...");
    EXPECT_TRUE(fs::is_directory(value("running") / "inside"));
    EXPECT_FALSE(key.IsRunning());
}

#ifndef _WIN32  // users, permission bits and FIFOs are POSIX
TEST_F(SettingsKeyTest, AReadOnlySettingsFolderRefusesEveryWrite) {
    // Both values are written while the folder is still writable; the write bit goes last.
    key.SetRunningOn();
    key.StoreLastDate();
    const std::string date = readBytes(value("lastdate"));
    test::giveToNobody(home.path());
    // Read and search permission remain, so reading still works and IsRunning can answer true
    // below.
    fs::permissions(home.settingsFolder(), fs::perms::owner_read | fs::perms::owner_exec);

    // Permission bits do not hold root back, so the refusals are checked as another user.
    EXPECT_TRUE(test::passesAsNobody([&] {
        view.setStatus("Status: Checking...");
        // Moves to the next day, so that a date written despite the refusal would differ from the
        // stored one.
        dates.day = test::FakeDates::plus(dates.day, 1);
        EXPECT_THROW(key.SetRunningOff(), SettingsWriteError);
        EXPECT_THROW(key.StoreLastDate(), SettingsWriteError);
        EXPECT_THROW(key.SetRunningOn(), SettingsWriteError);
        EXPECT_EQ(view.status(), "Status: Checking...");
        const Result refused = store.writeValue("running", std::string("no\0", 3));
        EXPECT_FALSE(refused.ok());
        EXPECT_NE(refused.reason().find(value("running").string()), std::string::npos) << refused.reason();
        EXPECT_TRUE(key.IsRunning());
    }));
    EXPECT_EQ(readBytes(value("running")), hexBytes("79 65 73 00"));
    EXPECT_EQ(readBytes(value("lastdate")), date);
    EXPECT_EQ(test::fileNames(home.settingsFolder()), (std::vector<std::string>{"lastdate", "running"}));
}

#endif  // _WIN32

TEST_F(SettingsKeyTest, TheStoreFailsWhenTheKeyOrTheValueCannotBeWritten) {
    writeBytes(home.path() / ".config" / "Quillon", "mine");
    const Result refused = store.writeValue("running", "yes");
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.reason().find(value("running").string()), std::string::npos) << refused.reason();
    EXPECT_EQ(readBytes(home.path() / ".config" / "Quillon"), "mine");

    // With the blocking file gone the settings folder can be created, which leaves only the value
    // itself to refuse.
    fs::remove(home.path() / ".config" / "Quillon");
    fs::create_directories(value("running"));  // the key opens, the value cannot be replaced
    const Result blocked = store.writeValue("running", "yes");
    EXPECT_FALSE(blocked.ok());
    EXPECT_NE(blocked.reason().find(value("running").string()), std::string::npos) << blocked.reason();
    // One blocked value does not stop its neighbour. The store writes the bytes as given, so the
    // final NUL in the key's files is not its doing.
    const Result written = store.writeValue("lastdate", "x");
    EXPECT_TRUE(written.ok());
    EXPECT_TRUE(written.reason().empty());
    EXPECT_EQ(readBytes(value("lastdate")), "x");
}

#ifndef _WIN32
// Run as an unprivileged user, to whom the value's protection applies: the
// write is refused, says which file, and the old value stays.
TEST_F(SettingsKeyTest, AProtectedValueIsNotReplaced) {
    test::giveFolderToNobody(home.path(), home.settingsFolder());
    writeBytes(value("running"), hexBytes("6E 6F 00"));
    // Only root can give a file away; any other user running the test already owns it.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(value("running").c_str(), test::kNobody, test::kNobody), 0);
    }
    fs::permissions(value("running"), fs::perms(0444));
    const test::ChildResult r = test::runInChild(
        [&] {
            const Result written = store.writeValue("running", hexBytes("79 65 73 00"));
            // The child answers with a single string, so success and failure are told apart by its
            // beginning.
            return std::string(written.ok() ? "ok" : "failed: " + written.reason());
        },
        true);
    EXPECT_EQ(r.answer.rfind("failed: ", 0), 0u) << r.answer;
    EXPECT_NE(r.answer.find(value("running").string()), std::string::npos) << r.answer;
    EXPECT_EQ(readBytes(value("running")), hexBytes("6E 6F 00"));
    EXPECT_FALSE(key.IsRunning());
}

// A value that is a FIFO or a device reads as missing at once: in a child,
// so that a blocking open fails the test at the timeout.
TEST_F(SettingsKeyTest, AValueThatIsNoRegularFileIsMissingAndNeverBlocks) {
    fs::create_directories(home.settingsFolder());
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo(value("running").c_str(), 0600), 0);
    // This device never reaches an end, so reading it to the end would not return.
    fs::create_symlink("/dev/zero", value("lastdate"));
    const test::ChildResult r = test::runInChild(
        [&] {
            // Each value is read through the store and again through the key, since both ways must
            // treat it as missing.
            std::string answer = store.readValue("running", 255) ? "running read; " : "running missing; ";
            answer += store.readValue("lastdate", 255) ? "lastdate read; " : "lastdate missing; ";
            answer += key.IsRunning() ? "running" : "not running";
            return answer + ", date \"" + key.ReadLastDate() + "\"";
        },
        false, std::chrono::seconds(10));
    ASSERT_FALSE(r.timedOut) << "a read blocked";
    EXPECT_EQ(r.answer, "running missing; lastdate missing; not running, date \"\"");
}

#endif  // _WIN32

}  // namespace
}  // namespace zelto
