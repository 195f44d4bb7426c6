/*
 * Runs the registry settings store, date service, system directory and wallpaper setter against
 * the system as Wine provides it, and compares the results with what the system holds. The
 * registry is checked in both directions: values written through SettingsKey are read back raw
 * with regValue, and raw bytes planted with setRaw are read through SettingsKey. Both helpers
 * bypass the store, so an error that cancels out between its write and its read still shows. The
 * directory length cut and the date picture parser take plain arguments and run over tables of
 * cases.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/windows/registrysettingsstore.h"
#include "platform/windows/shortdate.h"
#include "platform/windows/windowsdateservice.h"
#include "platform/windows/windowsdirectory.h"
#include "platform/windows/windowswallpapersetter.h"
#include "rotation/wallpaperapplier.h"
#include "state/recordfile.h"
#include "state/settingskey.h"
#include "state/workingstore.h"
#include "support/fakes.h"
#include "support/temphome.h"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::hexBytes;

// Has to name the key a default-constructed RegistrySettingsStore uses, or the raw helpers and the
// store would look at different places. RegistryTest deletes it before and after each test, so
// settings kept there do not survive a run.
constexpr const char* kConfig = "Software\\Quillon\\Veltrane\\Config";

struct RegValue {
    DWORD type = 0;
    // Exactly the bytes stored, with a final NUL included when the value has one.
    std::string data;
};

// A value as the registry holds it, read around the code under test.
std::optional<RegValue> regValue(const char* subkey, const char* name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    RegValue v;
    char buffer[2048];
    // Capacity going in, byte count coming out. A value of more than 2048 bytes makes the query
    // fail, and the caller gets nullopt as for a missing one.
    DWORD size = sizeof buffer;
    const LONG status = ::RegQueryValueExA(key, name, nullptr, &v.type, reinterpret_cast<BYTE*>(buffer), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    // Assigned by length, since stopping at the first NUL would hide the terminator the tests
    // check for.
    v.data.assign(buffer, size);
    return v;
}

// Plants a REG_SZ value with just the bytes given, creating the key if needed. No NUL is added:
// callers append their own or leave it out on purpose. A failed ASSERT leaves only this helper,
// and the calling test runs on.
void setRaw(const char* name, const std::string& data) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kConfig, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                               static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
}

class RegistryTest : public ::testing::Test {
protected:
    // Starts from an absent key, whatever an interrupted run left behind. The status text is a
    // marker: a test that still finds it knows that nothing was reported to the view.
    RegistryTest() {
        ::RegDeleteKeyA(HKEY_CURRENT_USER, kConfig);
        view.statusText = "Status: Checking...";
    }
    // Runs even when a failed ASSERT ends the test body early.
    ~RegistryTest() override { ::RegDeleteKeyA(HKEY_CURRENT_USER, kConfig); }

    RegistrySettingsStore store;
    test::FakeDates dates{year(2026) / December / 11};
    test::FakeView view;
    // Declared last because members are built in declaration order and this one takes the three
    // above.
    SettingsKey key{store, dates, view};
};

TEST_F(RegistryTest, WritesRegSzValuesWithTheirFinalNul) {
    EXPECT_FALSE(key.IsRunning());
    EXPECT_EQ(key.ReadLastDate(), "");
    // Has to come before the first write, while the key is still absent.
    EXPECT_FALSE(regValue(kConfig, "running")) << "a read created the value";

    key.SetRunningOn();
    EXPECT_EQ(view.status(), "Status: Running");
    key.StoreLastDate();
    const auto running = regValue(kConfig, "running");
    ASSERT_TRUE(running);
    EXPECT_EQ(running->type, static_cast<DWORD>(REG_SZ));
    // "yes" and its NUL: four bytes, so the terminator counts in the stored size.
    EXPECT_EQ(running->data, hexBytes("79 65 73 00"));
    const auto lastdate = regValue(kConfig, "lastdate");
    ASSERT_TRUE(lastdate);
    EXPECT_EQ(lastdate->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(lastdate->data, hexBytes("31 32 2F 31 31 2F 32 30 32 36 00"));  // 12/11/2026
    EXPECT_TRUE(key.IsRunning());
    EXPECT_EQ(key.ReadLastDate(), "12/11/2026");

    key.SetRunningOff();
    // Three bytes replace the former four; a leftover byte of "yes" would show here.
    EXPECT_EQ(regValue(kConfig, "running")->data, hexBytes("6E 6F 00"));
    EXPECT_FALSE(key.IsRunning());
}

struct ReadCase {
    const char* name;
    std::string stored;  // the data bytes as written by another program
    bool running;
    // GoogleTest finds this by argument lookup and prints the case name instead of a dump of the
    // struct's bytes.
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

// Adds the parameter through WithParamInterface because RegistryTest already derives from Test;
// TestWithParam would bring in a second Test base.
class RegistryRead : public RegistryTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RegistryRead, ReadsByTheKeysRules) {
    setRaw("running", GetParam().stored);
    EXPECT_EQ(key.IsRunning(), GetParam().running);
}

// Only the exact lower-case "yes" counts as running. The case that fits is 3 + 251 + 1 = 255 bytes
// and is false for its trailing spaces, not its size. The case names become test names, hence
// underscores instead of spaces.
INSTANTIATE_TEST_SUITE_P(
    Values, RegistryRead,
    ::testing::Values(ReadCase{"yes", std::string("yes\0", 4), true},
                      ReadCase{"capital_yes", std::string("Yes\0", 4), false},
                      ReadCase{"no", std::string("no\0", 3), false}, ReadCase{"empty", std::string(), false},
                      // The 255 bytes of the buffer hold it; one more does not fit and counts as missing.
                      ReadCase{"fits_the_buffer", "yes" + std::string(251, ' ') + std::string(1, '\0'), false},
                      ReadCase{"larger_than_the_buffer", std::string(300, 'y'), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Pins the edge from both sides: 254 letters and a NUL make 255 bytes and come back as 254
// letters, while 254 + 2 = 256 bytes read as empty.
TEST_F(RegistryTest, ReadsUpToTheBufferAndDropsTheLastByte) {
    const std::string text(254, 'd');
    setRaw("lastdate", text + '\0');
    EXPECT_EQ(key.ReadLastDate(), text);
    setRaw("lastdate", text + "dd");
    EXPECT_EQ(key.ReadLastDate(), "");
    // Code page bytes are stored and read back as they are.
    key.StoreLastDate();
    // E9 E8 is not valid UTF-8, so a conversion on the way would alter or reject it. The NUL is
    // appended separately because a literal converted to std::string ends at its first NUL.
    setRaw("lastdate", "11.12.2026 \xE9\xE8" + std::string(1, '\0'));
    EXPECT_EQ(key.ReadLastDate(), "11.12.2026 \xE9\xE8");
}

TEST_F(RegistryTest, AKeyThatCannotBeCreatedFailsNamingItAndChangesNothing) {
    // One name of a key path is at most 255 characters long.
    const std::string tooLong = std::string(kConfig) + "\\" + std::string(300, 'k');
    RegistrySettingsStore refused(tooLong);
    const Result r = refused.writeValue("running", std::string("yes\0", 4));
    EXPECT_FALSE(r.ok());
    // rfind from position 0 tests for a prefix; the system's error details after the parenthesis
    // are left open.
    EXPECT_EQ(r.reason().rfind("Cannot write HKEY_CURRENT_USER\\" + tooLong + "\\running (", 0), 0u) << r.reason();
    EXPECT_FALSE(refused.readValue("running", 255));
    SettingsKey failing{refused, dates, view};
    EXPECT_THROW(failing.SetRunningOn(), SettingsWriteError);
    // The failed write must throw before the view is told, otherwise the window would claim a
    // state that was not saved.
    EXPECT_EQ(view.status(), "Status: Checking...");
}

TEST(WindowsDirectory, IsTheSystemsAndHoldsTheDataFolder) {
    const WindowsDirectory windows;
    EXPECT_EQ(windows.path().string(), "C:\\windows");  // Wine's
    const WorkingStateStore working{windows};
    EXPECT_EQ(working.DataFolder().string(), "C:\\windows\\Data");
}

struct CutCase {
    const char* name;
    // The length passed to the cut: 0 keeps nothing, 8 keeps the eight characters of C:\WINNT, and
    // 300, beyond the 255 of the buffer, keeps all of it.
    unsigned answered;
    std::string kept;
    friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
};

class WindowsDirectoryCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(WindowsDirectoryCut, KeepsTheAnsweredLength) {
    std::string buffer = "C:\\WINNT" + std::string(1, '\0');
    // The spaces after the NUL show that the cut goes by the length and not by the terminator: 8 +
    // 1 + 246 = 255.
    buffer.resize(255, ' ');
    EXPECT_EQ(cutWindowsDirectory(buffer, GetParam().answered), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Answers, WindowsDirectoryCut,
                         ::testing::Values(CutCase{"answered", 8, "C:\\WINNT"}, CutCase{"failed", 0, ""},
                                           CutCase{"did_not_fit", 300,
                                                   "C:\\WINNT" + std::string(1, '\0') + std::string(246, ' ')}),
                         [](const auto& info) { return std::string(info.param.name); });

// Wine's user locale is English (United States): M/d/yyyy.
TEST(WindowsDates, WriteTheShortDateAndReadItBack) {
    const WindowsDateService dates;
    EXPECT_EQ(dates.toText(year(2026) / December / 11), "12/11/2026");
    // Month and day carry no leading zeros.
    EXPECT_EQ(dates.toText(year(2031) / January / 5), "1/5/2031");
    for (const year_month_day day : {year(1999) / December / 31, year(2000) / February / 29, year(2029) / July / 4,
                                     year(2030) / January / 1, year(2100) / March / 1}) {
        SCOPED_TRACE(dates.toText(day));
        EXPECT_EQ(dates.fromText(dates.toText(day)), day);
    }
    // The ISO form is accepted as well, although the locale writes dates differently.
    EXPECT_EQ(dates.fromText("2026-12-11"), year(2026) / December / 11);
    EXPECT_FALSE(dates.fromText(""));
    EXPECT_FALSE(dates.fromText("2/30/2026"));
    EXPECT_FALSE(dates.fromText("12/11"));
    EXPECT_FALSE(dates.fromText("yes"));
    // Asked for once and kept, so midnight passing between the calls cannot fail the comparison.
    const year_month_day today = dates.today();
    EXPECT_TRUE(today.ok());
    EXPECT_EQ(dates.fromText(dates.toText(today)), today);
}

struct PictureCase {
    const char* name;
    const char* picture;
    const char* text;
    std::optional<year_month_day> day;
    friend void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }
};

class ShortDatePicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(ShortDatePicture, ReadsTheText) {
    const PictureCase& c = GetParam();
    // English names filled in by hand keep these cases independent of the user's locale.
    MonthNames names;
    const char* full[] = {"January", "February", "March",     "April",   "May",      "June",
                          "July",    "August",   "September", "October", "November", "December"};
    for (unsigned m = 0; m < 12; ++m) {
        names.full[m] = full[m];
        names.abbreviated[m] = std::string(full[m], 3);
    }
    EXPECT_EQ(parseDate(c.text, c.picture, names), c.day);
}

// Two-digit years land in different centuries: 26 gives 2026 but 35 gives 1935. A yy or y field
// also takes four digits. In order_counts, 31 falls on the month and is refused rather than
// swapped with the day.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ShortDatePicture,
    ::testing::Values(PictureCase{"us", "M/d/yyyy", "12/11/2026", year(2026) / December / 11},
                      PictureCase{"german_two_digit_year", "dd.MM.yy", "11.12.26", year(2026) / December / 11},
                      PictureCase{"two_digit_year_of_the_last_century", "d/M/yy", "11/12/35",
                                  year(1935) / December / 11},
                      PictureCase{"one_letter_year", "d.M.y", "1.2.2027", year(2027) / February / 1},
                      PictureCase{"iso", "yyyy-MM-dd", "2026-12-11", year(2026) / December / 11},
                      PictureCase{"month_abbreviated_any_case", "dd-MMM-yy", "11-dEC-2026", year(2026) / December / 11},
                      PictureCase{"weekday_and_month_names", "dddd, MMMM d, yyyy", "Friday, December 11, 2026",
                                  year(2026) / December / 11},
                      PictureCase{"quoted_letters_stay", "d 'yy' yy", "11 yy 2026", std::nullopt},
                      PictureCase{"no_such_day", "M/d/yyyy", "2/29/2027", std::nullopt},
                      PictureCase{"order_counts", "dd.MM.yyyy", "12/31/2026", std::nullopt},
                      PictureCase{"unknown_month_name", "dd-MMM-yyyy", "11-Foo-2026", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The desktop's wallpaper as the registry holds it.
std::string wallpaperValue() {
    const auto v = regValue("Control Panel\\Desktop", "Wallpaper");
    // c_str() drops the final NUL so the result compares with a plain path. A missing and an empty
    // value both give an empty string.
    return v && !v->data.empty() ? std::string(v->data.c_str()) : std::string();
}

class WallpaperTest : public ::testing::Test {
protected:
    WallpaperTest() {
        // A 1x1 24-bit bitmap: file header, info header, one blue pixel padded to 4 bytes.
        test::writeBytes(dir / "blue d\xE9j\xE0 vu.bmp",
                         hexBytes("42 4D 3A 00 00 00 00 00 00 00 36 00 00 00 28 00 00 00 01 00 00 00 01 00 00 00 01 00 "
                                  "18 00 00 00 00 00 04 00 00 00 13 0B 00 00 13 0B 00 00 00 00 00 00 00 00 00 00 FF "
                                  "00 00 00"));
    }

    test::TempHome home;
    // Needs home to be built first, so the order of these members matters.
    fs::path dir = home.path() / "pictures";
    WindowsWallpaperSetter setter;
};

TEST_F(WallpaperTest, ABitmapGoesThroughTheSystemCallAndNothingIsShown) {
    const std::string bitmap = (dir / "blue d\xE9j\xE0 vu.bmp").string();
    EXPECT_TRUE(applyByRoute(setter, bitmap).ok());
    EXPECT_EQ(wallpaperValue(), bitmap);
    // A missing bitmap is the system's business: still no message.
    EXPECT_TRUE(applyByRoute(setter, (dir / "missing.bmp").string()).ok());
}

// Wine creates the Active Desktop object but implements none of its steps:
// the route fails and the message is shown once per change, whatever the file.
TEST_F(WallpaperTest, TheActiveDesktopRouteFailsUnderWineWithTheMessage) {
    const std::string bitmap = (dir / "blue d\xE9j\xE0 vu.bmp").string();
    // Gives the desktop a known wallpaper, which each failing call below must leave in place.
    ASSERT_TRUE(applyByRoute(setter, bitmap).ok());
    test::writeBytes(dir / "b.jpg", "not decoded before the route fails");
    // The capital BMP takes the failing route too, so the choice of route depends on the case of
    // the extension. The page is never created.
    for (const std::string& path :
         {(dir / "b.jpg").string(), bitmap.substr(0, bitmap.size() - 3) + "BMP", (dir / "page.htm").string()}) {
        SCOPED_TRACE(path);
        const Result outcome = applyByRoute(setter, path);
        EXPECT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.reason(), kWallpaperFailure);
        EXPECT_EQ(wallpaperValue(), bitmap);
    }
    // Called directly, the setter gives the system's error code as its reason; applyByRoute gave
    // the fixed message instead.
    const Result r = setter.apply(dir / "b.jpg", WallpaperStyle::Stretch);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.reason().find("0x80004001"), std::string::npos) << r.reason();  // E_NOTIMPL
}

}  // namespace
}  // namespace zelto
