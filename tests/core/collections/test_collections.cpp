// The File menu's collection commands (New, Open, Save Changes, Save As)
// writing and reading real collection files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/apprig.h"
#include "support/storefiles.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The tests compare message texts whole, so this wording must match the program's character for
// character. kSaveFirst is the question put before unsaved entries would be lost; kEmptyList is
// the answer to a save with nothing in the list.
constexpr const char* kSaveFirst = "Do you want to save your current collection first?";
constexpr const char* kEmptyList = "Please add files to list before saving it";

std::string lower(std::string text) {
    // std::tolower is undefined for negative values other than EOF, and a char above 0x7F may be
    // negative, so each byte goes through unsigned char first.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Pins the exact file format. Each entry becomes a quote, its text, a quote and CR LF, and the
// last entry of the list comes first. "D:\b.bmp" is 8 characters, so its record takes 12 bytes and
// the two records fill 24.
TEST(SaveAs, WritesLastEntryFirst) {
    AppRig rig;
    rig.view.items = {"C:\\a.jpg", "D:\\b.bmp"};
    const fs::path file = rig.home.path() / "two.zel";
    // Dialog answers are queued before the click, because the command runs its dialog and finishes
    // the save before it returns. The same order holds in the tests below.
    rig.dialog.answers.push_back(file.string());
    rig.app.cmdSaveCollection1_Click();

    EXPECT_EQ(readBytes(file), hexBytes("22 44 3A 5C 62 2E 62 6D 70 22 0D 0A 22 43 3A 5C 61 2E 6A 70 67 22 0D 0A"));
    EXPECT_EQ(rig.messages.texts(), Strings{"Collection Saved"});
    EXPECT_EQ(rig.messages.shown.at(0).title, "Zelto");
    // ASSERT rather than EXPECT: the lines after it index the first dialog, which must exist.
    ASSERT_EQ(rig.dialog.shown.size(), 1u);
    EXPECT_TRUE(rig.dialog.shown[0].save);
    EXPECT_EQ(rig.dialog.shown[0].options.defaultExt, "zel");
    EXPECT_EQ(rig.dialog.shown[0].options.title, "Save Collection To...");
    EXPECT_TRUE(rig.app.form().CollectionSaved);
    EXPECT_EQ(rig.app.form().collectionPath, file.string());
    EXPECT_EQ(rig.view.path, "");  // Save As leaves the path box alone

    // Opened again, the list comes back reversed.
    rig.dialog.answers.push_back(file.string());
    // Saving reverses the list and opening does not, so one save and one open turn {a, b} into {b,
    // a}. Tests that compare saved bytes with the list have to allow for this.
    rig.app.cmdOpenCollection1_Click();
    EXPECT_EQ(rig.view.items, (Strings{"D:\\b.bmp", "C:\\a.jpg"}));
}

// An open replaces the list instead of adding to it, so "old entry" is gone afterwards. The comma
// in the second name must not split it: the quotes and line ends bound a record.
TEST(Open, ReadsInFileOrder) {
    AppRig rig;
    rig.view.items = {"old entry"};
    const fs::path file = rig.home.path() / "three.zel";
    writeBytes(file, "\"/p/1.jpg\"\r\n\"/p/2, with comma.jpg\"\r\n\"/p/3.bmp\"\r\n");
    rig.dialog.answers.push_back(file.string());
    rig.app.cmdOpenCollection1_Click();

    EXPECT_EQ(rig.view.items, (Strings{"/p/1.jpg", "/p/2, with comma.jpg", "/p/3.bmp"}));
    EXPECT_EQ(rig.view.path, file.string());
    EXPECT_EQ(rig.view.statusText, "Running a previous collection...");
    EXPECT_TRUE(rig.app.form().CollectionSaved);
    // No question about the old entry is expected. It was put straight into the view, not through
    // one of the form's handlers, and so does not count as an edit here.
    EXPECT_TRUE(rig.messages.shown.empty());
    ASSERT_EQ(rig.dialog.shown.size(), 1u);
    EXPECT_FALSE(rig.dialog.shown[0].save);
}

// One run of New: the state before it, the user's answers, and what must be left afterwards. The
// rows differ mainly in whether New goes on to clear the list or stops with everything as it was.
struct NewCase {
    const char* name;
    bool saved;  // the list was opened from a file, unchanged since
    Strings entries;
    std::optional<MessageAnswer> answer;  // to the question; none: no question expected
    // True queues a path for the save dialog. False leaves the queue empty, which the rig treats
    // as a cancelled dialog; the Yes_DialogCancelled row depends on that.
    bool dialogAnswers;
    // Every text shown, in order, so an additional message fails the test just as a missing one
    // does.
    Strings messages;
    std::string pathAfter;
    Strings listAfter;
    bool fileWritten;
    // GoogleTest finds this function by argument-dependent lookup when it prints a parameter.
    // Without it the output would show the struct's raw bytes instead of the case name.
    friend void PrintTo(const NewCase& c, std::ostream* os) { *os << c.name; }
};

class NewCollection : public testing::TestWithParam<NewCase> {};

TEST_P(NewCollection, AsksToSaveAnUnsavedList) {
    const NewCase& c = GetParam();
    AppRig rig;
    // The saved state is reached by a real open, since that is what sets CollectionSaved. The two
    // ASSERTs make sure the starting point holds before New is judged.
    if (c.saved) {
        const fs::path opened = rig.home.path() / "opened.zel";
        std::string bytes;
        for (const std::string& e : c.entries) bytes += textRecord(e);
        writeBytes(opened, bytes);
        rig.dialog.answers.push_back(opened.string());
        rig.app.cmdOpenCollection1_Click();
        ASSERT_EQ(rig.view.items, c.entries);
        ASSERT_TRUE(rig.app.form().CollectionSaved);
        rig.dialog.shown.clear();
    } else {
        // Entries set directly in the view leave CollectionSaved false, and New goes by that flag,
        // so it asks even when the list is empty.
        rig.view.items = c.entries;
    }
    // A marker that is neither empty nor "New", so the test can tell a path box left alone from
    // one that was reset.
    rig.view.path = "before";
    if (c.answer) rig.messages.answers.push_back(*c.answer);
    const fs::path file = rig.home.path() / "saved.zel";
    if (c.dialogAnswers) rig.dialog.answers.push_back(file.string());

    rig.app.cmdClear_Click();

    EXPECT_EQ(rig.messages.texts(), c.messages);
    if (c.answer) {
        // Guards the index into shown below; the question has to be the first message, ahead of
        // any result of the save.
        ASSERT_FALSE(rig.messages.shown.empty());
        EXPECT_EQ(rig.messages.shown[0].buttons, MessageButtons::YesNoCancel);
        EXPECT_EQ(rig.messages.shown[0].title, "Are you sure?");
    }
    EXPECT_EQ(rig.view.path, c.pathAfter);
    EXPECT_EQ(rig.view.items, c.listAfter);
    EXPECT_EQ(fs::exists(file), c.fileWritten);
    EXPECT_EQ(rig.app.form().CollectionSaved, c.saved || c.fileWritten);  // clearing leaves the flag alone
}

// New clears the list and sets the path box to "New" when the list is saved, when the answer is
// No, or when Yes leads to a finished save. It stops on Cancel, on a cancelled dialog, and on Yes
// with an empty list. In that last case two messages appear, the question and then kEmptyList, and
// the path box keeps "before".
INSTANTIATE_TEST_SUITE_P(
    Answers, NewCollection,
    testing::Values(
        NewCase{"SavedList_NoQuestion", true, {"a.jpg", "b.jpg"}, std::nullopt, false, {}, "New", {}, false},
        NewCase{"Unsaved_No", false, {"a.jpg"}, MessageAnswer::No, false, {kSaveFirst}, "New", {}, false},
        NewCase{"UnsavedEmpty_Yes",
                false,
                {},
                MessageAnswer::Yes,
                false,
                {kSaveFirst, kEmptyList},
                "before",
                {},
                false},
        NewCase{"Yes_DialogCancelled",
                false,
                {"a.jpg"},
                MessageAnswer::Yes,
                false,
                {kSaveFirst},
                "before",
                {"a.jpg"},
                false},
        NewCase{"Yes_Saved",
                false,
                {"a.jpg", "b.jpg"},
                MessageAnswer::Yes,
                true,
                {kSaveFirst, "Collection Saved"},
                "New",
                {},
                true},
        NewCase{"Cancel_KeepsEverything",
                false,
                {"a.jpg"},
                MessageAnswer::Cancel,
                false,
                {kSaveFirst},
                "before",
                {"a.jpg"},
                false}),
    [](const auto& info) { return std::string(info.param.name); });

// CollectionSaved is set by the open, and a drop through the form's handler has to undo its
// effect. With one entry opened and one dropped, Cancel must leave both in the list.
TEST(NewCollectionAfterOpen, AsksOnceFilesWereDropped) {
    AppRig rig;
    const fs::path file = rig.home.path() / "c.zel";
    writeBytes(file, "\"/p/a.jpg\"\r\n");
    rig.dialog.answers.push_back(file.string());
    rig.app.cmdOpenCollection1_Click();
    ASSERT_TRUE(rig.app.form().CollectionSaved);

    // A file dropped since the open would be lost without a word.
    rig.app.lstFileList_OLEDragDrop({"/p/dropped.jpg"});
    ASSERT_EQ(rig.view.listCount(), 2);
    rig.messages.answers.push_back(MessageAnswer::Cancel);
    rig.app.cmdClear_Click();
    EXPECT_EQ(rig.messages.texts(), Strings{kSaveFirst});
    EXPECT_EQ(rig.view.listCount(), 2);
}

// What the path box holds decides where Save Changes writes: an absolute path is written directly,
// anything else leads to the save dialog.
struct SaveChangesCase {
    const char* name;
    const char* pathBox;  // "<home>" stands for the temporary home
    bool expectDialog;
    const char* message;  // shown at each save; "" for none
    friend void PrintTo(const SaveChangesCase& c, std::ostream* os) { *os << c.name; }
};

class SaveChanges : public testing::TestWithParam<SaveChangesCase> {};

TEST_P(SaveChanges, WritesToThePathBoxOrAsks) {
    const SaveChangesCase& c = GetParam();
    AppRig rig;
    rig.view.items = {"/p/a.jpg", "/p/b.jpg"};
    // A copy, because the marker is replaced by the rig's own home, which is known only once the
    // rig exists.
    std::string pathBox = c.pathBox;
    // rfind with start position 0 can match only at the front, so this is a prefix test. The 6
    // below is the length of "<home>": "<home>/mine.zel" becomes the home path followed by
    // "/mine.zel".
    const bool inHome = pathBox.rfind("<home>", 0) == 0;
    if (inHome) pathBox.replace(0, 6, rig.home.path().string());
    rig.view.path = pathBox;
    const fs::path asked = rig.home.path() / "asked.zel";
    // Queued in every case, also where no dialog is expected. A dialog opened by mistake is still
    // recorded in shown and fails the check below.
    rig.dialog.answers.push_back(asked.string());

    // Twice: the file holds one copy of the list, not two.
    rig.app.cmdSaveChanges_Click();
    // Each dialog uses up one answer. Save As does not fill the path box, so the second save asks
    // again and needs an answer of its own.
    if (*c.message) rig.dialog.answers.push_back(asked.string());
    rig.app.cmdSaveChanges_Click();

    EXPECT_EQ(rig.dialog.shown.empty(), !c.expectDialog);
    // Both saves start from the same list, so the second must give the same reversed bytes.
    // Appending would double them, and reading the file back in between would turn them round.
    const std::string expected = "\"/p/b.jpg\"\r\n\"/p/a.jpg\"\r\n";
    if (inHome) {
        EXPECT_EQ(readBytes(rig.home.path() / "mine.zel"), expected);
    }
    if (c.expectDialog) {
        EXPECT_EQ(readBytes(asked), expected);
    }
    // One text for each of the two clicks.
    const Strings messages = *c.message ? Strings{c.message, c.message} : Strings{};
    EXPECT_EQ(rig.messages.texts(), messages);
    // "New" is the path box's text after the New command, not a file name. Taken as a relative
    // path it would create a file called New in the working directory.
    EXPECT_FALSE(fs::exists(fs::current_path() / "New"));
}

// The last row shows that a file name alone is not enough: "mine.zel" without a folder is treated
// like an empty box and asks.
INSTANTIATE_TEST_SUITE_P(
    PathBox, SaveChanges,
    testing::Values(SaveChangesCase{"Empty_ActsAsSaveAs", "", true, "Collection Saved"},
                    SaveChangesCase{"AbsolutePath_Written", "<home>/mine.zel", false, "Collection Saved"},
                    SaveChangesCase{"New_ActsAsSaveAs", "New", true, "Collection Saved"},
                    SaveChangesCase{"RelativeText_ActsAsSaveAs", "mine.zel", true, "Collection Saved"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveAs, KeepsThePathBox) {
    AppRig rig;
    rig.view.items = {"/p/a.jpg"};
    const fs::path first = rig.home.path() / "first.zel";
    const fs::path second = rig.home.path() / "second.zel";
    rig.view.path = first.string();
    rig.dialog.answers.push_back(second.string());
    rig.app.cmdSaveCollection1_Click();
    EXPECT_EQ(rig.view.path, first.string());
    EXPECT_TRUE(fs::exists(second));
    EXPECT_FALSE(fs::exists(first));
    rig.view.items.push_back("/p/b.jpg");
    rig.app.cmdSaveChanges_Click();
    EXPECT_EQ(readBytes(first), "\"/p/b.jpg\"\r\n\"/p/a.jpg\"\r\n");
    EXPECT_EQ(readBytes(second), "\"/p/a.jpg\"\r\n");

    // Save As with an empty list: only the message, no dialog.
    rig.dialog.shown.clear();
    // Both logs are emptied so the checks below see only what this last click does.
    rig.messages.shown.clear();
    rig.view.clearList();
    rig.app.cmdSaveCollection1_Click();
    EXPECT_EQ(rig.messages.texts(), Strings{kEmptyList});
    EXPECT_TRUE(rig.dialog.shown.empty());
}

// Both targets are absolute paths, so Save Changes tries to write them without asking. Each
// attempt must end in exactly one message that is not the success text, and the list must still
// count as unsaved.
TEST(SaveChangesFailure, IsReported) {
    AppRig rig;
    rig.view.items = {"/p/a.jpg"};
    // A folder where the file should go, and a file whose folder is missing.
    const fs::path folder = rig.home.path() / "taken.zel";
    fs::create_directories(folder);
    for (const fs::path& target : {folder, rig.home.path() / "missing" / "x.zel"}) {
        SCOPED_TRACE(target.string());
        // Without this the second round would count the first round's message too.
        rig.messages.shown.clear();
        rig.view.path = target.string();
        rig.app.cmdSaveChanges_Click();
        ASSERT_EQ(rig.messages.shown.size(), 1u);
        EXPECT_NE(rig.messages.shown[0].text, "Collection Saved");
        EXPECT_FALSE(rig.app.form().CollectionSaved);
    }
    // The folder must survive; a save that replaces its target by deleting it first could remove
    // an empty one.
    EXPECT_TRUE(fs::is_directory(folder));
    // No temporary file is left behind.
    EXPECT_EQ(fileNames(rig.home.path()), Strings{"taken.zel"});
}

// One file content and what opening it must give.
struct BadInputCase {
    const char* name;
    // A plain function pointer, which a lambda without captures converts to. The content is built
    // when the test runs, so the 10 MB string and the 32768 records are not made while the tests
    // are being registered.
    std::string (*bytes)();
    int count;          // entries opened; -1: not checked
    const char* first;  // the first entry; nullptr: not checked
    // True means exactly one message, false means none at all.
    bool message;
    friend void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }
};

class OpenBadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(OpenBadInput, OpensWhatItCanAndSavesItBack) {
    const BadInputCase& c = GetParam();
    const std::string bytes = c.bytes();
    AppRig rig;
    const fs::path file = rig.home.path() / "bad.zel";
    writeBytes(file, bytes);
    rig.dialog.answers.push_back(file.string());
    rig.app.cmdOpenCollection1_Click();

    if (c.count >= 0) {
        EXPECT_EQ(rig.view.listCount(), c.count);
    }
    // Holds for every input, including rows that leave the count unchecked.
    EXPECT_LE(rig.view.listCount(), MainView::kMaxEntries);
    if (c.first) {
        ASSERT_GT(rig.view.listCount(), 0);
        EXPECT_EQ(rig.view.listItem(0), c.first);
    }
    EXPECT_EQ(rig.messages.shown.size(), c.message ? 1u : 0u);

    // What was read saves back byte for byte (bytes that are no UTF-8 included).
    const bool crlfEnd = bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0;
    // The round trip can give back the same bytes only if everything was read, something was read,
    // and the file ended in CR LF, since saving writes CR LF after each record. The LF-only and
    // no-last-line-end rows are left out for that reason. The invalid UTF-8 row passes all three
    // conditions and shows that its bytes are not converted on the way.
    if (!c.message && c.count > 0 && crlfEnd) {
        const fs::path copy = rig.home.path() / "copy.zel";
        rig.dialog.answers.push_back(copy.string());
        rig.app.cmdSaveCollection1_Click();
        // The copy now holds the reversed list; opening it puts that order into the view, ready
        // for the second reversal.
        rig.dialog.answers.push_back(copy.string());
        rig.app.cmdOpenCollection1_Click();
        rig.dialog.answers.push_back(copy.string());
        rig.app.cmdSaveCollection1_Click();  // reversed twice: file order again
        EXPECT_EQ(readBytes(copy), bytes);
    }
}

// Three rows mark the limits. Bytes that are not text and a single line of 10 MB open no entries
// and give a message. Of 32768 records 32767 are opened, also with a message, so the list is cut
// by one entry and the user is told.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenBadInput,
    testing::Values(
        BadInputCase{"LfOnlyLines", [] { return std::string("\"/a.jpg\"\n\"/b.jpg\"\n"); }, 2, "/a.jpg", false},
        BadInputCase{"NoLastLineEnd", [] { return std::string("\"/a.jpg\"\r\n\"/b.jpg\""); }, 2, "/a.jpg", false},
        BadInputCase{"InvalidUtf8KeptAsBytes", [] { return std::string("\"/\xff\xfe.jpg\"\r\n"); }, 1, "/\xff\xfe.jpg",
                     false},
        BadInputCase{"Binary",
                     [] {
                         std::string binary;
                         // 37 is odd, so the products modulo 256 run through all 256 byte values
                         // before repeating: i = 1 gives 37, i = 7 gives 259 - 256 = 3. 4096 bytes
                         // hold each value 16 times, NUL included.
                         for (int i = 0; i < 4096; ++i) binary.push_back(char((i * 37) % 256));
                         return binary;
                     },
                     0, nullptr, true},
        BadInputCase{"Line10MBIsDamaged", [] { return std::string(std::size_t{10} * 1024 * 1024, 'x'); }, 0, nullptr,
                     true},
        BadInputCase{"Records32768",
                     [] {
                         std::string many;
                         // One record more than MainView::kMaxEntries, the smallest file that does
                         // not fit.
                         for (int i = 0; i < 32768; ++i) many += textRecord("/p/" + std::to_string(i) + ".jpg");
                         return many;
                     },
                     32767, "/p/0.jpg", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be found differs from one that is refused for its content. Here the path box
// and the status text already show the chosen file when the read fails; only CollectionSaved stays
// false.
TEST(OpenFailure, ClosesItsFile) {
    AppRig rig;
    rig.view.items = {"/p/old.jpg"};
    // Chosen, then gone before it is read.
    const fs::path gone = rig.home.path() / "gone.zel";
    rig.dialog.answers.push_back(gone.string());
    rig.app.cmdOpenCollection1_Click();
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    // Compared in lower case, so the test fixes the words but not their capitals; the whole text
    // is printed on failure.
    EXPECT_NE(lower(rig.messages.shown[0].text).find("not found"), std::string::npos) << rig.messages.shown[0].text;
    EXPECT_EQ(rig.view.path, gone.string());
    EXPECT_EQ(rig.view.statusText, "Running a previous collection...");
    EXPECT_FALSE(rig.app.form().CollectionSaved);

    // The number used for reading is free again: a later open works.
    const fs::path good = rig.home.path() / "good.zel";
    // A second open has to succeed in full. If the failed one had kept its file number in use,
    // this open could fail.
    writeBytes(good, "\"/p/a.jpg\"\r\n");
    rig.dialog.answers.push_back(good.string());
    rig.app.cmdOpenCollection1_Click();
    EXPECT_EQ(rig.view.items, Strings{"/p/a.jpg"});
    EXPECT_TRUE(rig.app.form().CollectionSaved);
}

// ---- a file opened in part is never saved over

std::string records(int n) {
    std::string bytes;
    // records(2) holds "/p/0.jpg" and then "/p/1.jpg", each as a quoted line with CR LF. The
    // number in the name shows an entry's place in the file, so a lost or reordered record is
    // visible.
    for (int i = 0; i < n; ++i) bytes += textRecord("/p/" + std::to_string(i) + ".jpg");
    return bytes;
}

// Follows one partly opened file through every save command. Of 40000 records the list takes
// 32767, so writing the list back over the source would lose the other 7233. The source's bytes
// are compared again after each attempt on it. The steps build on each other and must stay in this
// order.
TEST(CappedOpen, SaveChangesAsksForAnotherNameAndTheSourceKeepsEveryRecord) {
#ifdef _WIN32
    GTEST_SKIP() << "mingw-w64's std::filesystem makes no symlinks";
#endif
    AppRig rig;
    const fs::path source = rig.home.path() / "big.zel";
    const std::string bytes = records(40000);
    writeBytes(source, bytes);
    rig.dialog.answers.push_back(source.string());
    rig.app.cmdOpenCollection1_Click();
    // Stops the test if the cap moves above 40000 entries, because the file would then be opened
    // whole and the rest would prove nothing.
    ASSERT_EQ(rig.view.listCount(), MainView::kMaxEntries);
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    // The message has to name the file, so the user knows which collection was cut.
    EXPECT_NE(rig.messages.shown[0].text.find(source.string()), std::string::npos) << rig.messages.shown[0].text;
    EXPECT_EQ(rig.view.path, source.string());

    // Save Changes asks for a name; cancelled, nothing is written.
    rig.dialog.shown.clear();
    rig.messages.shown.clear();
    // No answer is queued, so the dialog counts as cancelled. The path box holds an absolute path,
    // which would normally be written without asking; here the dialog must come up all the same.
    rig.app.cmdSaveChanges_Click();
    ASSERT_EQ(rig.dialog.shown.size(), 1u);
    EXPECT_TRUE(rig.dialog.shown[0].save);
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_EQ(readBytes(source), bytes);

    // Save As onto the source itself, by its name or through a link, is refused.
    const fs::path link = rig.home.path() / "link.zel";
    // The link has a different name but leads to the same file, so comparing path texts alone
    // would let the save through and overwrite the source.
    fs::create_symlink(source, link);
    for (const fs::path& name : {source, link}) {
        SCOPED_TRACE(name.string());
        rig.messages.shown.clear();
        rig.dialog.answers.push_back(name.string());
        rig.app.cmdSaveCollection1_Click();
        ASSERT_EQ(rig.messages.shown.size(), 1u);
        // The refusal names the path the user picked, which for the second round is the link and
        // not the file behind it.
        EXPECT_NE(rig.messages.shown[0].text.find(name.string()), std::string::npos) << rig.messages.shown[0].text;
        EXPECT_NE(rig.messages.shown[0].text, "Collection Saved");
        EXPECT_EQ(readBytes(source), bytes);
    }

    // Another name takes the opened part; the path box still names the source,
    // and Save Changes still asks.
    const fs::path part = rig.home.path() / "part.zel";
    rig.messages.shown.clear();
    rig.dialog.answers.push_back(part.string());
    // The same command as before, now with a name to write to. Saving the part is allowed as long
    // as it goes somewhere other than the source.
    rig.app.cmdSaveChanges_Click();
    EXPECT_EQ(rig.messages.texts(), Strings{"Collection Saved"});
    std::string reversedPart;
    // Indexes run from 32766 down to 0: the entries that were opened, in the reversed order of
    // every save.
    for (int i = MainView::kMaxEntries - 1; i >= 0; --i) reversedPart += textRecord("/p/" + std::to_string(i) + ".jpg");
    EXPECT_EQ(readBytes(part), reversedPart);
    EXPECT_EQ(rig.view.path, source.string());
    rig.dialog.shown.clear();
    // A successful save of the part does not lift the guard, because the path box still names the
    // source. With no answer queued this dialog is cancelled again.
    rig.app.cmdSaveChanges_Click();
    EXPECT_EQ(rig.dialog.shown.size(), 1u);
    EXPECT_EQ(readBytes(source), bytes);

    // A whole open of another file ends the guard: Save Changes writes there.
    const fs::path small = rig.home.path() / "small.zel";
    // Two records fit in the list, so this open is complete and the path box names a file that the
    // list fully represents.
    writeBytes(small, records(2));
    rig.dialog.answers.push_back(small.string());
    rig.app.cmdOpenCollection1_Click();
    rig.dialog.shown.clear();
    rig.app.cmdSaveChanges_Click();
    EXPECT_TRUE(rig.dialog.shown.empty());
    // Entry 1 before entry 0: the file was written again from the list, since its earlier content
    // had them the other way round.
    EXPECT_EQ(readBytes(small), textRecord("/p/1.jpg") + textRecord("/p/0.jpg"));
}

// ---- a file that is no collection is refused whole

struct NotACollectionCase {
    const char* name;
    std::string bytes;
    bool refused;
    friend void PrintTo(const NotACollectionCase& c, std::ostream* os) { *os << c.name; }
};

class OpenNotACollection : public testing::TestWithParam<NotACollectionCase> {};

// A refused open must not leave anything half changed. The test first sets up a collection that is
// open and running, then picks the other file and compares the list, the path box, the status text
// and the saved flag, and lastly what a new run puts in the store.
TEST_P(OpenNotACollection, LeavesListPathStatusAndStoreAsTheyWere) {
    const NotACollectionCase& c = GetParam();
    AppRig rig;
    // A collection opened and running.
    const fs::path running = rig.home.path() / "running.zel";
    writeBytes(running, records(2));
    rig.dialog.answers.push_back(running.string());
    rig.app.cmdOpenCollection1_Click();
    rig.app.cmdRun1_Click();
    // The run has to finish before its results are looked at; the test does this after each click
    // on Run.
    rig.finishRun();
    ASSERT_EQ(rig.messages.shown.size(), 0u);
    // Set by hand to a known text, so an open that changes the status before it judges the content
    // would show.
    rig.view.statusText = "Status: Running - Using current list";

    const fs::path file = rig.home.path() / "picked.zel";
    writeBytes(file, c.bytes);
    rig.dialog.answers.push_back(file.string());
    rig.app.cmdOpenCollection1_Click();

    if (!c.refused) {
        EXPECT_TRUE(rig.messages.shown.empty());
        EXPECT_EQ(rig.view.path, file.string());
        // The remaining checks describe a refusal. An accepted file only has to open without a
        // message and take over the path box.
        return;
    }
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_NE(rig.messages.shown[0].text.find(file.string()), std::string::npos) << rig.messages.shown[0].text;
    // The entries of running.zel, in file order: the list was neither cleared nor partly filled.
    EXPECT_EQ(rig.view.items, (Strings{"/p/0.jpg", "/p/1.jpg"}));
    EXPECT_EQ(rig.view.path, running.string());
    EXPECT_EQ(rig.view.statusText, "Status: Running - Using current list");
    EXPECT_TRUE(rig.app.form().CollectionSaved);

    // Run again: the store still holds the collection that was running.
    rig.app.cmdRun1_Click();
    rig.finishRun();
    // The store's files after a run over two entries: the path of the collection and the first
    // entry are quoted records, while the total is a bare number with CR LF.
    EXPECT_EQ(readBytes(rig.home.dataFolder() / "collection.dat"), textRecord(running.string()));
    EXPECT_EQ(readBytes(rig.home.dataFolder() / "file0.dat"), textRecord("/p/0.jpg"));
    EXPECT_EQ(readBytes(rig.home.dataFolder() / "totalfiles.dat"), "2\r\n");
}

// Among control characters, tab, CR and LF count as text, and NUL, 0x01, 0x1B and 0x7F do not;
// bytes above 0x7F are accepted in the UTF-8 names. In NulLateInText the NUL comes after 3000
// records, at offset 43890, so a check of only the first few kilobytes would miss it. It is built
// with std::string(1, '\0') because a literal "\0" converts to an empty string.
INSTANTIATE_TEST_SUITE_P(
    Bytes, OpenNotACollection,
    testing::Values(NotACollectionCase{"JpegHeader", hexBytes("FF D8 FF E0 00 10 4A 46 49 46 00 01"), true},
                    NotACollectionCase{"NulLateInText", records(3000) + std::string(1, '\0') + "\r\n", true},
                    NotACollectionCase{"EscapeInAName", textRecord("/p/a\x1b[31m.jpg"), true},
                    NotACollectionCase{"ControlAfterTheQuote", "\"/p/a.jpg\"\x01\r\n", true},
                    NotACollectionCase{"Delete", textRecord("/p/a\x7f.jpg"), true},
                    NotACollectionCase{"TabsCrAndLfAreText", "\"/p/a\tb.jpg\"\r\"/p/c.jpg\"\n\"/p/d.jpg\"\r\n", false},
                    NotACollectionCase{"Utf8Names", textRecord("/p/\xc3\xa9t\xc3\xa9.jpg"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- unsaved edits are asked about before they would be lost

// A way of leaving the list: true when it went on (the list replaced, the
// window unloaded, the close allowed).
struct Way {
    const char* name;
    // Queues what the user picks in the way's own dialog, if it has one.
    void (*queueOwnDialog)(AppRig&, const std::string& other);
    // Performs the step and reports whether it went through. For the close box the result is the
    // handler's own answer; the two exit commands are judged by whether the window was unloaded,
    // and the two opens by the list now holding the other file's single entry.
    bool (*leave)(AppRig&, const std::string& other);
    friend void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }
};

// The ways differ only in the command and in how success shows, so each question-and-answer rule
// below is tested on all five by the same code.
const Way kWays[] = {
    {"OpenCollection", [](AppRig& r, const std::string& other) { r.dialog.answers.push_back(other); },
     [](AppRig& r, const std::string&) {
         r.app.cmdOpenCollection1_Click();
         return r.view.items == Strings{"/p/other.jpg"};
     }},
    {"HandedOverFile", [](AppRig&, const std::string&) {},
     [](AppRig& r, const std::string& other) {
         // The path comes as an argument, so this way has no dialog of its own to queue for.
         r.app.anotherStart(other);
         return r.view.items == Strings{"/p/other.jpg"};
     }},
    {"StopRunAndExit", [](AppRig&, const std::string&) {},
     [](AppRig& r, const std::string&) {
         r.app.cmdStopExit_Click();
         // The length is given because the content ends in a NUL, which a plain literal would
         // drop.
         const bool stopped = readBytes(r.home.settingsFolder() / "running") == std::string("no\0", 3);
         // The run may be stopped only together with the exit. If the user cancels the question,
         // the window stays and the run must go on too.
         EXPECT_EQ(stopped, r.view.unloaded);
         return r.view.unloaded;
     }},
    {"ContinueRunAndExit", [](AppRig&, const std::string&) {},
     [](AppRig& r, const std::string&) {
         r.app.ContinueExit_Click();
         return r.view.unloaded;
     }},
    {"CloseBox", [](AppRig&, const std::string&) {},
     [](AppRig& r, const std::string&) { return r.app.Form_QueryUnload(UnloadMode::CloseBox); }},
};

// The order must match the names array in replyName, which is indexed by these values.
enum class Reply { Cancel, No, YesSaved, YesDialogCancelled };

const char* replyName(Reply r) {
    const char* const names[] = {"Cancel", "No", "YesSaved", "YesDialogCancelled"};
    return names[int(r)];
}

class LeavingWithEdits : public testing::TestWithParam<std::tuple<Way, Reply>> {};

// Runs each way against each reply. No and a finished save let the way go on; Cancel and a
// cancelled save dialog must leave the list, the path box, the window and the run as they were.
TEST_P(LeavingWithEdits, AsksFirstAndCancelChangesNothing) {
    const auto& [way, reply] = GetParam();
    AppRig rig;
    // A collection opened and running, then a file dropped on the list.
    const fs::path opened = rig.home.path() / "a.zel";
    writeBytes(opened, records(2));
    const fs::path other = rig.home.path() / "other.zel";
    writeBytes(other, textRecord("/p/other.jpg"));
    rig.dialog.answers.push_back(opened.string());
    rig.app.cmdOpenCollection1_Click();
    rig.app.cmdRun1_Click();
    rig.finishRun();
    // The drop comes after the run, so the list now differs both from a.zel and from what is
    // running.
    rig.app.lstFileList_OLEDragDrop({"/p/dropped.jpg"});
    const Strings edited{"/p/0.jpg", "/p/1.jpg", "/p/dropped.jpg"};
    ASSERT_EQ(rig.view.items, edited);
    // The checks below take the first message to be the question, so whatever the setup showed is
    // removed.
    rig.messages.shown.clear();
    rig.dialog.shown.clear();

    const fs::path saved = rig.home.path() / "saved.zel";
    rig.messages.answers.push_back(reply == Reply::Cancel ? MessageAnswer::Cancel
                                   : reply == Reply::No   ? MessageAnswer::No
                                                          : MessageAnswer::Yes);
    if (reply == Reply::YesSaved) rig.dialog.answers.push_back(saved.string());
    // An explicit cancel is needed here. With nothing queued, the save dialog of the
    // OpenCollection way would take the answer meant for the open dialog and save over other.zel.
    if (reply == Reply::YesDialogCancelled) rig.dialog.answers.push_back(std::nullopt);
    // Queued last: the save dialog, if there is one, uses the first answer and the way's own
    // dialog the next.
    way.queueOwnDialog(rig, other.string());

    const bool wentOn = way.leave(rig, other.string());

    ASSERT_FALSE(rig.messages.shown.empty());
    EXPECT_EQ(rig.messages.shown[0].text, kSaveFirst);
    EXPECT_EQ(rig.messages.shown[0].buttons, MessageButtons::YesNoCancel);
    EXPECT_EQ(rig.messages.shown[0].title, "Are you sure?");
    const bool goesOn = reply == Reply::No || reply == Reply::YesSaved;
    EXPECT_EQ(wentOn, goesOn);
    EXPECT_EQ(fs::exists(saved), reply == Reply::YesSaved);
    if (reply == Reply::YesSaved) {
        // The save holds the edited list, the dropped entry included, and it is written before the
        // list is replaced or the window goes.
        EXPECT_EQ(readBytes(saved), textRecord("/p/dropped.jpg") + textRecord("/p/1.jpg") + textRecord("/p/0.jpg"));
    }
    if (!goesOn) {
        EXPECT_EQ(rig.view.items, edited);
        EXPECT_EQ(rig.view.path, opened.string());
        EXPECT_FALSE(rig.view.unloaded);
        // Four bytes with the closing NUL: the run is still marked as on.
        EXPECT_EQ(readBytes(rig.home.settingsFolder() / "running"), std::string("yes\0", 4));
        // Nothing was read from the other file: it was never even chosen.
        for (const auto& shown : rig.dialog.shown) EXPECT_TRUE(shown.save);
        // Asked again, the question comes again.
        rig.messages.shown.clear();
        rig.messages.answers.push_back(MessageAnswer::Cancel);
        // A cancelled question must not mark the edits as dealt with. The result is ignored, since
        // the texts show whether it asked.
        way.leave(rig, other.string());
        EXPECT_EQ(rig.messages.texts(), Strings{kSaveFirst});
    }
}

// Five ways times four replies give 20 tests, named like OpenCollection_Cancel. GoogleTest
// requires the names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(WaysAndReplies, LeavingWithEdits,
                         testing::Combine(testing::ValuesIn(kWays),
                                          testing::Values(Reply::Cancel, Reply::No, Reply::YesSaved,
                                                          Reply::YesDialogCancelled)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    replyName(std::get<1>(info.param));
                         });

// A list that holds nothing unsaved leaves without a question.
struct NoEditsCase {
    const char* name;
    // Receives the path of a.zel, which holds two entries; rows that do not need the file ignore
    // it.
    void (*steps)(AppRig&, const fs::path& opened);
    friend void PrintTo(const NoEditsCase& c, std::ostream* os) { *os << c.name; }
};

class LeavingWithoutEdits : public testing::TestWithParam<std::tuple<Way, NoEditsCase>> {};

// The counterpart of the test above: the same five ways must go through without a message when
// nothing would be lost.
TEST_P(LeavingWithoutEdits, AsksNothing) {
    const auto& [way, c] = GetParam();
    AppRig rig;
    const fs::path opened = rig.home.path() / "a.zel";
    writeBytes(opened, records(2));
    const fs::path other = rig.home.path() / "other.zel";
    writeBytes(other, textRecord("/p/other.jpg"));
    c.steps(rig, opened);
    // Only messages from the leaving itself count, not those of the steps, such as "Collection
    // Saved".
    rig.messages.shown.clear();
    way.queueOwnDialog(rig, other.string());

    EXPECT_TRUE(way.leave(rig, other.string()));
    EXPECT_EQ(rig.messages.texts(), Strings{});
}

INSTANTIATE_TEST_SUITE_P(
    WaysAndLists, LeavingWithoutEdits,
    testing::
        Combine(
            testing::ValuesIn(kWays),
            testing::
                Values(NoEditsCase{"Opened",
                                   [](AppRig& r, const fs::path& opened) {
                                       r.dialog.answers.push_back(opened.string());
                                       r.app.cmdOpenCollection1_Click();
                                   }},
                       NoEditsCase{"EditedThenSaved",
                                   [](AppRig& r, const fs::path&) {
                                       // addFilesPicked counts as an edit, so it is the save in
                                       // the next lines that makes the question unnecessary.
                                       r.app.addFilesPicked({"/p/x.jpg"});
                                       r.dialog.answers.push_back((r.home.path() / "x.zel").string());
                                       r.app.cmdSaveCollection1_Click();
                                   }},
                       // The restored list is the running one, though not opened from a file.
                       NoEditsCase{
                           "RestoredAtStart",
                           [](AppRig& r, const fs::path& opened) {
                               writeStore(r.home, {{"/p/x.jpg", "/p/y.jpg"}, 1, opened.string()});
                               // Loading comes before showing; the two calls together stand for a
                               // program start, and the stored list is in the view after them.
                               r.app.Form_Load();
                               r.app.Form_Shown();
                               // Inside a lambda a failed ASSERT leaves only the lambda, not the
                               // test, and it compiles only because the lambda returns void.
                               ASSERT_EQ(r.view.listCount(), 2);
                           }},
                       // Every entry removed: nothing is left to save.
                       NoEditsCase{
                           "EditedToEmpty",
                           [](AppRig& r, const fs::path& opened) {
                               r.dialog.answers.push_back(opened.string());
                               r.app.cmdOpenCollection1_Click();
                               // Removes the first entry until none is left. The loop ends only
                               // because each click takes out the current entry, and current is
                               // set again each time.
                               while (r.view.listCount() > 0) {
                                   r.view.current = 0;
                                   r.app.Command3_Click();
                               }
                           }})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name; });

// The list must ask after an entry is taken out as well as after one is added. Each round uses a
// rig of its own, so neither edit can stand in for the other.
TEST(UnsavedEdits, RemovedOrPickedEntriesCountAsEdits) {
    for (const bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "removed" : "picked");
        AppRig rig;
        const fs::path opened = rig.home.path() / "a.zel";
        writeBytes(opened, records(2));
        rig.dialog.answers.push_back(opened.string());
        rig.app.cmdOpenCollection1_Click();
        if (remove) {
            // Removes the second of two entries. One stays, which matters: a list edited down to
            // nothing leaves without a question.
            rig.view.current = 1;
            rig.app.Command3_Click();
        } else {
            rig.app.addFilesPicked({"/p/x.jpg"});
        }
        rig.messages.answers.push_back(MessageAnswer::Cancel);
        rig.app.ContinueExit_Click();
        EXPECT_EQ(rig.messages.texts(), Strings{kSaveFirst});
        EXPECT_FALSE(rig.view.unloaded);
    }
}

// The same handler as the close box way, and an unsaved entry in the list, but for the session's
// end it allows the close at once and shows nothing.
TEST(UnsavedEdits, TheSessionsEndAsksNothing) {
    AppRig rig;
    rig.app.addFilesPicked({"/p/x.jpg"});
    EXPECT_TRUE(rig.app.Form_QueryUnload(UnloadMode::SessionEnd));
    EXPECT_TRUE(rig.messages.shown.empty());
}

// ---- a file that plainly is no collection is never written over

struct OverwriteCase {
    const char* name;
    std::string bytes;  // the file's content before
    bool refused;
    friend void PrintTo(const OverwriteCase& c, std::ostream* os) { *os << c.name; }
};

// saveWayName indexes its names by these values, so both lists must keep the same order.
enum class SaveWay { SaveChanges, SaveAs, NewCollectionYes };

std::string saveWayName(SaveWay w) {
    const char* const names[] = {"SaveChanges", "SaveAs", "NewCollectionYes"};
    return names[int(w)];
}

class SaveOverAFile : public testing::TestWithParam<std::tuple<SaveWay, OverwriteCase>> {};

// Each save command is aimed at an existing file. The decision goes by the file's content, not its
// name: target.jpg is replaced when it holds a collection or nothing, and refused when it holds
// other data.
TEST_P(SaveOverAFile, RefusesOneThatIsNoCollection) {
    const auto& [saveWay, c] = GetParam();
    AppRig rig;
    // Gives the list something to save; without an entry each command would stop at kEmptyList
    // before it looked at the target.
    rig.app.addFilesPicked({"/p/a.jpg"});
    // A folder of its own, so the listing at the end shows just the target and anything a refused
    // save might have left beside it.
    const fs::path target = rig.home.path() / "pics" / "target.jpg";
    writeBytes(target, c.bytes);
    rig.view.path = "before";
    switch (saveWay) {
        case SaveWay::SaveChanges:
            rig.view.path = target.string();
            rig.app.cmdSaveChanges_Click();
            break;
        case SaveWay::SaveAs:
            rig.dialog.answers.push_back(target.string());
            rig.app.cmdSaveCollection1_Click();
            break;
        case SaveWay::NewCollectionYes:
            // New asks its question first, so the save dialog is reached only with a Yes in the
            // queue.
            rig.messages.answers.push_back(MessageAnswer::Yes);
            rig.dialog.answers.push_back(target.string());
            rig.app.cmdClear_Click();
            break;
    }

    const Strings texts = rig.messages.texts();
    ASSERT_FALSE(texts.empty());
    if (!c.refused) {
        // The last text is the result. For New the question comes before it, so the first message
        // would be the wrong one to check.
        EXPECT_EQ(texts.back(), "Collection Saved");
        EXPECT_EQ(readBytes(target), textRecord("/p/a.jpg"));
        return;
    }
    EXPECT_EQ(readBytes(target), c.bytes);
    EXPECT_NE(texts.back().find(target.string()), std::string::npos) << texts.back();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Collection Saved"), 0);
    EXPECT_FALSE(rig.app.form().CollectionSaved);
    EXPECT_EQ(rig.view.items, Strings{"/p/a.jpg"});  // New did not clear what it could not save
    EXPECT_EQ(fileNames(target.parent_path()), Strings{"target.jpg"});
}

// NulAfterText begins with three valid records, so a look at the start alone would accept it. An
// empty file has nothing to lose and may be written. Three commands and four contents give 12
// tests.
INSTANTIATE_TEST_SUITE_P(
    Targets, SaveOverAFile,
    testing::Combine(testing::Values(SaveWay::SaveChanges, SaveWay::SaveAs, SaveWay::NewCollectionYes),
                     testing::Values(OverwriteCase{"Jpeg", hexBytes("FF D8 FF E0 00 10 4A 46 49 46 00 01"), true},
                                     OverwriteCase{"NulAfterText", records(3) + std::string(1, '\0'), true},
                                     OverwriteCase{"Collection", records(3), false},
                                     OverwriteCase{"EmptyFile", "", false})),
    [](const auto& info) { return saveWayName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name; });

// ---- a collection file's own name must fit in a record

struct NameCase {
    const char* name;
    const char* fileName;
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

enum class NameWay { Open, HandedOver, SaveAs, SaveChanges };

std::string nameWayName(NameWay w) {
    const char* const names[] = {"Open", "HandedOver", "SaveAs", "SaveChanges"};
    return names[int(w)];
}

class UnrecordableName : public testing::TestWithParam<std::tuple<NameWay, NameCase>> {};

// Run stores the collection's path as a record, so a name with a quote or a line break must be
// turned away when the file is opened or saved. The four ways share one expected message and leave
// the list as it was.
TEST_P(UnrecordableName, IsRefusedAndNothingChanges) {
    const auto& [nameWay, c] = GetParam();
    AppRig rig;
    const fs::path opened = rig.home.path() / "a.zel";
    writeBytes(opened, records(2));
    rig.dialog.answers.push_back(opened.string());
    rig.app.cmdOpenCollection1_Click();
    const fs::path folder = rig.home.path() / "names";
    const fs::path bad = folder / c.fileName;
    // Opening needs the file to be there first; saving needs it absent, so that the empty folder
    // afterwards shows nothing was written.
    const bool opening = nameWay == NameWay::Open || nameWay == NameWay::HandedOver;
    fs::create_directories(folder);
    // Where the file system can hold the name (not on Windows), the file is
    // there to be read: only its name is refused.
    bool exists = false;
    if (opening) {
        // Some file systems reject such names. The failed write is then ignored and exists stays
        // false; the program must still complain about the name rather than about a file it cannot
        // find.
        try {
            writeBytes(bad, records(1));
            exists = true;
        } catch (const std::exception&) {
        }
    }

    switch (nameWay) {
        case NameWay::Open:
            rig.dialog.answers.push_back(bad.string());
            rig.app.cmdOpenCollection1_Click();
            break;
        case NameWay::HandedOver: rig.app.anotherStart(bad.string()); break;
        case NameWay::SaveAs:
            rig.dialog.answers.push_back(bad.string());
            rig.app.cmdSaveCollection1_Click();
            break;
        case NameWay::SaveChanges:
            rig.view.path = bad.string();
            rig.app.cmdSaveChanges_Click();
            break;
    }

    ASSERT_EQ(rig.messages.shown.size(), 1u);
    const std::string& text = rig.messages.shown[0].text;
    EXPECT_NE(text.find("a collection file cannot hold a name with a double quote or a line break in it"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(bad.string()), std::string::npos) << text;
    EXPECT_EQ(rig.view.items, (Strings{"/p/0.jpg", "/p/1.jpg"}));
    // The folder holds just what the test itself put there: the one file if it could be made,
    // otherwise nothing, and for the two saves nothing.
    EXPECT_EQ(fileNames(folder), exists ? Strings{c.fileName} : Strings{});
    // Not checked for saves, because the SaveChanges way put the refused name into the path box
    // itself.
    if (opening) {
        EXPECT_EQ(rig.view.path, opened.string());
    }
    // Run records the collection that was opened, never the refused name.
    rig.app.cmdRun1_Click();
    rig.finishRun();
    EXPECT_EQ(readBytes(rig.home.dataFolder() / "collection.dat"), textRecord(opened.string()));
}

// Four ways and three names give 12 tests; CR and LF are tried apart, as either one alone breaks a
// line.
INSTANTIATE_TEST_SUITE_P(
    Names, UnrecordableName,
    testing::Combine(testing::Values(NameWay::Open, NameWay::HandedOver, NameWay::SaveAs, NameWay::SaveChanges),
                     testing::Values(NameCase{"DoubleQuote", "my \"best\".zel"}, NameCase{"Cr", "two\rlines.zel"},
                                     NameCase{"Lf", "two\nlines.zel"})),
    [](const auto& info) { return nameWayName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name; });

// ---- Run records the collection last opened or saved with success

struct RecordedCase {
    const char* name;
    // Steps on a rig whose list holds two entries and whose file a.zel exists;
    // answers the path that Run must record ("" for none).
    std::function<std::string(AppRig&)> steps;
    friend void PrintTo(const RecordedCase& c, std::ostream* os) { *os << c.name; }
};

class RunRecords : public testing::TestWithParam<RecordedCase> {};

// The recorded path follows the last success, not the path box. After a failed open the box names
// the missing file, yet Run must still store the collection opened before it.
TEST_P(RunRecords, TheCollectionLastOpenedOrSaved) {
    AppRig rig;
    writeBytes(rig.home.path() / "a.zel", records(2));
    // The steps return the expected path because it lies in the rig's temporary home, which is not
    // known when the cases are listed.
    std::string expected = GetParam().steps(rig);
    rig.messages.shown.clear();
    rig.app.cmdRun1_Click();
    rig.finishRun();
    EXPECT_EQ(readBytes(rig.home.dataFolder() / "collection.dat"), textRecord(expected));
    EXPECT_EQ(rig.view.statusText, "Status: Running - Using current list");
}

// Opens a.zel, written by the test body before the steps run, and returns its path as the one to
// expect.
std::string openA(AppRig& rig) {
    std::string a = (rig.home.path() / "a.zel").string();
    rig.dialog.answers.push_back(a);
    rig.app.cmdOpenCollection1_Click();
    return a;
}

// Failed or refused steps keep the earlier path, successful ones replace it. After
// OpenedThenSavedAs the record is b.zel although Save As leaves the path box on a.zel.
INSTANTIATE_TEST_SUITE_P(
    Steps, RunRecords,
    testing::Values(RecordedCase{"Opened", [](AppRig& r) { return openA(r); }},
                    RecordedCase{"OpenedThenFailedSaveAs",
                                 [](AppRig& r) {
                                     std::string a = openA(r);
                                     // The folder does not exist, so the save fails after a name
                                     // was chosen, and a.zel must stay the recorded one.
                                     r.dialog.answers.push_back((r.home.path() / "missing" / "b.zel").string());
                                     r.app.cmdSaveCollection1_Click();
                                     return a;
                                 }},
                    RecordedCase{"OpenedThenSavedAs",
                                 [](AppRig& r) {
                                     openA(r);
                                     std::string b = (r.home.path() / "b.zel").string();
                                     r.dialog.answers.push_back(b);
                                     r.app.cmdSaveCollection1_Click();
                                     return b;
                                 }},
                    RecordedCase{"OpenedThenOpenOfAMissingFile",
                                 [](AppRig& r) {
                                     std::string a = openA(r);
                                     r.dialog.answers.push_back((r.home.path() / "gone.zel").string());
                                     r.app.cmdOpenCollection1_Click();
                                     return a;
                                 }},
                    RecordedCase{"OpenedThenRefusedBinary",
                                 [](AppRig& r) {
                                     std::string a = openA(r);
                                     // Given with its length, since the literal alone would be
                                     // read as an empty string, and an empty file would not be
                                     // refused as binary.
                                     writeBytes(r.home.path() / "bin.zel", std::string("\0\0", 2));
                                     r.dialog.answers.push_back((r.home.path() / "bin.zel").string());
                                     r.app.cmdOpenCollection1_Click();
                                     return a;
                                 }},
                    // A start restores the path box; Save Changes then writes there.
                    RecordedCase{"RestartThenSaveChanges",
                                 [](AppRig& r) {
                                     // Only the path is stored, and the file itself is not there
                                     // yet; Save Changes creates it from the restored list.
                                     std::string zel = (r.home.path() / "restored.zel").string();
                                     writeStore(r.home, {{"/p/x.jpg", "/p/y.jpg"}, 1, zel});
                                     r.app.Form_Load();
                                     r.app.Form_Shown();
                                     r.app.cmdSaveChanges_Click();
                                     return zel;
                                 }},
                    RecordedCase{"EmptyPathBoxSaveChangesActsAsSaveAs",
                                 [](AppRig& r) {
                                     // The list needs an entry, or the save would stop with
                                     // kEmptyList and never reach the dialog.
                                     r.app.addFilesPicked({"/p/x.jpg"});
                                     std::string c = (r.home.path() / "c.zel").string();
                                     r.dialog.answers.push_back(c);
                                     r.app.cmdSaveChanges_Click();
                                     return c;
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelto::test
