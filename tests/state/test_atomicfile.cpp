/*
 * Exercises replacing a file as one step: the old content stays in place until a commit, and a
 * replacement that is dropped or fails leaves nothing behind. The fixture starts each test with
 * a.dat holding "old" in its own folder. A test then opens a replacement, commits it or lets it
 * go, and checks both the bytes and the list of names, since a leftover temporary file would show
 * only in the list.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "state/atomicfile.h"
#include "support/temphome.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::writeBytes;

class AtomicFileTest : public ::testing::Test {
protected:
    // Nothing here creates the folder first, so this relies on writeBytes to make missing parent
    // folders.
    AtomicFileTest() { writeBytes(dir / "a.dat", "old"); }

    [[nodiscard]] std::vector<std::string> names() const { return test::fileNames(dir); }

    // Must stay declared before dir, whose initialiser reads its path.
    test::TempHome home;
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
    // With a.dat present, unnamed temporaries leave 1 name; named ones add one for each open
    // replacement, so 1 + 2 = 3.
    std::size_t visibleWhileOpen;  // names in the folder while two replacements are open
    friend void PrintTo(const TemporaryCase& c, std::ostream* os) { *os << c.name; }
};

class AtomicFileTemporary : public AtomicFileTest, public ::testing::WithParamInterface<TemporaryCase> {
protected:
    AtomicFileTemporary() { forceNamedTemporaries(GetParam().named); }
    // The switch is a free function's setting that outlives the test, so it is put back for the
    // tests that follow.
    ~AtomicFileTemporary() override { forceNamedTemporaries(false); }
};

TEST_P(AtomicFileTemporary, AReplacementNotCommittedLeavesEverythingAsItWas) {
    {
        // The inner block ends both lifetimes without a commit, so the checks after it see what
        // the destructors left.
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
    // The link text is relative and resolves against the link's own folder, not the working
    // directory.
    fs::create_symlink("a.dat", dir / "link");
    AtomicFile file(dir / "link");
    EXPECT_EQ(file.target(), fs::canonical(dir / "a.dat"));
    file.commit("new");
    // Renaming over the link's own name would have turned it into a regular file and left a.dat
    // old.
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(readBytes(dir / "a.dat"), "new");
}

TEST_F(AtomicFileTest, ReplaceFileWritesTheWholeContentAtOnce) {
    // The explicit length 3 keeps the zero byte; a plain literal would stop at "x".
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

TEST_P(AtomicFileFailure, NamesTheFileAndCreatesNothing) {
    const FailureCase& c = GetParam();
    // Made for all cases, though only the first targets it, so that one expected listing fits them
    // all.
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

INSTANTIATE_TEST_SUITE_P(
    Paths, AtomicFileFailure,
    ::testing::Values(FailureCase{"target_is_a_folder", "folder", std::errc::is_a_directory},
                      FailureCase{"folder_missing", "none/b.dat", std::errc::no_such_file_or_directory},
                      FailureCase{"folder_is_a_file", "a.dat/b.dat", std::errc::not_a_directory}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtomicFileTest, ACommitThatCannotRenameFailsNamingTheTargetAndCleansUp) {
    AtomicFile file(dir / "a.dat");
    // Another program puts a folder in the file's place before the commit.
    fs::remove(dir / "a.dat");
    // A folder that is not empty cannot be replaced by renaming a file onto it, which forces the
    // commit to fail.
    writeBytes(dir / "a.dat" / "keep", "k");
    try {
        file.commit("new");
        ADD_FAILURE() << "no failure";
    } catch (const AtomicFileError& e) {
        EXPECT_EQ(e.path(), dir / "a.dat");
        EXPECT_NE(e.description().find((dir / "a.dat").string()), std::string::npos) << e.description();
    }
    EXPECT_EQ(readBytes(dir / "a.dat" / "keep"), "k");
    // The replacement is still in scope here, so the failed commit itself must have removed its
    // temporary file.
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
}

}  // namespace
}  // namespace zelto
