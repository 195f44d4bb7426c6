/*
 * Checks which desktop is picked from environment variables alone, then from the environment
 * together with what a running session shows. Two tables feed two parameterised tests, and each
 * row becomes one detectDesktop call whose result is compared with the row's last field. The final
 * test goes through makeWallpaperSetter instead, to see that having no display reaches the caller
 * as a failed result with a reason.
 */
#include <gtest/gtest.h>

#include "platform/desktop/detector.h"

using namespace zelto;

namespace {

struct Case {
    // Becomes the test's name suffix, so it must be unique within its table and hold only letters
    // and digits, or GoogleTest rejects it.
    const char* name;
    Environment env;
    Desktop expected;
};

class DetectorTest : public testing::TestWithParam<Case> {};

TEST_P(DetectorTest, PicksTheDesktopTheEnvironmentNames) {
    EXPECT_EQ(detectDesktop(GetParam().env), GetParam().expected);
}

// The rows also fix precedence. XDG_CURRENT_DESKTOP is a colon-separated list whose unknown
// entries are passed over, so "Foo:XFCE" gives Xfce; with "Foo" alone, DESKTOP_SESSION decides.
// WAYLAND_DISPLAY outranks DISPLAY: with both set and no desktop named, the answer is LayerShell,
// not X11Root.
const Case kCases[] = {
    {"GnomeAlone", {{"XDG_CURRENT_DESKTOP", "GNOME"}}, Desktop::Gnome},
    {"UbuntuBeforeGnome", {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, Desktop::Gnome},
    {"BudgiePlain", {{"XDG_CURRENT_DESKTOP", "Budgie"}}, Desktop::Gnome},
    {"BudgieOldStyle", {{"XDG_CURRENT_DESKTOP", "Budgie:GNOME"}}, Desktop::Gnome},
    {"Unity", {{"XDG_CURRENT_DESKTOP", "Unity"}}, Desktop::Gnome},
    {"Pantheon", {{"XDG_CURRENT_DESKTOP", "Pantheon"}}, Desktop::Gnome},
    {"Cinnamon", {{"XDG_CURRENT_DESKTOP", "X-Cinnamon"}}, Desktop::Cinnamon},
    {"Mate", {{"XDG_CURRENT_DESKTOP", "MATE"}}, Desktop::Mate},
    {"Kde", {{"XDG_CURRENT_DESKTOP", "KDE"}, {"DISPLAY", ":0"}}, Desktop::Kde},
    {"XfceAnyCase", {{"XDG_CURRENT_DESKTOP", "xFCe"}}, Desktop::Xfce},
    {"Lxqt", {{"XDG_CURRENT_DESKTOP", "LXQt"}}, Desktop::Lxqt},
    {"Lxde", {{"XDG_CURRENT_DESKTOP", "LXDE"}}, Desktop::Lxde},
    {"SwayNamed", {{"XDG_CURRENT_DESKTOP", "sway"}, {"WAYLAND_DISPLAY", "wayland-1"}}, Desktop::Sway},
    {"UnknownEntrySkipped", {{"XDG_CURRENT_DESKTOP", "Foo:XFCE"}}, Desktop::Xfce},
    {"SessionWhenCurrentUnknown", {{"XDG_CURRENT_DESKTOP", "Foo"}, {"DESKTOP_SESSION", "plasma"}}, Desktop::Kde},
    {"SessionAsPath", {{"DESKTOP_SESSION", "/usr/share/xsessions/mate"}}, Desktop::Mate},
    {"SwaySocketOnly", {{"SWAYSOCK", "/run/user/1000/sway-ipc.sock"}, {"WAYLAND_DISPLAY", "wayland-1"}}, Desktop::Sway},
    {"BareX11", {{"DISPLAY", ":1"}}, Desktop::X11Root},
    {"EmptyCurrentDesktopIsBareX11", {{"XDG_CURRENT_DESKTOP", ""}, {"DISPLAY", ":1"}}, Desktop::X11Root},
    {"UnknownWaylandNotTheXRoot", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, Desktop::LayerShell},
    {"UnknownWaylandNamed",
     {{"XDG_CURRENT_DESKTOP", "Hyprland"}, {"WAYLAND_DISPLAY", "wayland-1"}},
     Desktop::LayerShell},
    {"NoDisplayAtAll", {}, Desktop::None},
};

INSTANTIATE_TEST_SUITE_P(Environments, DetectorTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct RunningCase {
    const char* name;
    Environment env;
    // Bus names first, then processes, each given as its list of command-line arguments.
    RunningSession running;
    Desktop expected;
};

class RunningDetectorTest : public testing::TestWithParam<RunningCase> {};

TEST_P(RunningDetectorTest, AnUnnamedSessionIsKnownByWhatRuns) {
    EXPECT_EQ(detectDesktop(GetParam().env, GetParam().running), GetParam().expected);
}

// On its own a bare DISPLAY means X11Root, so any other result in a row using this comes from the
// running session. It must stay above the table, whose rows copy it during static initialisation.
const Environment kBareX{{"DISPLAY", ":0"}};
// Near misses sit beside the matches: pcmanfm-qt counts as Lxqt with --desktop, but showing a
// folder it leaves X11Root. The last row has plasmashell running under a session named MATE, and
// the name wins.
const RunningCase kRunningCases[] = {
    {"XfconfWithXfdesktop", kBareX, {{"org.xfce.Xfconf"}, {{"xfce4-session"}, {"xfdesktop"}}}, Desktop::Xfce},
    {"XfdesktopBusName", kBareX, {{"org.xfce.xfdesktop"}, {}}, Desktop::Xfce},
    {"XfconfAloneDrawsNothing", kBareX, {{"org.xfce.Xfconf"}, {{"xfce4-panel"}}}, Desktop::X11Root},
    {"Plasmashell", kBareX, {{"org.kde.plasmashell"}, {}}, Desktop::Kde},
    {"PcmanfmQtDesktop", kBareX, {{}, {{"pcmanfm-qt", "--desktop", "--profile=lxqt"}}}, Desktop::Lxqt},
    {"PcmanfmQtFileManagerOnly", kBareX, {{}, {{"pcmanfm-qt", "/home/a"}}}, Desktop::X11Root},
    {"PcmanfmDesktop", kBareX, {{}, {{"pcmanfm", "--desktop", "--profile", "LXDE"}}}, Desktop::Lxde},
    {"GnomeSettingsName", kBareX, {{"org.gnome.SettingsDaemon.Color"}, {}}, Desktop::Gnome},
    {"GnomeSettingsProcess", kBareX, {{}, {{"gsd-xsettings"}}}, Desktop::Gnome},
    {"UnrelatedNames", kBareX, {{"org.freedesktop.Notifications"}, {{"xterm"}}}, Desktop::X11Root},
    {"UnknownWayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, {{"org.kde.plasmashell"}, {}}, Desktop::Kde},
    {"NamedDesktopWins", {{"XDG_CURRENT_DESKTOP", "MATE"}}, {{"org.kde.plasmashell"}, {}}, Desktop::Mate},
};

INSTANTIATE_TEST_SUITE_P(Sessions, RunningDetectorTest, testing::ValuesIn(kRunningCases),
                         [](const testing::TestParamInfo<RunningCase>& info) { return std::string(info.param.name); });

// The empty environment is the one the NoDisplayAtAll row maps to Desktop::None.
TEST(Detector, NoDisplayFailsWithAReason) {
    std::string reason;
    const Result result = makeWallpaperSetter({}, kRenderInThisProcess)
                              ->apply("/usr/share/pixmaps/debian-logo.png", WallpaperStyle::Stretch);
    EXPECT_FALSE(result);
    reason = result.reason();
    EXPECT_FALSE(reason.empty());
}

}  // namespace
