/*
 * Drives RecordFiles, which keeps open files under numbers from 1 to 255, through opening,
 * reading, writing, closing and abandoning. What is written reaches the target only at the close,
 * so a test closes first and then looks at the bytes on disk. Failures arrive as RecordFileError
 * with a kind, and the tests check that a failure leaves the number and the folder in a known
 * state. OpenRecord ties a number to a scope: close commits, and leaving the scope without it
 * gives the file up. Hangs, memory limits and other users are tried in a child process, which
 * answers with text.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <variant>

#include "state/openrecord.h"
#include "state/recordfile.h"
#ifndef _WIN32
#include "support/childprocess.h"
#endif
#include "support/temphome.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using test::hexBytes;
using test::readBytes;
using test::writeBytes;

class RecordFileTest : public ::testing::Test {
protected:
    RecordFileTest() { fs::create_directories(dir); }

    [[nodiscard]] std::vector<std::string> names() const { return test::fileNames(dir); }

    // Returns the kind so that callers can compare it in one expression. If nothing is thrown the
    // test is marked as failed and Other is returned only because a value is needed; an exception
    // of another type passes through and fails the test too.
    FileErrorKind failureOf(const std::function<void()>& op) {
        try {
            op();
        } catch (const RecordFileError& e) {
            EXPECT_FALSE(e.description().empty());
            return e.kind();
        }
        ADD_FAILURE() << "no failure";
        return FileErrorKind::Other;
    }

    test::TempHome home;
    fs::path dir = home.path() / "files";
    // Declared after home and so destroyed before it: files that a test leaves open are let go
    // while their folder still exists.
    RecordFiles files;
};

struct WriteCase {
    const char* name;
    std::variant<std::string, std::int64_t> value;
    // Hex text, compared with the whole file, so a missing line end or an extra byte fails the
    // row.
    const char* bytes;
};

class RecordWrite : public RecordFileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(RecordWrite, WritesTheRecordBytesAndReadsThemBack) {
    const WriteCase& c = GetParam();
    const fs::path file = dir / "r.dat";
    files.OpenRecordFile(file, OpenMode::Output, 1);
    if (const auto* text = std::get_if<std::string>(&c.value))
        files.WriteRecord(1, *text);
    else
        files.WriteInteger(1, std::get<std::int64_t>(c.value));
    // The close has to come before the bytes are read, as the target does not hold them earlier.
    // It also frees number 1 for the second open.
    files.CloseRecordFile(1);
    EXPECT_EQ(readBytes(file), hexBytes(c.bytes));

    files.OpenRecordFile(file, OpenMode::Input, 1);
    if (const auto* text = std::get_if<std::string>(&c.value))
        EXPECT_EQ(files.ReadText(1), *text);
    else
        EXPECT_EQ(files.ReadInt32(1), std::get<std::int64_t>(c.value));
    EXPECT_TRUE(files.AtEndOfFile(1));
    files.CloseRecordFile(1);
}

// Integers are read back with ReadInt32, so a row's number must fit 32 bits; int32_max is the
// largest that does.
INSTANTIATE_TEST_SUITE_P(
    Values, RecordWrite,
    ::testing::Values(WriteCase{"windows_path", std::string("C:\\pics\\a.bmp"),
                                "22 43 3A 5C 70 69 63 73 5C 61 2E 62 6D 70 22 0D 0A"},
                      WriteCase{"posix_path", std::string("/p/a.jpg"), "22 2F 70 2F 61 2E 6A 70 67 22 0D 0A"},
                      WriteCase{"empty_text", std::string(""), "22 22 0D 0A"},
                      WriteCase{"text_with_comma_and_blanks", std::string(" a, b "), "22 20 61 2C 20 62 20 22 0D 0A"},
                      WriteCase{"utf8_text", std::string("\xC3\xA9t\xC3\xA9"), "22 C3 A9 74 C3 A9 22 0D 0A"},
                      WriteCase{"three", std::int64_t{3}, "33 0D 0A"}, WriteCase{"zero", std::int64_t{0}, "30 0D 0A"},
                      WriteCase{"minus_twelve", std::int64_t{-12}, "2D 31 32 0D 0A"},
                      WriteCase{"int16_min", std::int64_t{-32768}, "2D 33 32 37 36 38 0D 0A"},
                      WriteCase{"int32_max", std::int64_t{2147483647}, "32 31 34 37 34 38 33 36 34 37 0D 0A"}),
    [](const auto& info) { return std::string(info.param.name); });

// One step of reading: a value of a kind, or the answer of AtEndOfFile.
struct Step {
    enum Kind { Text, Int16, Int32, AtEnd } kind;
    // Numbers are compared as text too, so one loop can check the four kinds of step.
    std::string expect;  // the value, the number as text, or "true"/"false"
    // When set, the step must throw this kind, and expect is not looked at.
    std::optional<FileErrorKind> fails = std::nullopt;
};

struct ReadCase {
    const char* name;
    std::string bytes;
    std::vector<Step> steps;
};

class RecordRead : public RecordFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RecordRead, ReadsTheValues) {
    const ReadCase& c = GetParam();
    writeBytes(dir / "r.dat", c.bytes);
    files.OpenRecordFile(dir / "r.dat", OpenMode::Input, 7);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        try {
            std::string got;
            // The kind of read comes from the row and not from the data: the same field may be
            // asked for as text or as a number, and a quoted "0" reads as the integer 0.
            switch (s.kind) {
                case Step::Text: got = files.ReadText(7); break;
                case Step::Int16: got = std::to_string(files.ReadInt16(7)); break;
                case Step::Int32: got = std::to_string(files.ReadInt32(7)); break;
                case Step::AtEnd: got = files.AtEndOfFile(7) ? "true" : "false"; break;
            }
            // Reached only when the read did not throw, so a step that should have failed is
            // reported here together with what it got.
            EXPECT_FALSE(s.fails) << "read " << got;
            EXPECT_EQ(got, s.expect);
        } catch (const RecordFileError& e) {
            // Fatal, since the next line dereferences the expected kind.
            ASSERT_TRUE(s.fails) << e.what();
            EXPECT_EQ(e.kind(), *s.fails) << e.what();
        }
    }
    // A failed read leaves the file open on its number.
    EXPECT_TRUE(files.IsOpen(7));
}

using S = Step;
// Asking for the end takes nothing: in the first row AtEnd says false and the text after it is
// still "a". A field that overflows is used up all the same: after 32768 is refused as Int16 the
// file is at its end. Asked for as Int32, the same bytes give 32768.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordRead,
    ::testing::Values(
        ReadCase{"two_records_then_end",
                 "\"a\"\r\n12\r\n",
                 {{S::AtEnd, "false"},
                  {S::Text, "a"},
                  {S::Int16, "12"},
                  {S::AtEnd, "true"},
                  {S::Text, "", FileErrorKind::InputPastEndOfFile}}},
        ReadCase{"empty_file", "", {{S::AtEnd, "true"}, {S::Int16, "", FileErrorKind::InputPastEndOfFile}}},
        ReadCase{"comma_inside_quotes", "\"a, b\"\r\n", {{S::Text, "a, b"}, {S::AtEnd, "true"}}},
        ReadCase{"bytes_after_closing_quote_dropped", "\"ab\"cd\r\n\"x\"\r\n", {{S::Text, "ab"}, {S::Text, "x"}}},
        ReadCase{"blanks_before_field_skipped", "   \"a\"\r\n  7\r\n", {{S::Text, "a"}, {S::Int32, "7"}}},
        ReadCase{"blanks_inside_quotes_kept", "\" a \"\r\n", {{S::Text, " a "}}},
        ReadCase{"unquoted_fields_end_at_comma",
                 "1,-2\r\nx y\r\n",
                 {{S::Int16, "1"}, {S::Int16, "-2"}, {S::Text, "x y"}, {S::AtEnd, "true"}}},
        ReadCase{"unquoted_text_keeps_trailing_blanks",
                 "/p/a.jpg \t\r\n7 \r\n",
                 {{S::Text, "/p/a.jpg \t"}, {S::Int16, "7"}, {S::AtEnd, "true"}}},
        ReadCase{"empty_text", "\"\"\r\n", {{S::Text, ""}, {S::AtEnd, "true"}}},
        ReadCase{"lf_only_lines", "\"a\"\n5\n", {{S::Text, "a"}, {S::Int16, "5"}, {S::AtEnd, "true"}}},
        ReadCase{"no_last_line_end", "\"a\"\r\n5", {{S::Text, "a"}, {S::Int32, "5"}, {S::AtEnd, "true"}}},
        ReadCase{"quoted_zero_as_integer", "\"0\"\r\n\"0\"\r\n", {{S::Int16, "0"}, {S::Int32, "0"}}},
        ReadCase{"not_a_number_is_zero", "abc\r\n\"\"\r\n", {{S::Int16, "0"}, {S::Int32, "0"}}},
        ReadCase{"int16_limits", "32767\r\n-32768\r\n", {{S::Int16, "32767"}, {S::Int16, "-32768"}}},
        ReadCase{"int16_above_range", "32768\r\n", {{S::Int16, "", FileErrorKind::Overflow}, {S::AtEnd, "true"}}},
        ReadCase{"int16_below_range", "-32769\r\n", {{S::Int16, "", FileErrorKind::Overflow}}},
        ReadCase{"int32_takes_what_int16_refuses", "32768\r\n", {{S::Int32, "32768"}}},
        ReadCase{"int32_limits",
                 "2147483647\r\n-2147483648\r\n",
                 {{S::Int32, "2147483647"}, {S::Int32, "-2147483648"}}},
        ReadCase{"int32_above_range", "2147483648\r\n", {{S::Int32, "", FileErrorKind::Overflow}}},
        ReadCase{"huge_number", "99999999999999999999999\r\n", {{S::Int32, "", FileErrorKind::Overflow}}},
        ReadCase{"utf8_passes_through", "\"\xC3\xA9\"\r\n", {{S::Text, "\xC3\xA9"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordFileTest, OpenFailuresNameTheirKindAndLeaveTheNumberFree) {
    writeBytes(dir / "plain", "x");
    struct Row {
        const char* name;
        fs::path path;
        OpenMode mode;
        FileErrorKind kind;
    };
    // FileNotFound is for a missing name in a folder that exists. If the parent is missing, or is
    // itself a regular file as with plain/a.dat, the kind is PathNotFound, whatever the mode. A
    // folder as the target gives Other.
    const Row rows[] = {
        {"input_missing_file", dir / "none.dat", OpenMode::Input, FileErrorKind::FileNotFound},
        {"input_missing_folder", dir / "no" / "a.dat", OpenMode::Input, FileErrorKind::PathNotFound},
        {"output_missing_folder", dir / "no" / "a.dat", OpenMode::Output, FileErrorKind::PathNotFound},
        {"append_missing_folder", dir / "no" / "a.dat", OpenMode::Append, FileErrorKind::PathNotFound},
        {"input_folder_is_a_file", dir / "plain" / "a.dat", OpenMode::Input, FileErrorKind::PathNotFound},
        {"output_folder_is_a_file", dir / "plain" / "a.dat", OpenMode::Output, FileErrorKind::PathNotFound},
        {"output_target_is_a_folder", dir, OpenMode::Output, FileErrorKind::Other},
        {"input_target_is_a_folder", dir, OpenMode::Input, FileErrorKind::Other},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(failureOf([&] { files.OpenRecordFile(r.path, r.mode, 9); }), r.kind);
        // A number kept by a failed open would make the next row fail with FileAlreadyOpen, as the
        // rows share number 9.
        EXPECT_FALSE(files.IsOpen(9));
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"plain"}));
    EXPECT_EQ(readBytes(dir / "plain"), "x");
}

TEST_F(RecordFileTest, SecondOpenOnANumberFailsAndKeepsTheFirstFile) {
    writeBytes(dir / "a.dat", "\"first\"\r\n");
    files.OpenRecordFile(dir / "a.dat", OpenMode::Input, 44);
    EXPECT_EQ(failureOf([&] { files.OpenRecordFile(dir / "b.dat", OpenMode::Output, 44); }),
              FileErrorKind::FileAlreadyOpen);
    // Reading on through the number proves that it still belongs to the first file and that its
    // position was not lost.
    EXPECT_EQ(files.ReadText(44), "first");
    EXPECT_FALSE(fs::exists(dir / "b.dat"));
}

TEST_F(RecordFileTest, FreeFileNumberIsTheLowestFreeAndFailsWhenAllAreTaken) {
    EXPECT_EQ(files.FreeFileNumber(), 1);
    // Fills the whole range of numbers, so the next request has none to give. The files are open
    // for output, so at the end each must have been committed, empty, under its own name.
    for (int n = 1; n <= 255; ++n) files.OpenRecordFile(dir / (std::to_string(n) + ".dat"), OpenMode::Output, n);
    EXPECT_EQ(failureOf([&] { (void)files.FreeFileNumber(); }), FileErrorKind::TooManyFiles);
    // A gap in the middle shows that the search starts from the lowest number and does not
    // continue from the last one handed out.
    files.CloseRecordFile(37);
    EXPECT_EQ(files.FreeFileNumber(), 37);
    EXPECT_EQ(files.FreeFileNumber(), 37);  // asking does not take it
    files.CloseAllRecordFiles();
    EXPECT_EQ(files.OpenCount(), 0);
    EXPECT_EQ(names().size(), 255u);  // every file closed, no temporary one left
    EXPECT_EQ(readBytes(dir / "255.dat"), "");
}

TEST_F(RecordFileTest, ClosingANumberNotInUseIsNoFailure) {
    EXPECT_NO_THROW(files.CloseRecordFile(12));
    EXPECT_NO_THROW(files.CloseRecordFile(0));
    // Closing forgives a number that was never opened, but opening does not: 256 is one past the
    // highest number and is refused.
    EXPECT_EQ(failureOf([&] { files.OpenRecordFile(dir / "a", OpenMode::Output, 256); }), FileErrorKind::BadFileNumber);
}

TEST_F(RecordFileTest, OutputEmptiesAnExistingFileEvenWithNothingWritten) {
    writeBytes(dir / "a.dat", "\"old\"\r\n");
    files.OpenRecordFile(dir / "a.dat", OpenMode::Output, 1);
    // The commit depends on the open mode and not on whether a record was written, so the close
    // puts an empty file in place of the old one.
    files.CloseRecordFile(1);
    EXPECT_EQ(readBytes(dir / "a.dat"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
}

TEST_F(RecordFileTest, AppendWritesAfterTheContentAndCreatesAMissingFile) {
    writeBytes(dir / "a.dat", "1\r\n");
    files.OpenRecordFile(dir / "a.dat", OpenMode::Append, 1);
    files.WriteInteger(1, 2);
    // The second file is opened while the first is still open, so each number must keep its own
    // content until both are closed together.
    files.OpenRecordFile(dir / "new.dat", OpenMode::Append, 2);
    files.WriteRecord(2, "n");
    files.CloseAllRecordFiles();
    EXPECT_EQ(readBytes(dir / "a.dat"), hexBytes("31 0D 0A 32 0D 0A"));
    EXPECT_EQ(readBytes(dir / "new.dat"), hexBytes("22 6E 22 0D 0A"));
}

// Until the close the file on disk is the old one, so a program that dies
// while writing leaves the old content whole.
TEST_F(RecordFileTest, OldContentStaysWholeUntilTheClose) {
    writeBytes(dir / "a.dat", "\"old\"\r\n");
    files.OpenRecordFile(dir / "a.dat", OpenMode::Output, 1);
    files.WriteRecord(1, "new");
    // The new record is already written at this point, but the target must not show any of it yet.
    EXPECT_EQ(readBytes(dir / "a.dat"), "\"old\"\r\n");
    files.CloseRecordFile(1);
    EXPECT_EQ(readBytes(dir / "a.dat"), "\"new\"\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
}

TEST_F(RecordFileTest, RewritingTheSameBytesLeavesTheFileInPlace) {
    // A hard link tells whether the name still refers to the same file.
    struct Case {
        std::string written;
        bool samePlace;
    };
    // "new" is as long as "old" and differs only in its bytes, so comparing sizes would not be
    // enough. "older" begins with the same letters but is longer. Only identical bytes leave the
    // file untouched.
    for (const Case& c : {Case{"old", true}, Case{"new", false}, Case{"older", false}}) {
        writeBytes(dir / "a.dat", "\"old\"\r\n");
        // On the first pass there is no link yet, which fs::remove takes as nothing to do. On
        // later passes the old link has to go, because create_hard_link fails on a name that
        // exists.
        fs::remove(dir / "link");
        fs::create_hard_link(dir / "a.dat", dir / "link");
        files.OpenRecordFile(dir / "a.dat", OpenMode::Output, 1);
        files.WriteRecord(1, c.written);
        files.CloseRecordFile(1);
        EXPECT_EQ(readBytes(dir / "a.dat"), "\"" + c.written + "\"\r\n");
        // A replacement renames a new file over a.dat, which leaves the link on the old one, so
        // the two names no longer refer to the same file.
        EXPECT_EQ(fs::equivalent(dir / "a.dat", dir / "link"), c.samePlace) << c.written;
        EXPECT_EQ(names(), (std::vector<std::string>{"a.dat", "link"})) << c.written;
    }
}

TEST_F(RecordFileTest, ACloseThatCannotReplaceFailsLeavesTheOldAndNoTemporaryFile) {
    writeBytes(dir / "a.dat", "\"old\"\r\n");
    files.OpenRecordFile(dir / "a.dat", OpenMode::Output, 1);
    files.WriteRecord(1, "new");
    // Another program puts a folder in the file's place before the close.
    fs::remove(dir / "a.dat");
    // The folder is not empty, so a file cannot be renamed onto it and the close must fail,
    // although the open and the write went well.
    writeBytes(dir / "a.dat" / "keep", "k");
    EXPECT_EQ(failureOf([&] { files.CloseRecordFile(1); }), FileErrorKind::Other);
    // The number is free even though the close failed, so the unwritten content cannot be tried
    // again through it.
    EXPECT_FALSE(files.IsOpen(1));
    EXPECT_EQ(readBytes(dir / "a.dat" / "keep"), "k");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
}

TEST_F(RecordFileTest, ReplacingKeepsTheFilesPermissionsAndSymlinks) {
#ifdef _WIN32
    GTEST_SKIP() << "mingw-w64's std::filesystem makes no symlinks";
#endif
    writeBytes(dir / "real.zel", "\"old\"\r\n");
    // Owner-only bits differ from what a new file gets under the usual umask, so a replacement
    // that did not copy them would be noticed.
    fs::permissions(dir / "real.zel", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("real.zel", dir / "link.zel");
    files.OpenRecordFile(dir / "link.zel", OpenMode::Output, 1);
    files.WriteRecord(1, "new");
    files.CloseRecordFile(1);
    EXPECT_TRUE(fs::is_symlink(dir / "link.zel"));
    EXPECT_EQ(readBytes(dir / "real.zel"), "\"new\"\r\n");
    EXPECT_EQ(fs::status(dir / "real.zel").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names(), (std::vector<std::string>{"link.zel", "real.zel"}));
}

TEST_F(RecordFileTest, WritingToAFileOpenForInputIsRefused) {
    writeBytes(dir / "a.dat", "1\r\n");
    files.OpenRecordFile(dir / "a.dat", OpenMode::Input, 1);
    // The number is in use, but for reading, and the kind is the same BadFileNumber as for a
    // number out of range.
    EXPECT_EQ(failureOf([&] { files.WriteRecord(1, "x"); }), FileErrorKind::BadFileNumber);
    files.CloseRecordFile(1);
    EXPECT_EQ(readBytes(dir / "a.dat"), "1\r\n");
}

TEST_F(RecordFileTest, AnOpenRecordTakesTheLowestFreeNumberAndCommitsOnClose) {
    // Occupies number 1, so the OpenRecord below has to take 2. It stays open to the end to show
    // that neither scope touches a number that is not its own.
    files.OpenRecordFile(dir / "held.dat", OpenMode::Output, 1);
    {
        OpenRecord file(files, dir / "a.dat", OpenMode::Output);
        EXPECT_EQ(file.number(), 2);
        files.WriteInteger(file.number(), 5);
        // Commits at once, inside the scope. The destructor that runs at the closing brace then
        // has nothing left to give up.
        file.close();
        EXPECT_FALSE(files.IsOpen(2));
        EXPECT_EQ(readBytes(dir / "a.dat"), "5\r\n");
    }
    {
        // A number passed as the last argument is used as it is, even though 2 is free again.
        OpenRecord file(files, dir / "a.dat", OpenMode::Input, 200);
        EXPECT_EQ(file.number(), 200);
        EXPECT_EQ(files.ReadInt16(200), 5);
    }
    EXPECT_FALSE(files.IsOpen(200));
    EXPECT_TRUE(files.IsOpen(1));
}

// A scope left on a failure path gives the file up: the old content stays,
// a new file is never created, and the number is free again.
TEST_F(RecordFileTest, AnOpenRecordLeftOpenIsAbandonedNotCommitted) {
    writeBytes(dir / "a.dat", "\"old\"\r\n");
    writeBytes(dir / "in.dat", "1\r\n");
    try {
        // The automatic numbers are 1, 2 and 3, and the last file asks for 9. Two of the records
        // have a.dat as their target, so an accidental commit of either would change it.
        OpenRecord in(files, dir / "in.dat", OpenMode::Input);
        OpenRecord out(files, dir / "a.dat", OpenMode::Output);
        OpenRecord appended(files, dir / "a.dat", OpenMode::Append);
        OpenRecord fresh(files, dir / "new.dat", OpenMode::Output, 9);
        // Each of the three outputs gets content first, so that there is something to lose. The
        // input holds one record, and the second read from it throws and unwinds the scope.
        files.WriteRecord(out.number(), "new");
        files.WriteRecord(appended.number(), "more");
        files.WriteRecord(fresh.number(), "new");
        (void)files.ReadText(in.number());
        (void)files.ReadText(in.number());  // past the end
        ADD_FAILURE() << "no failure";
    } catch (const RecordFileError& e) {
        EXPECT_EQ(e.kind(), FileErrorKind::InputPastEndOfFile);
    }
    // Unwinding destroyed the four objects before the handler ran, so no number may still be in
    // use.
    EXPECT_EQ(files.OpenCount(), 0);
    EXPECT_EQ(readBytes(dir / "a.dat"), "\"old\"\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat", "in.dat"}));
}

TEST_F(RecordFileTest, AnOpenRecordOnATakenNumberFailsAndLeavesTheOtherFileOpen) {
    writeBytes(dir / "a.dat", "\"a\"\r\n");
    files.OpenRecordFile(dir / "a.dat", OpenMode::Input, 5);
    // The constructor throws, so the object never exists and its destructor does not run. Number 5
    // stays with the file that was opened first and is not abandoned by mistake.
    EXPECT_EQ(failureOf([&] { OpenRecord file(files, dir / "b.dat", OpenMode::Output, 5); }),
              FileErrorKind::FileAlreadyOpen);
    EXPECT_EQ(files.ReadText(5), "a");
    EXPECT_FALSE(fs::exists(dir / "b.dat"));
}

TEST_F(RecordFileTest, AnOpenRecordWhoseCloseFailsPassesTheFailureOnAndFreesTheNumber) {
    writeBytes(dir / "a.dat", "\"old\"\r\n");
    EXPECT_EQ(failureOf([&] {
                  OpenRecord file(files, dir / "a.dat", OpenMode::Output, 4);
                  files.WriteRecord(file.number(), "new");
                  fs::remove(dir / "a.dat");
                  writeBytes(dir / "a.dat" / "keep", "k");
                  // The failure leaves close as an exception, and the destructor then runs during
                  // the unwinding. It must not throw a second one, which would end the program.
                  file.close();
              }),
              FileErrorKind::Other);
    EXPECT_FALSE(files.IsOpen(4));
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
}

TEST_F(RecordFileTest, AbandoningANumberNotInUseIsNoFailure) {
    // 0 and 256 lie outside the range and 3 is inside it but unused. The calls are made bare, as
    // an exception would fail the test anyway.
    files.AbandonRecordFile(0);
    files.AbandonRecordFile(3);
    files.AbandonRecordFile(256);
    EXPECT_EQ(files.OpenCount(), 0);
}

// What a failed open or read said, as "kind: description", or "read".
std::string failureText(const std::function<void()>& op) {
    // Gives text because the result may have to come back from a child process. Kinds other than
    // Other share one prefix, so checking the start of the answer is enough to tell them apart
    // from it.
    try {
        op();
        return "read";
    } catch (const RecordFileError& e) {
        return (e.kind() == FileErrorKind::Other ? "Other: " : "another kind: ") + e.description();
    }
}

#ifndef _WIN32  // FIFOs, devices, resource limits and users are POSIX
struct NotRegularCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture; the path comes in as
    // the argument.
    void (*make)(const fs::path& file);
    OpenMode mode;
    friend void PrintTo(const NotRegularCase& c, std::ostream* os) { *os << c.name; }
};

class RecordNotRegular : public RecordFileTest, public ::testing::WithParamInterface<NotRegularCase> {};

// Opening a FIFO that no one writes blocks for ever, and a device has no end:
// run in a child, so that a hang fails the test at the timeout.
TEST_P(RecordNotRegular, IsRefusedAtOnceNamingTheFile) {
    const NotRegularCase& c = GetParam();
    const fs::path file = dir / "odd.dat";
    c.make(file);
    // The file is opened only in the child, so a blocked open costs ten seconds at most and the
    // test can still report it. The false means that the child keeps the user of the test.
    const test::ChildResult r = test::runInChild(
        [&] { return failureText([&] { files.OpenRecordFile(file, c.mode, 3); }); }, false, std::chrono::seconds(10));
    ASSERT_FALSE(r.timedOut) << "the open blocked";
    EXPECT_EQ(r.answer.rfind("Other: ", 0), 0u) << r.answer;
    EXPECT_NE(r.answer.find(file.string()), std::string::npos) << r.answer;
    EXPECT_EQ(names(), (std::vector<std::string>{"odd.dat"}));
}

// /dev/zero stands for input without an end, reached through a symlink, so the check has to look
// at what the link leads to. Append is tried as well, because it starts from the content that is
// already there.
INSTANTIATE_TEST_SUITE_P(
    Files, RecordNotRegular,
    ::testing::Values(
        NotRegularCase{"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, OpenMode::Input},
        NotRegularCase{"fifo_appended_to", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
                       OpenMode::Append},
        NotRegularCase{"symlink_to_a_device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
                       OpenMode::Input},
        NotRegularCase{"folder", [](const fs::path& f) { fs::create_directory(f); }, OpenMode::Input}),
    [](const auto& info) { return std::string(info.param.name); });

#endif  // _WIN32

TEST_F(RecordFileTest, ASymlinkToARegularFileIsRead) {
#ifdef _WIN32
    GTEST_SKIP() << "mingw-w64's std::filesystem makes no symlinks";
#endif
    writeBytes(dir / "real.dat", "\"a\"\r\n");
    // The other side of refusing odd files: a link as such is no reason to refuse, as long as it
    // leads to a regular file.
    fs::create_symlink("real.dat", dir / "link.dat");
    files.OpenRecordFile(dir / "link.dat", OpenMode::Input, 1);
    EXPECT_EQ(files.ReadText(1), "a");
}

struct LongRecordCase {
    const char* name;
    std::string record;  // followed by "\"b\"\r\n"
    bool damaged;
    friend void PrintTo(const LongRecordCase& c, std::ostream* os) { *os << c.name; }
};

class RecordLength : public RecordFileTest, public ::testing::WithParamInterface<LongRecordCase> {};

// No path is longer than 4096 bytes: a longer record is damaged input, and
// the read after it starts at the next record.
TEST_P(RecordLength, ARecordLongerThanAnyPathIsDamaged) {
    const LongRecordCase& c = GetParam();
    writeBytes(dir / "r.dat", c.record + "\"b\"\r\n");
    files.OpenRecordFile(dir / "r.dat", OpenMode::Input, 1);
    const std::string got = failureText([&] { (void)files.ReadText(1); });
    if (c.damaged) {
        EXPECT_EQ(got, "Other: Path/File access error: " + (dir / "r.dat").string() +
                           " (damaged: a record longer than 4096 bytes)");
    } else {
        EXPECT_EQ(got, "read");
    }
    // Read in each row, damaged or not: the failed read must have skipped its record up to the
    // line end, or this one would return the rest of it.
    EXPECT_EQ(files.ReadText(1), "b");
}

// The limit is on the text without its quotes: 4096 letters pass and 4097 do not. Bytes after a
// closing quote count as well, though they are dropped from the text, so "a" followed by 4096 more
// bytes is damaged with a text of one letter.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordLength,
    ::testing::Values(LongRecordCase{"text_of_4096", "\"" + std::string(4096, 'a') + "\"\r\n", false},
                      LongRecordCase{"text_of_4097", "\"" + std::string(4097, 'a') + "\"\r\n", true},
                      LongRecordCase{"unquoted_4097", std::string(4097, '7') + "\r\n", true},
                      LongRecordCase{"unclosed_quote_4097", "\"" + std::string(4097, 'a') + "\r\n", true},
                      LongRecordCase{"dropped_bytes_after_the_quote", "\"a\"" + std::string(4096, 'z') + "\r\n", true},
                      LongRecordCase{"ten_megabytes", "\"" + std::string(10 << 20, 'a') + "\"\r\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// 32767 records of 4100 bytes (quotes and CR LF around 4096) is the most a
// record file holds. A larger one is refused before it is read, so a sparse
// file of gigabytes costs nothing.
TEST_F(RecordFileTest, AFileLargerThanTheLongestListIsRefusedUnread) {
    // 32767 * 4100 = 134344700, the number named in the expected message. The limit itself is
    // still accepted, and one byte more is not.
    const std::uintmax_t most = 32767ull * 4100ull;
    struct Row {
        const char* name;
        std::uintmax_t size;
        OpenMode mode;
        bool refused;
    };
    for (const Row& row :
         {Row{"one_byte_more", most + 1, OpenMode::Input, true},
          Row{"two_gigabytes", 2ull << 30, OpenMode::Input, true}, Row{"appended_to", most + 1, OpenMode::Append, true},
          Row{"the_most", most, OpenMode::Input, false}}) {
        SCOPED_TRACE(row.name);
        const fs::path file = dir / (std::string(row.name) + ".dat");
        writeBytes(file, "");
        // Grows the empty file without writing data; where the file system supports holes, even
        // the row of 2147483648 bytes takes next to no space.
        fs::resize_file(file, row.size);
        const std::string got = failureText([&] { files.OpenRecordFile(file, row.mode, 2); });
        if (row.refused) {
            EXPECT_EQ(got, "Other: Path/File access error: " + file.string() +
                               " (too large for a record file: more than 134344700 bytes)");
            EXPECT_FALSE(files.IsOpen(2));
        } else {
            EXPECT_EQ(got, "read");
            files.CloseRecordFile(2);
        }
        // Matters most for the append row: a refused open must leave the file at its size. The
        // file is then removed before the next row makes its own.
        EXPECT_EQ(fs::file_size(file), row.size);
        fs::remove(file);
    }
}

#ifndef _WIN32
TEST_F(RecordFileTest, RunningOutOfMemoryIsTheLayersFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the process on a failed allocation instead of throwing";
#else
    // 64 << 20 is 67108864 bytes, below the size limit for record files, so a refusal here has to
    // come from the memory and not from the size.
    writeBytes(dir / "big.dat", std::string(64 << 20, 'a'));
    const test::ChildResult r = test::runInChild([&] {
        // Room for what is mapped now and little more: the 64 MB read cannot fit.
        long pages = 0;
        std::ifstream statm("/proc/self/statm");
        statm >> pages;
        // The first number in statm is the size of the process's address space in pages. The limit
        // adds 16 MB to it, a quarter of what the file needs, so the allocation for the content
        // fails while small ones still succeed.
        const rlim_t room = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (16 << 20);
        const rlimit limit{room, room};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return std::string("setrlimit failed");
        return failureText([&] { files.OpenRecordFile(dir / "big.dat", OpenMode::Input, 1); });
    });
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
    // The failed allocation must arrive as a RecordFileError that names the file, not as
    // std::bad_alloc.
    EXPECT_EQ(r.answer, "Other: Path/File access error: " + (dir / "big.dat").string() + " (not enough memory)");
#endif
}

// Run as an unprivileged user, to whom the file's protection applies.
TEST_F(RecordFileTest, AProtectedFileIsNotReplacedAndTheFailureNamesIt) {
    test::giveFolderToNobody(home.path(), dir);
    writeBytes(dir / "a.zel", "\"old\"\r\n");
    if (::geteuid() == 0) {
        // Makes the child's user the owner, so the missing write bit alone decides, and not the
        // ownership.
        ASSERT_EQ(::chown((dir / "a.zel").c_str(), test::kNobody, test::kNobody), 0);
    }
    fs::permissions(dir / "a.zel", fs::perms(0444));
    // Both writing modes must fail at the open already. Waiting for the close would let a caller
    // write a whole list before learning that it cannot be kept.
    for (const OpenMode mode : {OpenMode::Output, OpenMode::Append}) {
        const test::ChildResult r =
            test::runInChild([&] { return failureText([&] { files.OpenRecordFile(dir / "a.zel", mode, 1); }); }, true);
        EXPECT_EQ(r.answer, "Other: Path/File access error: " + (dir / "a.zel").string() + " (Permission denied)");
    }
    EXPECT_EQ(readBytes(dir / "a.zel"), "\"old\"\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.zel"}));
}

#endif  // _WIN32

// Tells beforehand which texts would not survive a round trip, as records have no escapes. Commas
// and blanks are fine inside the quotes. A quote is not: /a"b.jpg would be read back as /a, with
// the rest dropped. A CR or LF would end the record in the middle of the text.
TEST(RecordCanHold, RefusesQuotesAndLineEnds) {
    EXPECT_TRUE(recordCanHold("/a b/c, d.jpg"));
    EXPECT_FALSE(recordCanHold("/a\"b.jpg"));
    EXPECT_FALSE(recordCanHold("/a\nb.jpg"));
    EXPECT_FALSE(recordCanHold("/a\rb.jpg"));
}

}  // namespace
}  // namespace zelto
