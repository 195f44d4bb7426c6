/*
 * Checks that a file is replaced whole or not at all. An AtomicFile is opened on a target, commit
 * is given the new bytes, and until then the target reads as before; replaceFile does both steps
 * in one call, and a FolderSync collects folders to flush later. The fixture starts with a.dat
 * holding "old", and the tests compare the folder's list of names, where a leftover temporary file
 * shows up as an extra entry. Writes that are to be killed, limited or run as another user happen
 * in a child process, which reports back with a string.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "state/atomicfile.h"
#ifndef _WIN32
#include "support/childprocess.h"
#endif
#include "support/temphome.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::writeBytes;

// The constructor body runs after the member initializers, so dir is already set when a.dat is
// written. The folder itself comes into being with that first write.
class AtomicFileTest : public ::testing::Test {
protected:
    AtomicFileTest() { writeBytes(dir / "a.dat", "old"); }

    [[nodiscard]] std::vector<std::string> names() const { return test::fileNames(dir); }

    test::TempHome home;
    // Must stay below home: members are initialized in the order of declaration, and this one
    // reads home's path.
    fs::path dir = home.path() / "files";
};

TEST_F(AtomicFileTest, TheTargetKeepsItsContentUntilTheCommit) {
    AtomicFile file(dir / "a.dat");
    EXPECT_TRUE(file.replacesExisting());
    EXPECT_EQ(readBytes(dir / "a.dat"), "old");
    file.commit("new");
    EXPECT_EQ(readBytes(dir / "a.dat"), "new");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
}

struct TemporaryCase {
    const char* name;
    bool named;
    // With a.dat in the folder and replacements of a.dat and b.dat open, named temporaries give 1
    // + 2 = 3 names. Unnamed ones give 1, as b.dat itself does not appear before a commit.
    std::size_t visibleWhileOpen;  // names in the folder while two replacements are open
    friend void PrintTo(const TemporaryCase& c, std::ostream* os) { *os << c.name; }
};

class AtomicFileTemporary : public AtomicFileTest, public ::testing::WithParamInterface<TemporaryCase> {
protected:
    AtomicFileTemporary() { forceNamedTemporaries(GetParam().named); }
    // The switch is set through a free function and outlives the test object, so it is put back
    // here; otherwise later tests would run with named temporaries.
    ~AtomicFileTemporary() override { forceNamedTemporaries(false); }
    // The skip sits in SetUp because GTEST_SKIP returns from the function it is in, which a
    // constructor does not allow; skipping here also keeps the test body from running.
    void SetUp() override {
#ifdef _WIN32
        if (!GetParam().named) GTEST_SKIP() << "Windows has no unnamed temporary files";
#endif
    }
};

TEST_P(AtomicFileTemporary, AReplacementNotCommittedLeavesEverythingAsItWas) {
    {
        // Both stay open together, one for a file that exists and one for a new name. The block
        // ends without a commit, so the checks below it see what the destructors left.
        AtomicFile existing(dir / "a.dat");
        AtomicFile fresh(dir / "b.dat");
        EXPECT_FALSE(fresh.replacesExisting());
        EXPECT_EQ(names().size(), GetParam().visibleWhileOpen);
    }
    EXPECT_EQ(readBytes(dir / "a.dat"), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, AtomicFileTemporary,
                         ::testing::Values(TemporaryCase{"unnamed", false, 1u},
                                           TemporaryCase{"named_beside_the_target", true, 3u}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtomicFileTest, ASymlinkIsFollowedAndStays) {
#ifdef _WIN32
    GTEST_SKIP() << "mingw-w64's std::filesystem makes no symlinks";
#endif
    // The link's text is relative and resolves against the link's own folder, so it leads to dir /
    // "a.dat" whatever the working directory is.
    fs::create_symlink("a.dat", dir / "link");
    AtomicFile file(dir / "link");
    EXPECT_EQ(file.target(), fs::canonical(dir / "a.dat"));
    file.commit("new");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(readBytes(dir / "a.dat"), "new");
}

#ifndef _WIN32
// A link to something that is no file (a FIFO here; as root, a device) is
// refused, naming the link, and what it points at stays as it was.
TEST_F(AtomicFileTest, ALinkToSomethingThatIsNoFileIsRefused) {
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("pipe", dir / "link");
    try {
        replaceFile(dir / "link", "yes");
        FAIL() << "written through a link to a FIFO";
    } catch (const AtomicFileError& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "link").string()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("not a file"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat", "link", "pipe"}));
}
#endif

TEST_F(AtomicFileTest, ReplaceFileWritesTheWholeContentAtOnce) {
    // The length is given because a string made from the bare literal would end at the NUL: three
    // bytes go in and three must come back.
    replaceFile(dir / "a.dat", std::string("x\0y", 3));
    replaceFile(dir / "new.dat", "");
    EXPECT_EQ(readBytes(dir / "a.dat"), std::string("x\0y", 3));
    EXPECT_EQ(readBytes(dir / "new.dat"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat", "new.dat"}));
}

struct FailureCase {
    const char* name;
    const char* path;  // under the test's folder, which holds the file a.dat
    std::errc code;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class AtomicFileFailure : public AtomicFileTest, public ::testing::WithParamInterface<FailureCase> {};

// The constructor alone has to fail, before there is anything to commit. For "none/b.dat" the
// parent is missing, and for "a.dat/b.dat" the parent is a regular file, so the two give different
// error codes.
TEST_P(AtomicFileFailure, NamesTheFileAndCreatesNothing) {
    const FailureCase& c = GetParam();
    fs::create_directories(dir / "folder");
    const fs::path path = dir / c.path;
    try {
        AtomicFile file(path);
        ADD_FAILURE() << "no failure";
    } catch (const AtomicFileError& e) {
        EXPECT_EQ(e.path(), path);
        EXPECT_EQ(e.code(), c.code) << e.code().message();
        EXPECT_NE(e.description().find(path.string()), std::string::npos) << e.description();
        EXPECT_NE(e.description().find(e.reason()), std::string::npos) << e.description();
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat", "folder"}));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_EQ(readBytes(dir / "a.dat"), "old");
}

INSTANTIATE_TEST_SUITE_P(Paths, AtomicFileFailure,
                         ::testing::Values(FailureCase{"target_is_a_folder", "folder", std::errc::is_a_directory},
                                           FailureCase{"folder_missing", "none/b.dat",
                                                       std::errc::no_such_file_or_directory},
                                           FailureCase{"folder_is_a_file", "a.dat/b.dat", std::errc::not_a_directory}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtomicFileTest, ACommitThatCannotRenameFailsNamingTheTargetAndCleansUp) {
    AtomicFile file(dir / "a.dat");
    // Another program puts a folder in the file's place before the commit.
    fs::remove(dir / "a.dat");
    // A folder with something in it cannot be replaced by renaming a file onto it, so the commit
    // fails at its last step, after the new content was accepted.
    writeBytes(dir / "a.dat" / "keep", "k");
    try {
        file.commit("new");
        ADD_FAILURE() << "no failure";
    } catch (const AtomicFileError& e) {
        EXPECT_EQ(e.path(), dir / "a.dat");
        EXPECT_NE(e.description().find((dir / "a.dat").string()), std::string::npos) << e.description();
    }
    EXPECT_EQ(readBytes(dir / "a.dat" / "keep"), "k");
    // The AtomicFile is still alive here, so the temporary file must have been removed by the
    // failing commit itself and not by the destructor.
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
}

#ifndef _WIN32  // users, permission bits, resource limits and signals are POSIX
struct ProtectionCase {
    const char* name;
    bool nobodysFile;  // else root's, in a folder of nobody's
    fs::perms perms;
    bool replaced;
    friend void PrintTo(const ProtectionCase& c, std::ostream* os) { *os << c.name; }
};

class AtomicFileProtection : public AtomicFileTest, public ::testing::WithParamInterface<ProtectionCase> {};

// Run as an unprivileged user: the rename needs only the folder's permission,
// so it alone would replace any file there.
TEST_P(AtomicFileProtection, AFileTheUserMayNotWriteIsNeverReplaced) {
    const ProtectionCase& c = GetParam();
    // Without root the test's own user already owns a.dat, so the rows on the user's own file
    // still work; only the row that needs a second owner is skipped.
    if (::geteuid() != 0 && !c.nobodysFile) GTEST_SKIP() << "making another user's file needs root";
    test::giveFolderToNobody(home.path(), dir);
    const fs::path target = dir / "a.dat";
    if (::geteuid() == 0 && c.nobodysFile) {
        ASSERT_EQ(::chown(target.c_str(), test::kNobody, test::kNobody), 0);
    }
    fs::permissions(target, c.perms);

    const test::ChildResult r = test::runInChild(
        [&] {
            // An exception cannot cross from the child to the test, so the outcome is turned into
            // text: the prefix tells whether the code was permission_denied.
            try {
                replaceFile(target, "new");
                return std::string("replaced");
            } catch (const AtomicFileError& e) {
                return (e.code() == std::errc::permission_denied ? "refused: " : "other failure: ") + e.description();
            }
        },
        true);
    ASSERT_TRUE(r.exited) << r.answer;
    if (c.replaced) {
        EXPECT_EQ(r.answer, "replaced");
        EXPECT_EQ(readBytes(target), "new");
    } else {
        EXPECT_EQ(r.answer, "refused: Cannot write " + target.string() + " (Permission denied)");
        EXPECT_EQ(readBytes(target), "old");
        EXPECT_EQ(fs::status(target).permissions(), c.perms);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
}

// In the second row the file is root's with mode 0644, so the child may only read it, yet it could
// rename over it in a folder it owns. In the first row the child owns the file but has no write
// bit.
INSTANTIATE_TEST_SUITE_P(Owners, AtomicFileProtection,
                         ::testing::Values(ProtectionCase{"read_only_file", true, fs::perms(0444), false},
                                           ProtectionCase{"file_of_another_user", false, fs::perms(0644), false},
                                           ProtectionCase{"writable_file", true, fs::perms(0644), true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A write past the file-size limit fails as a write instead of ending the
// program, and neither the old content nor a temporary file suffers.
TEST_P(AtomicFileTemporary, AWritePastTheFileSizeLimitFailsAndKeepsTheOldContent) {
    const test::ChildResult r = test::runInChild([&] {
        // Comes before the write, since the default action of SIGXFSZ ends the process. The limit
        // is set in the child because a lowered hard limit cannot be raised again without
        // privileges; 10000 bytes against 4096 is sure to cross it.
        ignoreFileSizeSignal();
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
        try {
            replaceFile(dir / "a.dat", std::string(10000, 'x'));
            return std::string("written");
        } catch (const AtomicFileError& e) {
            return e.code() == std::errc::file_too_large ? std::string("too large") : e.description();
        }
    });
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.answer, "too large");
    EXPECT_EQ(readBytes(dir / "a.dat"), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
}

// A writer killed before its commit: an unnamed temporary file goes with it;
// a named one stays until it is stale.
TEST_P(AtomicFileTemporary, AKilledWriterLeavesNothingOrAStaleFileThatTheNextWriteRemoves) {
    const test::ChildResult r = test::runInChild([&] {
        AtomicFile file(dir / "a.dat");
        ::kill(::getpid(), SIGKILL);
        return std::string("alive");
    });
    ASSERT_EQ(r.signal, SIGKILL) << r.answer;
    EXPECT_EQ(readBytes(dir / "a.dat"), "old");
    std::vector<std::string> left = names();
    ASSERT_EQ(left.size(), GetParam().named ? 2u : 1u);
    if (!GetParam().named) return;

    // The names come sorted and '.' sorts before 'a', so the leftover is the first of the two.
    const fs::path leftover = dir / left[0];
    EXPECT_EQ(left[0].rfind(".a.dat.zelto-", 0), 0u) << left[0];
    // Names like ours but not ours, a folder, and a fresh file of another writer stay.
    const std::vector<std::string> kept = {".a.dat.zelto-",  ".a.dat.zelto-12G",    ".zelto-12",
                                           "a.dat.zelto-12", ".a.dat.zelto-12.bak", ".d.zelto-12"};
    for (const std::string& name : kept) {
        if (name == ".d.zelto-12")
            fs::create_directory(dir / name);
        else
            writeBytes(dir / name, "k");
    }
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // The lookalikes are made as old as the real leftover, so only their names or kind can keep
    // them. The .b.dat file below is the reverse: its name fits, and only its age keeps it.
    for (const std::string& name : kept) fs::last_write_time(dir / name, hourAgo);
    writeBytes(dir / ".b.dat.zelto-abc", "fresh");
    fs::last_write_time(leftover, hourAgo);

    // The write goes to c.dat while the leftover belongs to a.dat, so the clean-up must cover the
    // folder and not just the target's own temporaries.
    replaceFile(dir / "c.dat", "c");
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {".b.dat.zelto-abc", "a.dat", "c.dat"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
}

// The temporary file is never readable by more users than the target.
TEST_P(AtomicFileTemporary, TheNewContentHasTheTargetsPermissionsFromTheStart) {
    // Each pair sets the target's mode against a umask that would mislead a plain create. Under
    // 077 a file asked for with 0640 comes out as 0600, so the group bit has to be set explicitly;
    // under 0 nothing is masked and extra bits would show.
    for (const auto& [perms, mask] : {std::pair{0600u, 022u}, std::pair{0640u, 077u}, std::pair{0604u, 0u}}) {
        SCOPED_TRACE(std::to_string(perms));
        fs::permissions(dir / "a.dat", fs::perms(perms));
        // The umask belongs to the whole process, so it is changed only while the AtomicFile is
        // constructed.
        const mode_t old = ::umask(mask);
        AtomicFile file(dir / "a.dat");
        ::umask(old);
        for (const std::string& name : names()) {
            const auto p = static_cast<unsigned>(fs::status(dir / name).permissions());
            // Keeps the bits the target does not grant: 0644 against 0600 leaves 044 and fails.
            // Fewer bits than the target's are accepted until the commit, which must give the
            // exact mode.
            EXPECT_EQ(p & ~perms, 0u) << name << " has " << std::oct << p;
        }
        file.commit("new " + std::to_string(perms));
        EXPECT_EQ(fs::status(dir / "a.dat").permissions(), fs::perms(perms));
    }
}

#endif  // _WIN32

// With a batch the files are in place at once and reach the disk at the
// batch's flush, which names a folder it could not flush.
TEST_F(AtomicFileTest, ABatchFlushesItsFoldersOnceAndNamesOneItCannot) {
    FolderSync batch;
    for (const char* name : {"a.dat", "b.dat", "sub/c.dat"}) {
        fs::create_directories((dir / name).parent_path());
        AtomicFile file(dir / name);
        file.commit(name, &batch);
        EXPECT_EQ(readBytes(dir / name), name);
    }
    EXPECT_NO_THROW(batch.flush());
    EXPECT_NO_THROW(batch.flush());  // nothing left to flush

    // The flushes above left the batch empty, so sub has to be entered again by a new commit.
    // Removing it before the flush then makes that one folder fail, while the entry for it still
    // names the path.
    AtomicFile file(dir / "sub/c.dat");
    file.commit("again", &batch);
    fs::remove_all(dir / "sub");
    try {
        batch.flush();
        ADD_FAILURE() << "no failure";
    } catch (const AtomicFileError& e) {
        EXPECT_EQ(e.path(), dir / "sub");
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat", "b.dat"}));
}

}  // namespace
}  // namespace zelto
