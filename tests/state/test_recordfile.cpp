/*
 * Pins down the byte format of record files and the rules for the numbers they are opened on.
 * Tests open a path on a number, read or write through that number, then close it to commit or
 * abandon it to drop the output. One table of cases checks written bytes against hex, another
 * feeds raw bytes to a sequence of reads, and the remaining tests cover failures, replacement on
 * disk and the scoped OpenRecord. Output reaches the target only at the close, so checks of the
 * disk depend on where the close stands.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <variant>

#include "state/openrecord.h"
#include "state/recordfile.h"
#include "support/temphome.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using test::hexBytes;
using test::readBytes;
using test::writeBytes;

class RecordFileTest : public ::testing::Test {
protected:
    // The folder starts empty but existing, because several tests open a file for output before
    // anything else is written there.
    RecordFileTest() { fs::create_directories(dir); }

    [[nodiscard]] std::vector<std::string> names() const { return test::fileNames(dir); }

    // Turns a thrown RecordFileError into its kind so a test can compare it in one expression.
    // Exceptions of other types pass through and fail the test on their own.
    FileErrorKind failureOf(const std::function<void()>& op) {
        try {
            op();
        } catch (const RecordFileError& e) {
            EXPECT_FALSE(e.description().empty());
            return e.kind();
        }
        ADD_FAILURE() << "no failure";
        // Only a filler value: the failure recorded just above makes the test fail even where
        // Other is the expected kind.
        return FileErrorKind::Other;
    }

    test::TempHome home;
    fs::path dir = home.path() / "files";
    // Declared after home, so it is destroyed first, while the temporary folder's owner still
    // exists.
    RecordFiles files;
};

struct WriteCase {
    const char* name;
    // The held type picks the call: text goes through WriteRecord, a number through WriteInteger.
    std::variant<std::string, std::int64_t> value;
    const char* bytes;
};

class RecordWrite : public RecordFileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(RecordWrite, WritesTheRecordBytesAndReadsThemBack) {
    const WriteCase& c = GetParam();
    const fs::path file = dir / "r.dat";
    // Writing and reading back use the same number, so the second open also depends on the first
    // close having freed it.
    files.OpenRecordFile(file, OpenMode::Output, 1);
    if (const auto* text = std::get_if<std::string>(&c.value))
        files.WriteRecord(1, *text);
    else
        files.WriteInteger(1, std::get<std::int64_t>(c.value));
    files.CloseRecordFile(1);
    // Compared with fixed bytes before reading back, since a mistake shared by writer and reader
    // would survive a round trip.
    EXPECT_EQ(readBytes(file), hexBytes(c.bytes));

    files.OpenRecordFile(file, OpenMode::Input, 1);
    if (const auto* text = std::get_if<std::string>(&c.value))
        EXPECT_EQ(files.ReadText(1), *text);
    else
        EXPECT_EQ(files.ReadInt32(1), std::get<std::int64_t>(c.value));
    // Reading the value must also consume its CR LF; otherwise two bytes would remain and the end
    // would not be reached.
    EXPECT_TRUE(files.AtEndOfFile(1));
    files.CloseRecordFile(1);
}

// Text is written between quotes (22) and numbers as bare digits, both ended by 0D 0A. So -12
// becomes 2D 31 32 0D 0A, while empty text still takes four bytes, 22 22 0D 0A. Commas, blanks and
// UTF-8 bytes go through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Values, RecordWrite,
    ::testing::Values(
        WriteCase{"windows_path", std::string("C:\\pics\\a.bmp"), "22 43 3A 5C 70 69 63 73 5C 61 2E 62 6D 70 22 0D 0A"},
        WriteCase{"posix_path", std::string("/p/a.jpg"), "22 2F 70 2F 61 2E 6A 70 67 22 0D 0A"},
        WriteCase{"empty_text", std::string(""), "22 22 0D 0A"},
        WriteCase{"text_with_comma_and_blanks", std::string(" a, b "), "22 20 61 2C 20 62 20 22 0D 0A"},
        WriteCase{"utf8_text", std::string("\xC3\xA9t\xC3\xA9"), "22 C3 A9 74 C3 A9 22 0D 0A"},
        WriteCase{"three", std::int64_t{3}, "33 0D 0A"},
        WriteCase{"zero", std::int64_t{0}, "30 0D 0A"},
        WriteCase{"minus_twelve", std::int64_t{-12}, "2D 31 32 0D 0A"},
        WriteCase{"int16_min", std::int64_t{-32768}, "2D 33 32 37 36 38 0D 0A"},
        WriteCase{"int32_max", std::int64_t{2147483647}, "32 31 34 37 34 38 33 36 34 37 0D 0A"}),
    [](const auto& info) { return std::string(info.param.name); });

// One step of reading: a value of a kind, or the answer of AtEndOfFile.
struct Step {
    enum Kind { Text, Int16, Int32, AtEnd } kind;
    // Not looked at when fails is set, so failing steps leave it empty.
    std::string expect;                 // the value, the number as text, or "true"/"false"
    std::optional<FileErrorKind> fails = std::nullopt;
};

struct ReadCase {
    const char* name;
    std::string bytes;
    std::vector<Step> steps;
};

class RecordRead : public RecordFileTest, public ::testing::WithParamInterface<ReadCase> {};

// Runs the steps in order on one open file, so each step starts where the one before it stopped. A
// case can therefore check how much input a read consumed as well as what it returned.
TEST_P(RecordRead, ReadsTheValues) {
    const ReadCase& c = GetParam();
    writeBytes(dir / "r.dat", c.bytes);
    files.OpenRecordFile(dir / "r.dat", OpenMode::Input, 7);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        try {
            std::string got;
            switch (s.kind) {
            case Step::Text: got = files.ReadText(7); break;
            case Step::Int16: got = std::to_string(files.ReadInt16(7)); break;
            case Step::Int32: got = std::to_string(files.ReadInt32(7)); break;
            case Step::AtEnd: got = files.AtEndOfFile(7) ? "true" : "false"; break;
            }
            // Reached only when the read did not throw, so a step that should have failed is
            // caught here.
            EXPECT_FALSE(s.fails) << "read " << got;
            EXPECT_EQ(got, s.expect);
        } catch (const RecordFileError& e) {
            // ASSERT leaves the test at once: after an unexpected failure the later steps would
            // start from an unknown position. An expected failure falls through to the next step.
            ASSERT_TRUE(s.fails) << e.what();
            EXPECT_EQ(e.kind(), *s.fails) << e.what();
        }
    }
    // A failed read leaves the file open on its number.
    EXPECT_TRUE(files.IsOpen(7));
}

using S = Step;
// A field ends at a comma or line end unless quoted: "1,-2" followed by "x y" gives three values.
// After a closing quote the rest of the line is dropped, so "ab"cd reads as ab and the next read
// starts on the following line. Text that is not a number reads as 0, but a number out of range is
// an Overflow. The AtEnd step after 32768 shows that the refused value has still been consumed.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordRead,
    ::testing::Values(
        ReadCase{"two_records_then_end", "\"a\"\r\n12\r\n",
                 {{S::AtEnd, "false"}, {S::Text, "a"}, {S::Int16, "12"}, {S::AtEnd, "true"},
                  {S::Text, "", FileErrorKind::InputPastEndOfFile}}},
        ReadCase{"empty_file", "", {{S::AtEnd, "true"}, {S::Int16, "", FileErrorKind::InputPastEndOfFile}}},
        ReadCase{"comma_inside_quotes", "\"a, b\"\r\n", {{S::Text, "a, b"}, {S::AtEnd, "true"}}},
        ReadCase{"bytes_after_closing_quote_dropped", "\"ab\"cd\r\n\"x\"\r\n", {{S::Text, "ab"}, {S::Text, "x"}}},
        ReadCase{"blanks_before_field_skipped", "   \"a\"\r\n  7\r\n", {{S::Text, "a"}, {S::Int32, "7"}}},
        ReadCase{"blanks_inside_quotes_kept", "\" a \"\r\n", {{S::Text, " a "}}},
        ReadCase{"unquoted_fields_end_at_comma", "1,-2\r\nx y\r\n",
                 {{S::Int16, "1"}, {S::Int16, "-2"}, {S::Text, "x y"}, {S::AtEnd, "true"}}},
        ReadCase{"empty_text", "\"\"\r\n", {{S::Text, ""}, {S::AtEnd, "true"}}},
        ReadCase{"lf_only_lines", "\"a\"\n5\n", {{S::Text, "a"}, {S::Int16, "5"}, {S::AtEnd, "true"}}},
        ReadCase{"no_last_line_end", "\"a\"\r\n5", {{S::Text, "a"}, {S::Int32, "5"}, {S::AtEnd, "true"}}},
        ReadCase{"quoted_zero_as_integer", "\"0\"\r\n\"0\"\r\n", {{S::Int16, "0"}, {S::Int32, "0"}}},
        ReadCase{"not_a_number_is_zero", "abc\r\n\"\"\r\n", {{S::Int16, "0"}, {S::Int32, "0"}}},
        ReadCase{"int16_limits", "32767\r\n-32768\r\n", {{S::Int16, "32767"}, {S::Int16, "-32768"}}},
        ReadCase{"int16_above_range", "32768\r\n", {{S::Int16, "", FileErrorKind::Overflow}, {S::AtEnd, "true"}}},
        ReadCase{"int16_below_range", "-32769\r\n", {{S::Int16, "", FileErrorKind::Overflow}}},
        ReadCase{"int32_takes_what_int16_refuses", "32768\r\n", {{S::Int32, "32768"}}},
        ReadCase{"int32_limits", "2147483647\r\n-2147483648\r\n",
                 {{S::Int32, "2147483647"}, {S::Int32, "-2147483648"}}},
        ReadCase{"int32_above_range", "2147483648\r\n", {{S::Int32, "", FileErrorKind::Overflow}}},
        ReadCase{"huge_number", "99999999999999999999999\r\n", {{S::Int32, "", FileErrorKind::Overflow}}},
        ReadCase{"utf8_passes_through", "\"\xC3\xA9\"\r\n", {{S::Text, "\xC3\xA9"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordFileTest, OpenFailuresNameTheirKindAndLeaveTheNumberFree) {
    // A regular file, used below as if it were a folder in a path.
    writeBytes(dir / "plain", "x");
    struct Row {
        const char* name;
        fs::path path;
        OpenMode mode;
        FileErrorKind kind;
    };
    // A missing file in an existing folder is told apart from a path whose folder part is missing
    // or is no folder. Opening a folder itself falls under Other in both modes.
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
        // The rows share number 9, so an open that failed but kept its number would also make the
        // next row report FileAlreadyOpen.
        EXPECT_EQ(failureOf([&] { files.OpenRecordFile(r.path, r.mode, 9); }), r.kind);
        EXPECT_FALSE(files.IsOpen(9));
    }
    // None of the failed opens for output or append may have created a file or folder.
    EXPECT_EQ(names(), (std::vector<std::string>{"plain"}));
    EXPECT_EQ(readBytes(dir / "plain"), "x");
}

TEST_F(RecordFileTest, SecondOpenOnANumberFailsAndKeepsTheFirstFile) {
    writeBytes(dir / "a.dat", "\"first\"\r\n");
    files.OpenRecordFile(dir / "a.dat", OpenMode::Input, 44);
    // The number is taken, so the open must fail before it touches b.dat, even though that path
    // could be created.
    EXPECT_EQ(failureOf([&] { files.OpenRecordFile(dir / "b.dat", OpenMode::Output, 44); }),
              FileErrorKind::FileAlreadyOpen);
    // The first file is still at its start, so its first record can be read as if the second open
    // had not happened.
    EXPECT_EQ(files.ReadText(44), "first");
    EXPECT_FALSE(fs::exists(dir / "b.dat"));
}

TEST_F(RecordFileTest, FreeFileNumberIsTheLowestFreeAndFailsWhenAllAreTaken) {
    EXPECT_EQ(files.FreeFileNumber(), 1);
    // Fills the whole range of valid numbers, 1 to 255, with all the files open at the same time.
    for (int n = 1; n <= 255; ++n) files.OpenRecordFile(dir / (std::to_string(n) + ".dat"), OpenMode::Output, n);
    EXPECT_EQ(failureOf([&] { (void)files.FreeFileNumber(); }), FileErrorKind::TooManyFiles);
    // Leaves a single gap, so the lowest free number can only be 37.
    files.CloseRecordFile(37);
    EXPECT_EQ(files.FreeFileNumber(), 37);
    EXPECT_EQ(files.FreeFileNumber(), 37);  // asking does not take it
    files.CloseAllRecordFiles();
    EXPECT_EQ(files.OpenCount(), 0);
    EXPECT_EQ(names().size(), 255u);  // every file closed, no temporary one left
    // Nothing was written to this one, yet closing an output file creates it empty.
    EXPECT_EQ(readBytes(dir / "255.dat"), "");
}

// Closing is lenient where opening is strict: 12 is valid but unused and 0 is out of range, and
// both are ignored, while opening on 256 is an error.
TEST_F(RecordFileTest, ClosingANumberNotInUseIsNoFailure) {
    EXPECT_NO_THROW(files.CloseRecordFile(12));
    EXPECT_NO_THROW(files.CloseRecordFile(0));
    EXPECT_EQ(failureOf([&] { files.OpenRecordFile(dir / "a", OpenMode::Output, 256); }),
              FileErrorKind::BadFileNumber);
}

TEST_F(RecordFileTest, OutputEmptiesAnExistingFileEvenWithNothingWritten) {
    writeBytes(dir / "a.dat", "\"old\"\r\n");
    files.OpenRecordFile(dir / "a.dat", OpenMode::Output, 1);
    // The close commits the empty output. Skipping the commit because nothing was written would
    // leave the old record in place.
    files.CloseRecordFile(1);
    EXPECT_EQ(readBytes(dir / "a.dat"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
}

TEST_F(RecordFileTest, AppendWritesAfterTheContentAndCreatesAMissingFile) {
    writeBytes(dir / "a.dat", "1\r\n");
    files.OpenRecordFile(dir / "a.dat", OpenMode::Append, 1);
    // The new record follows the existing bytes directly: 31 0D 0A is the old content, 32 0D 0A
    // the added one.
    files.WriteInteger(1, 2);
    files.OpenRecordFile(dir / "new.dat", OpenMode::Append, 2);
    files.WriteRecord(2, "n");
    // Closing all commits each file just as single closes would; both results are checked on disk.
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
    // "new" has the same length as "old", so comparing sizes would not be enough; "older" starts
    // with the same letters but is longer, so comparing only a common prefix would not be either.
    for (const Case& c : {Case{"old", true}, Case{"new", false}, Case{"older", false}}) {
        writeBytes(dir / "a.dat", "\"old\"\r\n");
        // The link from the previous pass has to go first, because creating a hard link fails when
        // the name exists.
        fs::remove(dir / "link");
        fs::create_hard_link(dir / "a.dat", dir / "link");
        files.OpenRecordFile(dir / "a.dat", OpenMode::Output, 1);
        files.WriteRecord(1, c.written);
        files.CloseRecordFile(1);
        EXPECT_EQ(readBytes(dir / "a.dat"), "\"" + c.written + "\"\r\n");
        // Replacing the file puts a new one under a.dat while the link keeps the old one, so the
        // two stop being equivalent. Equal bytes must leave both names on one file.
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
    // The folder is not empty, so a file cannot be renamed over it and the close has to fail.
    writeBytes(dir / "a.dat" / "keep", "k");
    EXPECT_EQ(failureOf([&] { files.CloseRecordFile(1); }), FileErrorKind::Other);
    // The number is free again even though the close threw, so a caller need not close it a second
    // time.
    EXPECT_FALSE(files.IsOpen(1));
    EXPECT_EQ(readBytes(dir / "a.dat" / "keep"), "k");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
}

TEST_F(RecordFileTest, ReplacingKeepsTheFilesPermissionsAndSymlinks) {
    writeBytes(dir / "real.zel", "\"old\"\r\n");
    // Owner-only access differs from the usual default for new files, so permissions not carried
    // over to the replacement would show.
    fs::permissions(dir / "real.zel", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("real.zel", dir / "link.zel");
    files.OpenRecordFile(dir / "link.zel", OpenMode::Output, 1);
    // Written through the link's number, but the bytes must land in real.zel, with the link itself
    // left as it was.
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
    // The number is open, yet it counts as a bad one for writing because its mode is Input.
    EXPECT_EQ(failureOf([&] { files.WriteRecord(1, "x"); }), FileErrorKind::BadFileNumber);
    files.CloseRecordFile(1);
    EXPECT_EQ(readBytes(dir / "a.dat"), "1\r\n");
}

TEST_F(RecordFileTest, AnOpenRecordTakesTheLowestFreeNumberAndCommitsOnClose) {
    // Occupies number 1, so that the lowest free one is 2.
    files.OpenRecordFile(dir / "held.dat", OpenMode::Output, 1);
    {
        OpenRecord file(files, dir / "a.dat", OpenMode::Output);
        EXPECT_EQ(file.number(), 2);
        files.WriteInteger(file.number(), 5);
        // The explicit close is what commits; the checks that follow run before the scope ends, so
        // they cannot be met by the destructor.
        file.close();
        EXPECT_FALSE(files.IsOpen(2));
        EXPECT_EQ(readBytes(dir / "a.dat"), "5\r\n");
    }
    {
        // A number passed in is used as given instead of the lowest free one.
        OpenRecord file(files, dir / "a.dat", OpenMode::Input, 200);
        EXPECT_EQ(file.number(), 200);
        EXPECT_EQ(files.ReadInt16(200), 5);
    }
    // The reading scope ended without a close, so its destructor freed the number. File 1, opened
    // outside OpenRecord, is not affected.
    EXPECT_FALSE(files.IsOpen(200));
    EXPECT_TRUE(files.IsOpen(1));
}

// A scope left on a failure path gives the file up: the old content stays,
// a new file is never created, and the number is free again.
TEST_F(RecordFileTest, AnOpenRecordLeftOpenIsAbandonedNotCommitted) {
    writeBytes(dir / "a.dat", "\"old\"\r\n");
    writeBytes(dir / "in.dat", "1\r\n");
    try {
        OpenRecord in(files, dir / "in.dat", OpenMode::Input);
        OpenRecord out(files, dir / "a.dat", OpenMode::Output);
        // The same target is open twice, once to overwrite and once to append. Neither may reach
        // the disk.
        OpenRecord appended(files, dir / "a.dat", OpenMode::Append);
        OpenRecord fresh(files, dir / "new.dat", OpenMode::Output, 9);
        files.WriteRecord(out.number(), "new");
        files.WriteRecord(appended.number(), "more");
        files.WriteRecord(fresh.number(), "new");
        (void)files.ReadText(in.number());
        (void)files.ReadText(in.number());  // past the end
        // Skipped when the second read throws. The four records are then destroyed in reverse
        // order, before the handler runs, and each gives its number back.
        ADD_FAILURE() << "no failure";
    } catch (const RecordFileError& e) {
        EXPECT_EQ(e.kind(), FileErrorKind::InputPastEndOfFile);
    }
    EXPECT_EQ(files.OpenCount(), 0);
    EXPECT_EQ(readBytes(dir / "a.dat"), "\"old\"\r\n");
    // No new.dat and no temporary file: the outputs were dropped although each had a record
    // written to it.
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat", "in.dat"}));
}

TEST_F(RecordFileTest, AnOpenRecordOnATakenNumberFailsAndLeavesTheOtherFileOpen) {
    writeBytes(dir / "a.dat", "\"a\"\r\n");
    files.OpenRecordFile(dir / "a.dat", OpenMode::Input, 5);
    // The constructor throws, so no destructor runs for this object, and the file already on
    // number 5 must not be closed or abandoned by the attempt.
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
                  // After this throws, the destructor still runs during unwinding. It must cope
                  // with a number already freed and must not throw, since a second exception there
                  // would end the program.
                  file.close();
              }),
              FileErrorKind::Other);
    EXPECT_FALSE(files.IsOpen(4));
    EXPECT_EQ(names(), (std::vector<std::string>{"a.dat"}));
}

// Covers an unused valid number and one value just outside each end of the range 1 to 255; a throw
// from any of them would fail the test.
TEST_F(RecordFileTest, AbandoningANumberNotInUseIsNoFailure) {
    files.AbandonRecordFile(0);
    files.AbandonRecordFile(3);
    files.AbandonRecordFile(256);
    EXPECT_EQ(files.OpenCount(), 0);
}

// Quotes delimit text and line ends delimit records, so text containing either would not come back
// whole: with /a"b.jpg between quotes, a read would stop at /a. Blanks and commas are fine because
// they are protected by the quotes.
TEST(RecordCanHold, RefusesQuotesAndLineEnds) {
    EXPECT_TRUE(recordCanHold("/a b/c, d.jpg"));
    EXPECT_FALSE(recordCanHold("/a\"b.jpg"));
    EXPECT_FALSE(recordCanHold("/a\nb.jpg"));
    EXPECT_FALSE(recordCanHold("/a\rb.jpg"));
}

}  // namespace
}  // namespace zelto
