// The real program under faketime, started a few seconds before midnight
// with a rotation run that day: its first tick after midnight takes one step
// and sets the wallpaper on the Xvfb root.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <chrono>
#include <string>
#include <thread>

// Before Xlib's headers, whose RootWindow macro would clash with the class.
#include "support/rootwindow.h"

#include "platform/qt/qtdateservice.h"
#include "support/startupprocess.h"
#include "support/temphome.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string record(const std::string& text) { return "\"" + text + "\"\r\n"; }

std::string readOr(const fs::path& file, const std::string& missing) {
    return fs::exists(file) ? readBytes(file) : missing;
}

TEST(DailyCheckProgram, FirstTickAfterMidnightTakesOneStepAndSetsTheWallpaper) {
    TempHome home;
    RootWindow root;
    ASSERT_TRUE(root.connected()) << "no X server";

    const fs::path red = home.path() / "pics/red.png";
    const fs::path blue = home.path() / "pics/blue.png";
    fs::create_directories(red.parent_path());
    for (const auto& [file, colour] : {std::pair{red, QColor(200, 30, 30)}, std::pair{blue, QColor(30, 30, 200)}}) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
    }

    // The store as Run left it on 5 January, and the key that says so.
    const QtDateService dates;
    using std::chrono::day;
    using std::chrono::year;
    const std::string runDay = dates.toText(year(2027) / 1 / day(5));
    const std::string nextDay = dates.toText(year(2027) / 1 / day(6));
    ASSERT_NE(runDay, nextDay);
    writeBytes(home.dataFolder() / "file0.dat", record(red.string()));
    writeBytes(home.dataFolder() / "file1.dat", record(blue.string()));
    writeBytes(home.dataFolder() / "totalfiles.dat", "2\r\n");
    writeBytes(home.dataFolder() / "filenumber.dat", "0\r\n");
    writeBytes(home.dataFolder() / "collection.dat", record((home.path() / "home.zel").string()));
    writeBytes(home.settingsFolder() / "running", std::string("yes\0", 4));
    writeBytes(home.settingsFolder() / "lastdate", runDay + '\0');

    // A bare X session under the temporary home. The program keeps this
    // process's locale variables, so it reads its dates in the locale this
    // test wrote them in.
    Environment session = home.environment();
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY", "SWAYSOCK"})
        session.erase(name);
    // A faked monotonic clock would stall every timer of the program.
    session["DONT_FAKE_MONOTONIC"] = "1";
    // Without '@' faketime freezes the clock and no timer would ever fire.
    ChildProcess program({"faketime", "2027-01-05 23:59:55", ZELTO_BINARY}, session);
    ASSERT_GT(program.pid(), 0);

    const fs::path number = home.dataFolder() / "filenumber.dat";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (readOr(number, "") == "0\r\n" && program.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(program.running()) << "the program ended";
    ASSERT_EQ(readOr(number, "<missing>"), "1\r\n");
    // The wallpaper and the stored day follow the number; a sanitizer build
    // under load may take seconds for them.
    uint32_t pixmap = 0;
    for (const auto end = std::chrono::steady_clock::now() + 30s;
         (pixmap = root.pixmapProperty("_XROOTPMAP_ID")) == 0 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(readBytes(home.settingsFolder() / "lastdate"), nextDay + '\0');
    ASSERT_NE(pixmap, 0u) << "no root wallpaper set";
    const QImage shown = root.pixels();
    // A corner far from the program's window.
    const QRgb corner = shown.pixel(shown.width() - 5, shown.height() - 5);
    EXPECT_TRUE(near(corner, qRgb(200, 30, 30))) << describe(corner).toStdString();

    // The next ticks of that day change nothing more. Proves an absence: a
    // tick comes every 10 s, so one has come by then.
    std::this_thread::sleep_for(11s);
    EXPECT_EQ(readBytes(number), "1\r\n");
    EXPECT_EQ(readBytes(home.settingsFolder() / "lastdate"), nextDay + '\0');
    EXPECT_TRUE(program.running());
}

}  // namespace
}  // namespace zelto::test
