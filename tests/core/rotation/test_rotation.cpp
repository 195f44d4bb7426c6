#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "rotation/wallpaperapplier.h"
#include "rotationrig.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::year_month_day;

constexpr const char* kNotSaved = "Please save your collection before starting";
constexpr const char* kNotRunning =
    "Sorry, you cannot change the wallpaper unless the program is running! Press Run and Try again";
constexpr const char* kNoStore = "Program is not running - Please start the program and retry";

const std::string kResetRecord = hexBytes("22 30 22 0D 0A");

bool startsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

// ---- the daily check, day by day through the real tick

struct Day {
    int day;              // 1 is the day of the run
    const char* applied;  // letter of the entry applied that day, "" for none
    const char* number;   // filenumber.dat afterwards, as hex bytes
    int lastdate;         // the day `lastdate` names afterwards
};

struct DailyCase {
    const char* name;
    year_month_day runDay;
    bool stopped;  // `running` set to "no" after the run
    std::vector<Day> days;
    friend void PrintTo(const DailyCase& c, std::ostream* os) { *os << c.name; }
};

class DailyCheck : public testing::TestWithParam<DailyCase> {};

TEST_P(DailyCheck, TakesOneStepOnTheFirstTickOfEachNewDay) {
    const DailyCase& c = GetParam();
    RotationRig rig;
    rig.dates.day = c.runDay;
    const std::vector<std::string> pictures = {rig.picture("A.jpg"), rig.picture("B.jpg"), rig.picture("C.jpg")};
    rig.run(pictures);
    if (c.stopped) rig.key.SetRunningOff();

    for (const Day& d : c.days) {
        SCOPED_TRACE("day " + std::to_string(d.day));
        rig.dates.day = FakeDates::plus(c.runDay, d.day - 1);
        rig.setter.applied.clear();
        // Several ticks a day: only the first one after the day turned changes anything.
        for (int tick = 0; tick < 3; ++tick) rig.tick();

        std::vector<std::string> expected;
        if (*d.applied) expected.push_back(pictures.at(std::size_t(d.applied[0] - 'A')));
        EXPECT_EQ(rig.setter.applied, expected);
        EXPECT_EQ(rig.number(), hexBytes(d.number));
        EXPECT_EQ(rig.value("lastdate"), rig.dateValue(FakeDates::plus(c.runDay, d.lastdate - 1)));
    }
    EXPECT_TRUE(rig.messages.shown.empty());
}

using std::chrono::day;
using std::chrono::year;
INSTANTIATE_TEST_SUITE_P(
    Days, DailyCheck,
    testing::Values(DailyCase{"RoundTheListThenAGapOfFourDays",
                              year(2027) / 1 / day(5),
                              false,
                              {{1, "", "30 0D 0A", 1},
                               {2, "A", "31 0D 0A", 2},
                               {3, "B", "32 0D 0A", 3},
                               {4, "C", "33 0D 0A", 4},
                               {5, "A", "31 0D 0A", 5},
                               {9, "B", "32 0D 0A", 9}}},
                    // A `lastdate` later than today (stored while the clock ran ahead) would
                    // stop every change until that day: it counts as no date, so the tick
                    // steps and stores today.
                    DailyCase{"ClockSetBackStepsAndStoresToday",
                              year(2027) / 3 / day(10),
                              false,
                              {{2, "A", "31 0D 0A", 2},
                               {1, "B", "32 0D 0A", 1},
                               {-30, "C", "33 0D 0A", -30},
                               {2, "A", "31 0D 0A", 2},
                               {3, "B", "32 0D 0A", 3}}},
                    // A run late on the last day of a year changes on the first tick of the next.
                    DailyCase{"RunOnNewYearsEveChangesAfterMidnight",
                              year(2027) / 12 / day(31),
                              false,
                              {{1, "", "30 0D 0A", 1}, {2, "A", "31 0D 0A", 2}, {3, "B", "32 0D 0A", 3}}},
                    DailyCase{"StoppedRotationChangesNothing",
                              year(2027) / 1 / day(5),
                              true,
                              {{1, "", "30 0D 0A", 1}, {2, "", "30 0D 0A", 1}, {40, "", "30 0D 0A", 1}}}),
    [](const testing::TestParamInfo<DailyCase>& info) { return std::string(info.param.name); });

// A year of days: seven entries, some of their files missing and one empty
// path; the program is closed every seventh day.
TEST(DailyCheckYear, AppliesTheListInOrderRoundAndRoundForFourHundredDays) {
    RotationRig rig;
    const std::vector<std::string> list = {
        rig.picture("a.jpg"),        rig.picture("b.bmp", false), rig.picture("c.png"), "",
        rig.picture("d.gif", false), rig.picture("e.bmp"),        rig.picture("f.jpg")};
    rig.run(list);
    const auto untouched = rig.snapshot({"filenumber.dat", "lastdate"});

    std::vector<std::string> expected;
    int failures = 0;
    std::size_t next = 0;
    for (int d = 1; d <= 400; ++d) {
        rig.dates.day = FakeDates::plus(rig.dates.day, 1);
        const std::string before = rig.value("lastdate");
        const bool closed = d % 7 == 3;
        if (!closed) {
            for (int tick = 0; tick < 3; ++tick) rig.tick();
            while (list[next].empty()) next = (next + 1) % list.size();
            expected.push_back(list[next]);
            if (list[next].ends_with(".gif")) ++failures;  // a missing bitmap reports nothing
            next = (next + 1) % list.size();
        }
        ASSERT_EQ(rig.setter.applied, expected) << "day " << d;
        ASSERT_EQ(rig.value("lastdate"), closed ? before : rig.dateValue(rig.dates.day)) << "day " << d;
        ASSERT_EQ(rig.snapshot({"filenumber.dat", "lastdate"}), untouched) << "day " << d;
    }
    EXPECT_EQ(rig.messages.shown.size(), std::size_t(failures));
    for (const auto& shown : rig.messages.shown) EXPECT_EQ(shown.text, kWallpaperFailure);
    EXPECT_EQ(rig.files.OpenCount(), 0);
}

// A tick whose store or date cannot be read ends quietly and writes nothing.
struct QuietCase {
    const char* name;
    const char* file;   // under the Data folder, or a settings value
    const char* bytes;  // replaces it; nullptr removes it
    friend void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }
};

class TickEndsQuietly : public testing::TestWithParam<QuietCase> {};

TEST_P(TickEndsQuietly, WhenWhatItReadsIsBroken) {
    const QuietCase& c = GetParam();
    RotationRig rig;
    rig.run({rig.picture("A.jpg"), rig.picture("B.jpg")});
    const bool setting = std::string(c.file) == "lastdate";
    const fs::path target = (setting ? rig.home.settingsFolder() : rig.home.dataFolder()) / c.file;
    if (c.bytes)
        writeBytes(target, c.bytes);
    else
        fs::remove(target);
    const auto before = rig.snapshot();

    rig.dates.day = FakeDates::plus(rig.dates.day, 3);
    rig.tick();

    EXPECT_TRUE(rig.setter.applied.empty());
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_EQ(rig.snapshot(), before);
    EXPECT_EQ(rig.files.OpenCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Broken, TickEndsQuietly,
                         testing::Values(QuietCase{"TotalMissing", "totalfiles.dat", nullptr},
                                         QuietCase{"TotalNoNumber", "totalfiles.dat", "\"two\"\r\n"},
                                         QuietCase{"NumberMissing", "filenumber.dat", nullptr},
                                         QuietCase{"EntryMissing", "file0.dat", nullptr}),
                         [](const testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

// A `lastdate` that no date can be read from counts as a day before today:
// one step at the next tick, today stored, and the days go on from there.
struct NoDateCase {
    const char* name;
    const char* bytes;  // `lastdate`'s file; nullptr removes it
    bool running;
    friend void PrintTo(const NoDateCase& c, std::ostream* os) { *os << c.name; }
};

class LastdateNoDate : public testing::TestWithParam<NoDateCase> {};

TEST_P(LastdateNoDate, CountsAsAnEarlierDay) {
    const NoDateCase& c = GetParam();
    RotationRig rig;
    const std::vector<std::string> pictures = {rig.picture("A.jpg"), rig.picture("B.jpg")};
    rig.run(pictures);
    if (!c.running) rig.key.SetRunningOff();
    const fs::path lastdate = rig.home.settingsFolder() / "lastdate";
    if (c.bytes)
        writeBytes(lastdate, std::string(c.bytes) + '\0');
    else
        fs::remove(lastdate);
    const auto before = rig.snapshot();

    // The day of the run itself: no day to wait for.
    for (int tick = 0; tick < 3; ++tick) rig.tick();
    if (!c.running) {
        EXPECT_TRUE(rig.setter.applied.empty());
        EXPECT_EQ(rig.snapshot(), before);
        return;
    }
    EXPECT_EQ(rig.setter.applied, std::vector<std::string>{pictures[0]});
    EXPECT_EQ(rig.value("lastdate"), rig.dateValue(rig.dates.day));
    EXPECT_EQ(rig.number(), hexBytes("31 0D 0A"));
    EXPECT_TRUE(rig.messages.shown.empty());

    rig.dates.day = FakeDates::plus(rig.dates.day, 1);
    rig.tick();
    rig.tick();
    EXPECT_EQ(rig.setter.applied, pictures);
    EXPECT_EQ(rig.files.OpenCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Values, LastdateNoDate,
                         testing::Values(NoDateCase{"AnotherDateFormat", "05.01.2027", true},
                                         NoDateCase{"NoSuchDay", "31/13/2027", true}, NoDateCase{"Empty", "", true},
                                         NoDateCase{"Missing", nullptr, true},
                                         NoDateCase{"NotRunning_NothingHappens", "05.01.2027", false}),
                         [](const testing::TestParamInfo<NoDateCase>& info) { return std::string(info.param.name); });

// The wallpaper's failure message runs a nested event loop in which the timer
// keeps expiring; those expiries must neither step again nor show a second box.
TEST(DailyCheckReentry, ExpiriesWhileTheFailureMessageIsOpenDoNothing) {
    RotationRig rig;
    rig.run({rig.picture("missing.jpg", false), rig.picture("B.jpg")});
    int nested = 0;
    rig.messages.whileOpen = [&] {
        for (int i = 0; i < 3; ++i, ++nested) rig.tick();
    };
    rig.dates.day = FakeDates::plus(rig.dates.day, 1);
    rig.tick();

    EXPECT_EQ(nested, 3);
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_EQ(rig.messages.shown[0].text, kWallpaperFailure);
    EXPECT_EQ(rig.setter.applied.size(), 1u);
    EXPECT_EQ(rig.number(), hexBytes("31 0D 0A"));
    // The failure does not stop the rotation: the day is stored, and the next day goes on.
    EXPECT_EQ(rig.value("lastdate"), rig.dateValue(rig.dates.day));
    rig.messages.whileOpen = nullptr;
    rig.dates.day = FakeDates::plus(rig.dates.day, 1);
    rig.tick();
    EXPECT_EQ(rig.setter.applied.back(), rig.picture("B.jpg"));
}

// ---- the forced change

struct ForcedCase {
    const char* name;
    const char* before;  // filenumber.dat before, hex
    int applied;         // index into A, B, C
    const char* after;   // filenumber.dat after, hex
    friend void PrintTo(const ForcedCase& c, std::ostream* os) { *os << c.name; }
};

class ForcedChange : public testing::TestWithParam<ForcedCase> {};

TEST_P(ForcedChange, AppliesTheNextEntryAndWrapsAfterTheLast) {
    const ForcedCase& c = GetParam();
    RotationRig rig;
    const std::vector<std::string> pictures = {rig.picture("A.jpg"), rig.picture("B.jpg"), rig.picture("C.jpg")};
    rig.run(pictures);
    writeBytes(rig.data("filenumber.dat"), hexBytes(c.before));
    const std::string lastdate = rig.value("lastdate");
    rig.dates.day = FakeDates::plus(rig.dates.day, 3);

    rig.force();

    EXPECT_EQ(rig.setter.applied, std::vector<std::string>{pictures.at(std::size_t(c.applied))});
    EXPECT_EQ(rig.number(), hexBytes(c.after));
    EXPECT_EQ(rig.value("lastdate"), lastdate);
    EXPECT_TRUE(rig.messages.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Positions, ForcedChange,
                         testing::Values(ForcedCase{"First", "30 0D 0A", 0, "31 0D 0A"},
                                         ForcedCase{"Second", "31 0D 0A", 1, "32 0D 0A"},
                                         ForcedCase{"LastEntry", "32 0D 0A", 2, "33 0D 0A"},
                                         ForcedCase{"AtTheTotal", "33 0D 0A", 0, "31 0D 0A"},
                                         ForcedCase{"BeyondTheTotal", "37 0D 0A", 0, "31 0D 0A"},
                                         // Damaged below the start: healed as the end is, not "file-5.dat".
                                         ForcedCase{"BelowTheStart", "2D 35 0D 0A", 0, "31 0D 0A"},
                                         ForcedCase{"AfterAReset", "22 30 22 0D 0A", 0, "31 0D 0A"}),
                         [](const testing::TestParamInfo<ForcedCase>& info) { return std::string(info.param.name); });

TEST(ForcedChangeRepeated, AppliesABCABC) {
    RotationRig rig;
    const std::vector<std::string> pictures = {rig.picture("A.jpg"), rig.picture("B.jpg"), rig.picture("C.jpg")};
    rig.run(pictures);
    for (int i = 0; i < 6; ++i) rig.force();
    std::vector<std::string> expected = pictures;
    expected.insert(expected.end(), pictures.begin(), pictures.end());
    EXPECT_EQ(rig.setter.applied, expected);
    EXPECT_EQ(rig.number(), hexBytes("33 0D 0A"));
}

// Refusals show their one message and change nothing at all.
struct RefusalCase {
    const char* name;
    std::function<void(RotationRig&)> arrange;
    const char* message;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class ForcedRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(ForcedRefusal, ShowsOneMessageAndWritesNothing) {
    const RefusalCase& c = GetParam();
    RotationRig rig;
    c.arrange(rig);
    const auto before = rig.snapshot();

    rig.force();

    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_EQ(rig.messages.shown[0].text, c.message);
    EXPECT_EQ(rig.messages.shown[0].title, "Zelto");
    EXPECT_EQ(rig.messages.shown[0].buttons, MessageButtons::Ok);
    EXPECT_TRUE(rig.setter.applied.empty());
    EXPECT_EQ(rig.snapshot(), before);
    EXPECT_EQ(rig.files.OpenCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Refusals, ForcedRefusal,
                         testing::Values(RefusalCase{"Stopped",
                                                     [](RotationRig& r) {
                                                         r.run({r.picture("A.jpg")});
                                                         r.rotation.cmdStop1_Click();
                                                     },
                                                     kNotRunning},
                                         RefusalCase{"NeverRun", [](RotationRig&) {}, kNotRunning},
                                         RefusalCase{"RunningButNoStore", [](RotationRig& r) { r.key.SetRunningOn(); },
                                                     kNoStore},
                                         RefusalCase{"TotalIsNoNumber",
                                                     [](RotationRig& r) {
                                                         r.run({r.picture("A.jpg")});
                                                         writeBytes(r.data("totalfiles.dat"), "\"one\"\r\n");
                                                     },
                                                     kNoStore},
                                         RefusalCase{"NumberMissing",
                                                     [](RotationRig& r) {
                                                         r.run({r.picture("A.jpg")});
                                                         fs::remove(r.data("filenumber.dat"));
                                                     },
                                                     kNoStore}),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A step that fails after the position check: its description under "Zelto",
// the wallpaper untouched, the number what the failing step left.
struct StepFailureCase {
    const char* name;
    int entries;          // A, B, C ... run
    const char* before;   // filenumber.dat before, hex
    const char* removed;  // entry file taken away
    const char* after;    // filenumber.dat after, hex
    friend void PrintTo(const StepFailureCase& c, std::ostream* os) { *os << c.name; }
};

class ForcedStepFailure : public testing::TestWithParam<StepFailureCase> {};

TEST_P(ForcedStepFailure, ShowsTheDescriptionAndKeepsTheNumber) {
    const StepFailureCase& c = GetParam();
    RotationRig rig;
    std::vector<std::string> list;
    for (int i = 0; i < c.entries; ++i) list.push_back(rig.picture(std::string(1, char('A' + i)) + ".jpg"));
    rig.run(list);
    writeBytes(rig.data("filenumber.dat"), hexBytes(c.before));
    if (*c.removed) fs::remove(rig.data(c.removed));

    rig.force();

    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_TRUE(startsWith(rig.messages.shown[0].text, describe(FileErrorKind::FileNotFound)))
        << rig.messages.shown[0].text;
    EXPECT_EQ(rig.messages.shown[0].title, "Zelto");
    EXPECT_TRUE(rig.setter.applied.empty());
    EXPECT_EQ(rig.number(), hexBytes(c.after));
    EXPECT_EQ(rig.files.OpenCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ForcedStepFailure,
    testing::Values(StepFailureCase{"EmptyWorkingList", 0, "30 0D 0A", "", "22 30 22 0D 0A"},
                    StepFailureCase{"EntryFileMissing", 3, "31 0D 0A", "file1.dat", "31 0D 0A"},
                    StepFailureCase{"FirstEntryMissingAfterReset", 3, "33 0D 0A", "file0.dat", "22 30 22 0D 0A"}),
    [](const testing::TestParamInfo<StepFailureCase>& info) { return std::string(info.param.name); });

TEST(ForcedChangeEmptyPath, HandsTheEmptyTextToTheApplier) {
    RotationRig rig;
    rig.run({"", rig.picture("B.jpg")});
    rig.force();
    // The applier takes the empty text for a picture it cannot open.
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_EQ(rig.messages.shown[0].text, kWallpaperFailure);
    EXPECT_EQ(rig.number(), hexBytes("31 0D 0A"));
}

// ---- Run and Stop

TEST(Run, WithoutASavedCollectionAsksForASaveAndWritesNothing) {
    RotationRig rig;
    rig.view.items = {rig.picture("A.jpg")};
    rig.view.statusText = "Status: Not Running'";
    const auto before = rig.snapshot();
    rig.rotation.cmdRun1_Click();

    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_EQ(rig.messages.shown[0].text, kNotSaved);
    EXPECT_EQ(rig.messages.shown[0].title, "Zelto");
    EXPECT_EQ(rig.snapshot(), before);
    EXPECT_FALSE(fs::exists(rig.home.dataFolder()));
    EXPECT_FALSE(rig.view.timer);
    EXPECT_EQ(rig.view.statusText, "Status: Not Running'");
}

TEST(Run, OnAFreshHomeMakesTheFoldersWritesTheStoreAndStarts) {
    RotationRig rig;
    ASSERT_FALSE(fs::exists(rig.home.path() / ".local/share/zelto"));
    rig.run({"/p/a.bmp", "/p/b.jpg"});

    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_EQ(readBytes(rig.data("collection.dat")), "\"" + rig.form.collectionPath + "\"\r\n");
    EXPECT_EQ(readBytes(rig.data("file0.dat")), "\"/p/a.bmp\"\r\n");
    EXPECT_EQ(readBytes(rig.data("file1.dat")), "\"/p/b.jpg\"\r\n");
    EXPECT_EQ(readBytes(rig.data("totalfiles.dat")), hexBytes("32 0D 0A"));
    EXPECT_EQ(rig.number(), hexBytes("30 0D 0A"));
    EXPECT_EQ(rig.value("running"), hexBytes("79 65 73 00"));
    EXPECT_EQ(rig.value("lastdate"), rig.dateValue(rig.dates.day));
    EXPECT_TRUE(rig.view.timer);
    EXPECT_EQ(rig.view.statusText, "Status: Running - Using current list");
}

TEST(Run, TwiceStartsAfreshWithTheNewList) {
    RotationRig rig;
    rig.run({rig.picture("A.jpg"), rig.picture("B.jpg"), rig.picture("C.jpg")});
    rig.dates.day = FakeDates::plus(rig.dates.day, 1);
    rig.tick();
    rig.force();
    ASSERT_EQ(rig.number(), hexBytes("32 0D 0A"));

    const std::vector<std::string> second = {rig.picture("X.jpg"), rig.picture("Y.jpg")};
    rig.run(second);
    EXPECT_EQ(rig.number(), hexBytes("30 0D 0A"));
    EXPECT_EQ(readBytes(rig.data("totalfiles.dat")), hexBytes("32 0D 0A"));
    EXPECT_FALSE(fs::exists(rig.data("file2.dat")));  // went with the longer list's store
    EXPECT_EQ(rig.value("lastdate"), rig.dateValue(rig.dates.day));

    // Same day as the run: nothing; next day: the new list's first entry.
    rig.setter.applied.clear();
    rig.tick();
    rig.dates.day = FakeDates::plus(rig.dates.day, 1);
    rig.tick();
    EXPECT_EQ(rig.setter.applied, std::vector<std::string>{second[0]});
}

TEST(Run, StopThenRunInOneProgramRun) {
    RotationRig rig;
    rig.run({rig.picture("A.jpg")});
    const auto store = rig.snapshot({"running"});

    rig.rotation.cmdStop1_Click();
    EXPECT_EQ(rig.value("running"), hexBytes("6E 6F 00"));
    EXPECT_FALSE(rig.view.timer);
    EXPECT_EQ(rig.view.statusText, "Status: Program Disabled");
    EXPECT_EQ(rig.snapshot({"running"}), store);
    EXPECT_TRUE(rig.messages.shown.empty());

    rig.run({rig.picture("A.jpg")});
    EXPECT_TRUE(rig.view.timer);
    EXPECT_EQ(rig.value("running"), hexBytes("79 65 73 00"));
    EXPECT_EQ(rig.view.statusText, "Status: Running - Using current list");
    rig.force();
    EXPECT_EQ(rig.setter.applied.size(), 1u);
}

// A regular file where a folder should be cannot be got round, even as root.
class RunBlocked : public testing::TestWithParam<const char*> {};

TEST_P(RunBlocked, ShowsBothFailuresAndLeavesTheRotationOff) {
    RotationRig rig;
    const fs::path blocker = rig.home.path() / ".local/share" / GetParam();
    writeBytes(blocker, "not a folder");
    rig.view.statusText = "Status: Not Running'";
    rig.run({rig.picture("A.jpg")});

    ASSERT_EQ(rig.messages.shown.size(), 2u);
    for (const auto& shown : rig.messages.shown) {
        EXPECT_TRUE(startsWith(shown.text, describe(FileErrorKind::PathNotFound))) << shown.text;
        EXPECT_EQ(shown.title, "Zelto");
    }
    // The list never reached the store: the settings stay as they were, so no
    // later start resumes it.
    EXPECT_EQ(rig.value("running"), "<missing>");
    EXPECT_EQ(rig.value("lastdate"), "<missing>");
    EXPECT_EQ(rig.view.statusText, "Status: Not Running'");
    EXPECT_FALSE(rig.view.timer);
    EXPECT_EQ(readBytes(blocker), "not a folder");
    EXPECT_EQ(rig.files.OpenCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Folders, RunBlocked, testing::Values("zelto", "zelto/Data"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "zelto" ? "SystemFolder" : "DataFolder";
                         });

// ---- CheckStartupDue

struct StartupDueCase {
    const char* name;
    std::function<std::string(const RotationRig&)> content;  // lastdate1.dat; "<none>" leaves it out
    const char* answer;
    bool marksRunning;
    friend void PrintTo(const StartupDueCase& c, std::ostream* os) { *os << c.name; }
};

class StartupDue : public testing::TestWithParam<StartupDueCase> {};

TEST_P(StartupDue, AnswersByTheDayInLastdate1) {
    const StartupDueCase& c = GetParam();
    RotationRig rig;
    const std::string content = c.content(rig);
    if (content != "<none>") writeBytes(rig.data("lastdate1.dat"), content);

    EXPECT_EQ(rig.rotation.CheckStartupDue(), c.answer);
    EXPECT_EQ(rig.value("running"), c.marksRunning ? hexBytes("79 65 73 00") : "<missing>");
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_EQ(rig.files.OpenCount(), 0);
}

std::function<std::string(const RotationRig&)> dayRecord(int offset) {
    return [offset](const RotationRig& r) {
        return "\"" + r.dates.toText(FakeDates::plus(r.dates.day, offset)) + "\"\r\n";
    };
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartupDue,
    testing::Values(StartupDueCase{"Missing", [](const RotationRig&) { return "<none>"; }, "", false},
                    StartupDueCase{"Empty", [](const RotationRig&) { return ""; }, "", false},
                    StartupDueCase{"NoDate", [](const RotationRig&) { return "\"soon\"\r\n"; }, "", false},
                    StartupDueCase{"Today", dayRecord(0), "", true}, StartupDueCase{"Tomorrow", dayRecord(1), "", true},
                    StartupDueCase{"Yesterday", dayRecord(-1), "Yes", true},
                    StartupDueCase{"AYearAgo", dayRecord(-365), "Yes", true}),
    [](const testing::TestParamInfo<StartupDueCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelto::test

namespace zelto::test {
namespace {

// A stored number below the start would name no entry file: the tick starts
// the list again instead of failing, unseen, every day.
TEST(DailyCheckDamagedNumber, ANegativeNumberStartsTheListAgain) {
    RotationRig rig;
    const std::vector<std::string> pictures = {rig.picture("A.jpg"), rig.picture("B.jpg")};
    rig.run(pictures);
    writeBytes(rig.data("filenumber.dat"), "-5\r\n");
    rig.dates.day = FakeDates::plus(rig.dates.day, 1);
    rig.tick();
    EXPECT_EQ(rig.setter.applied, std::vector<std::string>{pictures[0]});
    EXPECT_EQ(rig.number(), hexBytes("31 0D 0A"));
    EXPECT_EQ(rig.value("lastdate"), rig.dateValue(rig.dates.day));
    EXPECT_TRUE(rig.messages.shown.empty());
}

// The desktop as a slow one is: each apply waits until the test lets it go,
// on the changer's thread, while the window's thread goes on.
class GatedSetter : public WallpaperSetter {
public:
    Result apply(const std::filesystem::path& picture, WallpaperStyle) override {
        std::unique_lock lock(mutex_);
        started_.push_back(picture.string());
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        applied_.push_back(picture.string());
        return Result::success();
    }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until `n` applies have begun.
    bool startedAtLeast(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return started_.size() >= n; });
    }
    std::vector<std::string> applied() {
        const std::lock_guard lock(mutex_);
        return applied_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::vector<std::string> started_;
    std::vector<std::string> applied_;
};

using GatedRig = BasicRotationRig<FakeDates, NoStoreLock, GatedSetter>;

// F5 three times while the desktop is still busy with the first: three steps
// are stored at once, and the desktop ends on the third picture; the second,
// overtaken before it began, is skipped. The window's thread never waits.
TEST(ForcedChangeWhileBusy, ThreePressesTakeThreeStepsAndEndOnTheThird) {
    GatedRig rig;
    const std::vector<std::string> pictures = {rig.picture("A.jpg"), rig.picture("B.jpg"), rig.picture("C.jpg"),
                                               rig.picture("D.jpg")};
    rig.run(pictures);
    rig.rotation.cmdForce1_Click();
    ASSERT_TRUE(rig.setter.startedAtLeast(1));
    rig.rotation.cmdForce1_Click();
    rig.rotation.cmdForce1_Click();
    EXPECT_EQ(rig.number(), hexBytes("33 0D 0A"));
    EXPECT_TRUE(rig.changer.busy());
    rig.setter.open();
    rig.finishChanges();
    EXPECT_EQ(rig.setter.applied(), (std::vector<std::string>{pictures[0], pictures[2]}));
    EXPECT_TRUE(rig.messages.shown.empty());
}

// The program's end while the desktop still works on a picture: it waits for
// that change, which then ends, and delivers nothing to a window that is gone
// (under the sanitizers a delivery would touch the freed changer).
TEST(ForcedChangeWhileBusy, TheEndWaitsForAChangeUnderWay) {
    FakeView view;
    GatedSetter setter;
    std::thread opener;
    {
        WallpaperChanger changer(setter, view);
        changer.change("/pics/A.jpg", [](const Result&) { ADD_FAILURE() << "delivered after the end"; });
        ASSERT_TRUE(setter.startedAtLeast(1));
        opener = std::thread([&setter] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            setter.open();
        });
    }
    EXPECT_EQ(setter.applied(), std::vector<std::string>{"/pics/A.jpg"});
    opener.join();
    view.runPosted();
}

}  // namespace
}  // namespace zelto::test
