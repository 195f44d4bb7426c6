// The program's life as every front end runs it: the hand-over to a program
// already running, how the window shows first, the later starts it takes while
// its window is loaded, and its end once its last window has closed.
#include "app/programlife.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/apprig.h"
#include "support/storefiles.h"

namespace zelto::test {
namespace {

class ScriptedStarts : public OtherStarts {
public:
    HandOver answer = HandOver::NoneRunning;
    std::vector<std::string> handedOver;
    Handlers handlers;
    bool listening = true;

    HandOver handOver(const std::string& file) override {
        handedOver.push_back(file);
        return answer;
    }
    void take(Handlers h) override { handlers = std::move(h); }
    void stopListening() override { listening = false; }

    // A later start's request, answered in the bytes the asker reads.
    std::optional<CommandAnswer> ask(const std::string& request) {
        std::optional<CommandAnswer> got;
        handlers.request(request, [&got](const std::string& reply) { got = decodeAnswer(reply); });
        return got;
    }
};

TEST(ProgramLife, AStartWithAProgramRunningEndsThere) {
    const std::vector<std::pair<OtherStarts::HandOver, std::optional<int>>> cases = {
        {OtherStarts::HandOver::Done, 0},
        {OtherStarts::HandOver::Unconfirmed, 1},  // no second window beside a silent one
        {OtherStarts::HandOver::NoneRunning, std::nullopt},
    };
    for (const auto& [answer, status] : cases) {
        ScriptedStarts starts;
        starts.answer = answer;
        ProgramLife life(starts, nullptr);
        EXPECT_EQ(life.handOver("/c/list.zel"), status);
        EXPECT_EQ(starts.handedOver, std::vector<std::string>{"/c/list.zel"});
    }
}

struct ShowCase {
    const char* name;
    bool autostart;
    bool tray;
    ProgramLife::FirstShow show;
    bool running = true;  // a rotation runs when the program starts
};

class FirstShow : public testing::TestWithParam<ShowCase> {};

TEST_P(FirstShow, FollowsTheStartAndTheDesktop) {
    AppRig rig;
    ScriptedStarts starts;
    ProgramLife life(starts, nullptr);
    StartOptions options;
    options.autostart = GetParam().autostart;
    if (GetParam().running) writeStore(rig.home, {{rig.picture("a.jpg")}, 1, (rig.home.path() / "c.zel").string()});
    EXPECT_EQ(life.start(rig.app, options, GetParam().tray), GetParam().show);
    EXPECT_TRUE(rig.app.shownPending());  // the load step ran
}

INSTANTIATE_TEST_SUITE_P(
    ProgramLife, FirstShow,
    testing::Values(ShowCase{"Started", false, true, ProgramLife::FirstShow::Window},
                    ShowCase{"StartedNoTray", false, false, ProgramLife::FirstShow::Window},
                    ShowCase{"WithTheSession", true, true, ProgramLife::FirstShow::Tray},
                    ShowCase{"WithTheSessionNoTray", true, false, ProgramLife::FirstShow::Minimized},
                    // An entry left behind with no rotation to resume: nothing
                    // to run hidden for, so the window shows as at a plain start.
                    ShowCase{"WithTheSessionNothingToResume", true, true, ProgramLife::FirstShow::Window, false},
                    ShowCase{"WithTheSessionNothingToResumeNoTray", true, false, ProgramLife::FirstShow::Window,
                             false}),
    [](const testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

TEST(ProgramLife, TheFileGivenIsOpenedAfterTheLoadStep) {
    AppRig rig;
    const std::string picture = rig.picture("a.jpg");
    const std::string zel = (rig.home.path() / "one.zel").string();
    writeBytes(zel, picture + "\r\n");
    ScriptedStarts starts;
    ProgramLife life(starts, nullptr);
    StartOptions options;
    options.file = zel;
    (void)life.start(rig.app, options, true);
    EXPECT_EQ(rig.view.path, zel);
    EXPECT_EQ(rig.view.items, std::vector<std::string>{picture});
}

TEST(ProgramLife, LaterStartsReachTheWindowUntilItIsUnloaded) {
    AppRig rig;
    ScriptedStarts starts;
    int quits = 0;
    ProgramLife life(starts, [&quits] { ++quits; });
    (void)life.start(rig.app, {}, true);
    rig.app.Form_Shown();

    rig.view.state = WindowState::Minimized;
    starts.handlers.anotherStart("");
    EXPECT_EQ(rig.view.state, WindowState::Normal);  // back to the front
    const std::optional<CommandAnswer> current = starts.ask("current");
    ASSERT_TRUE(current);
    EXPECT_EQ(current->status, 1);  // no rotation runs
    const std::optional<CommandAnswer> unknown = starts.ask("rewind");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->err, "zelto: the running program cannot do 'rewind' now\n");

    // An Add Files dialog outlives the window: the program ends with it.
    life.windowOpened();
    life.mainWindowUnloaded();
    EXPECT_FALSE(starts.listening);
    EXPECT_EQ(quits, 0);
    const std::optional<CommandAnswer> late = starts.ask("next");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 1);
    EXPECT_EQ(late->err, "zelto: the running program cannot do 'next' now\n");
    starts.handlers.anotherStart("/c/ignored.zel");  // nothing to reach: no effect
    life.windowClosed();
    EXPECT_EQ(quits, 1);
}

TEST(ProgramLife, TheProgramEndsWithItsOnlyWindow) {
    AppRig rig;
    ScriptedStarts starts;
    int quits = 0;
    ProgramLife life(starts, [&quits] { ++quits; });
    (void)life.start(rig.app, {}, true);
    life.mainWindowUnloaded();
    life.mainWindowUnloaded();  // told twice, ends once
    EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace zelto::test
