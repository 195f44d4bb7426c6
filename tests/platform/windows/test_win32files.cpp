/*
 * Runs the file layer against the real Windows file system: record files, whole-file replacement,
 * bounded reads, names from the command line and the store lock. The fixture gives a test its own
 * folder; the tests put bytes there with the support helpers, call the code, then read bytes and
 * folder listings back, so a leftover temporary shows as well as wrong content. Expected failures
 * are caught and checked by code, path or text, with ADD_FAILURE behind the call in case nothing
 * is thrown. Escapes such as \xE9 are single code page bytes, which relies on main having set
 * narrow paths to the ANSI code page.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/commandline.h"
#include "platform/windows/lockfilestorelock.h"
#include "state/atomicfile.h"
#include "state/filereader.h"
#include "state/pathtext.h"
#include "state/recordfile.h"
#include "support/temphome.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using test::hexBytes;
using test::readBytes;
using test::writeBytes;

class Win32FilesTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so `dir` is already set.
    Win32FilesTest() { fs::create_directories(dir); }
    [[nodiscard]] std::vector<std::string> names() const { return test::fileNames(dir); }

    test::TempHome home;
    // A folder below the home, so that `names` lists only what the test and the code under test
    // put there. It is formed from `home`, which must stay declared above it.
    fs::path dir = home.path() / "files";
};

struct NameCase {
    // Also the suffix of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* file;  // code page bytes (Windows-1252)
    // Found by gtest through the argument's type; without it a failure would print the raw bytes
    // of the struct.
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class HostileName : public Win32FilesTest, public ::testing::WithParamInterface<NameCase> {};

// The name from the record's bytes reaches the disk through the ANSI calls
// and comes back as the same bytes; the record's bytes are written as they are.
TEST_P(HostileName, RecordFileRoundTripsNameAndContent) {
    const fs::path file = dir / std::string(GetParam().file);
    RecordFiles files;
    files.OpenRecordFile(file, OpenMode::Output, 1);
    // The text goes in bare: writing adds the quotes and the line end that the byte check below
    // expects, and `ReadText` takes them off again.
    files.WriteRecord(1, "C:\\Pictures\\caf\xE9 \x80 100%.jpg");
    files.CloseRecordFile(1);
    EXPECT_EQ(readBytes(file), "\"C:\\Pictures\\caf\xE9 \x80 100%.jpg\"\r\n");

    // The file is listed under the name the ANSI calls give it.
    WIN32_FIND_DATAA found{};
    // The A function is called directly, so the listing does not depend on the path code under
    // test. On Windows *.* also matches names without a dot.
    const HANDLE find = ::FindFirstFileA((dir.string() + "\\*.*").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::string> listed;
    // FindFirstFile has already filled in the first entry, so it is handled before the next one is
    // asked for.
    do {
        if (std::string(found.cFileName) != "." && std::string(found.cFileName) != "..")
            listed.push_back(found.cFileName);
    } while (::FindNextFileA(find, &found));
    ::FindClose(find);
    // Exactly one entry: the name came through byte for byte and no second file was made beside
    // it.
    EXPECT_EQ(listed, (std::vector<std::string>{GetParam().file}));

    files.OpenRecordFile(file, OpenMode::Input, 2);
    EXPECT_EQ(files.ReadText(2), "C:\\Pictures\\caf\xE9 \x80 100%.jpg");
    files.CloseRecordFile(2);
}

// A hex escape swallows every hex digit after it, so the next character in a name must not be one:
// \xC4rger works because r is none, while \xC4b would be read as a single, too large value.
INSTANTIATE_TEST_SUITE_P(Names, HostileName,
                         ::testing::Values(NameCase{"spaces_and_commas", "my list, old ; new.zel"},
                                           NameCase{"code_page_letters", "caf\xE9 \xC4rger \xDF.zel"},
                                           NameCase{"euro_and_dashes", "\x80 \x96 \x97 price.zel"},
                                           NameCase{"leading_dot_and_percent", ".%PATH% & !x! $y.zel"},
                                           NameCase{"long_name",
                                                    "a123456789b123456789c123456789d123456789e123456789"
                                                    "f123456789g123456789h123456789.zel"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The attribute protects the file as permission bits do elsewhere: the
// rename alone would have replaced it.
TEST_F(Win32FilesTest, AReadOnlyFileIsNeverReplaced) {
    const fs::path file = dir / "a.dat";
    writeBytes(file, "old");
    // Set through the system call, as this attribute is what the replacement has to look at by
    // itself.
    ASSERT_TRUE(::SetFileAttributesA(file.string().c_str(), FILE_ATTRIBUTE_READONLY));
    try {
        replaceFile(file, "new");
        ADD_FAILURE() << "replaced";
    } catch (const AtomicFileError& e) {
        // The error carries a portable code for callers, the path as a field and a text for the
        // user; each is checked, as each is used separately.
        EXPECT_EQ(e.code(), std::errc::permission_denied);
        EXPECT_EQ(e.path(), file);
        EXPECT_NE(e.description().find(file.string()), std::string::npos) << e.description();
        // In the system's own words, as every other program on it says it.
        char words[256] = {};
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED, 0,
                         words, sizeof words, nullptr);
        // The system ends its messages with a line break, which the description need not contain,
        // so the tail is trimmed before the search.
        std::string said(words);
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
        // An empty text is found in any string, and the search below would then pass without
        // proving anything.
        ASSERT_FALSE(said.empty());
        EXPECT_NE(e.description().find(said), std::string::npos) << e.description();
        // The C library's wording for the same code must not appear in place of the system's.
        EXPECT_EQ(e.description().find("Permission denied"), std::string::npos) << e.description();
    }
    EXPECT_EQ(readBytes(file), "old");
    // A refused replacement leaves no temporary behind either.
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
    ::SetFileAttributesA(file.string().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32FilesTest, ReplacingLeavesNoTemporaryAndKeepsOldContentUntilTheCommit) {
    const fs::path file = dir / "a.dat";
    writeBytes(file, "old");
    {
        // The temporary exists from construction on, while the target keeps its old bytes until
        // `commit`.
        AtomicFile replacement(file);
        EXPECT_EQ(readBytes(file), "old");
        EXPECT_EQ(names().size(), 2u);  // the target and the named temporary
        // Six bytes: three letters, a null, CR and LF. They must arrive unchanged, without a stop
        // at the null or a translation of the line end.
        replacement.commit(std::string("new\0\r\n", 6));
    }
    EXPECT_EQ(readBytes(file), std::string("new\0\r\n", 6));
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
    { AtomicFile abandoned(file); }
    // Destroyed without a commit, the object removes its temporary and leaves the target alone.
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
}

// A name the ANSI code page cannot spell would reach another file through a
// best-fit stand-in: it is refused instead.
TEST_F(Win32FilesTest, ANameOutsideTheCodePageIsRefused) {
    // Spelled wide, as the narrow code page has no bytes for these two letters.
    const fs::path file = dir / fs::path(L"\u4E2D\u6587.dat");
    try {
        replaceFile(file, "x");
        ADD_FAILURE() << "written";
    } catch (const AtomicFileError& e) {
        EXPECT_EQ(e.code(), std::errc::illegal_byte_sequence);
    }
    EXPECT_THROW((void)readRegularFile(file, 100), FileReadError);
    // Refused before anything is created, the temporary included.
    EXPECT_TRUE(names().empty());
}

struct NotRegularCase {
    const char* name;
    // The word "folder" stands for the fixture's own folder, whose path is not known yet when the
    // parameters are listed.
    std::string path;
    std::errc code;
    friend void PrintTo(const NotRegularCase& c, std::ostream* os) { *os << c.name; }
};

class NotRegular : public Win32FilesTest, public ::testing::WithParamInterface<NotRegularCase> {};

// Devices and pipes are refused at once, without a read that could wait.
TEST_P(NotRegular, IsRefusedAtOnce) {
    const NotRegularCase& c = GetParam();
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // A search allowed to match only at position 0, which makes it a test for the prefix.
    if (c.path.rfind("\\\\.\\pipe\\", 0) == 0) {
        // The pipe has to exist, or the failure would be a missing file. It is blocking and nobody
        // writes to it, so a read would wait without end.
        pipe =
            ::CreateNamedPipeA(c.path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 2, 64, 64, 0, nullptr);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    }
    const fs::path path = c.path == "folder" ? dir : fs::path(c.path);
    const auto start = std::chrono::steady_clock::now();
    try {
        (void)readRegularFile(path, 1000);
        ADD_FAILURE() << "read";
    } catch (const FileReadError& e) {
        EXPECT_EQ(e.code(), c.code) << e.description();
        EXPECT_NE(e.description().find(path.string()), std::string::npos) << e.description();
    }
    // A wide margin: it tells a refusal from a wait and does not measure speed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    if (pipe != INVALID_HANDLE_VALUE) ::CloseHandle(pipe);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotRegular,
                         ::testing::Values(NotRegularCase{"null_device", "NUL", std::errc::invalid_argument},
                                           NotRegularCase{"named_pipe", "\\\\.\\pipe\\zelto-test-pipe",
                                                          std::errc::invalid_argument},
                                           NotRegularCase{"folder", "folder", std::errc::is_a_directory}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32FilesTest, TheFailuresNameTheirKind) {
    writeBytes(dir / "a.dat", "old");
    // In order: the folder is missing, a plain file stands where the folder should be, and the
    // target itself is a folder.
    const struct {
        fs::path path;
        std::errc code;
    } cases[] = {{dir / "none" / "b.dat", std::errc::no_such_file_or_directory},
                 {dir / "a.dat" / "b.dat", std::errc::not_a_directory},
                 {dir, std::errc::is_a_directory}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        try {
            // The constructor already throws, so a caller learns of a bad target before it has any
            // content to commit.
            AtomicFile file(c.path);
            ADD_FAILURE() << "opened";
        } catch (const AtomicFileError& e) {
            EXPECT_EQ(e.code(), c.code) << e.description();
        }
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
}

// What a message box's A function shows: the name in the code page's bytes
// (0xE9 is é in 1252), never in UTF-8 (C3 A9), which it would show as "Ã©".
TEST_F(Win32FilesTest, FailuresNameTheFileInTheCodePage) {
    // Joined as byte strings, so the expected names hold the very bytes the messages must show.
    const std::string folder = pathText(dir);
    const std::string missing = folder + "\\caf\xE9.dat";
    // Its folder was never made, so the temporary cannot be created there.
    const std::string unmade = folder + "\\caf\xE9\\a.dat";
    std::vector<std::string> texts;
    try {
        RecordFiles files;
        files.OpenRecordFile(missing, OpenMode::Input, 1);
    } catch (const Error& e) {
        texts.emplace_back(e.what());
    }
    try {
        AtomicFile file(unmade);
    } catch (const AtomicFileError& e) {
        texts.push_back(e.description());
    }
    // Both calls must have thrown: with one text missing, the indexes below would pair a message
    // with the wrong name or run past the end.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find(missing), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find(unmade), std::string::npos) << texts[1];
}

TEST_F(Win32FilesTest, ACollectionNamedOnTheCommandLineKeepsItsCodePageName) {
    // Made under the same code page bytes that the command line then names.
    writeBytes(fs::path(pathText(dir) + "\\caf\xE9.zel"), "");
    std::ostringstream out, err;
    // The relative name is joined to the folder passed here, and the result keeps the single byte
    // for é.
    const CommandLine line = parseCommandLine({"caf\xE9.zel"}, pathText(dir), out, err);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(line.options.file, pathText(dir) + "\\caf\xE9.zel");
}

// A writer that died left its temporary file: once stale, the next write in
// the folder removes it; a fresh one (a writer at work) and look-alikes stay.
TEST_F(Win32FilesTest, StaleTemporariesGoWithTheNextWrite) {
    // Of the four only the first goes. The second is fresh, the third has an ending that is not
    // hex digits, and the fourth lacks the leading dot.
    for (const char* name : {".a.dat.zelto-1f", ".b.dat.zelto-2a", ".a.dat.zelto-XY", "a.dat.zelto-1f"})
        writeBytes(dir / name, "left");
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {".a.dat.zelto-1f", ".a.dat.zelto-XY", "a.dat.zelto-1f"})
        fs::last_write_time(dir / name, hourAgo);
    // Writing c.dat clears a temporary of a.dat, so the sweep covers the folder and not just the
    // file being replaced.
    replaceFile(dir / "c.dat", "c");
    EXPECT_EQ(names(), (std::vector<std::string>{".a.dat.zelto-XY", ".b.dat.zelto-2a", "a.dat.zelto-1f", "c.dat"}));
}

TEST_F(Win32FilesTest, ABatchNamesAFolderThatWentAway) {
    FolderSync batch;
    fs::create_directories(dir / "sub");
    AtomicFile file(dir / "sub" / "c.dat");
    // With a batch the new content is in place at once, and only the syncing of the folder waits
    // for `flush`.
    file.commit("c", &batch);
    EXPECT_EQ(readBytes(dir / "sub" / "c.dat"), "c");
    fs::remove_all(dir / "sub");
    try {
        batch.flush();
        ADD_FAILURE() << "no failure";
    } catch (const AtomicFileError& e) {
        // The error names the folder and not c.dat, since the folder is what the batch keeps.
        EXPECT_EQ(e.path(), dir / "sub");
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
}

TEST_F(Win32FilesTest, TheStoreLockIsHeldByOneAtATime) {
    LockFileStoreLock locks;
    // A wait of zero is a single try. The lock lasts as long as the returned value does.
    auto first = locks.acquire(dir, std::chrono::milliseconds(0));
    ASSERT_TRUE(first);
    const auto start = std::chrono::steady_clock::now();
    // Refused even through the same object, and only after the full wait, as the elapsed time
    // confirms.
    EXPECT_FALSE(locks.acquire(dir, std::chrono::milliseconds(200)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

    // Let go while another waits: the waiter gets it.
    std::thread release([&] {
        // Gives the main thread time to be waiting in `acquire` before the lock is let go.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first.reset();
    });
    // EXPECT and not ASSERT: leaving here would destroy a thread that was not joined, which ends
    // the whole process. The lock gained is dropped at the end of this statement.
    EXPECT_TRUE(locks.acquire(dir, std::chrono::seconds(5)));
    release.join();
    // A folder that is not there gives an empty result, the same as a lock held elsewhere, and no
    // exception.
    EXPECT_FALSE(locks.acquire(home.path() / "missing", std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace zelto
