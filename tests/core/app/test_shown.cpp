// What the load step has to say waits for the window to be on screen, and
// every handler keeps its failures to itself: a message, never an exception.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "rotation/wallpaperapplier.h"
#include "support/apprig.h"
#include "support/storefiles.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The window as the Qt one behaves: selecting an entry raises the list's
// click; the preview fails with the reason it is given (none: it works).
class ClickingView : public FakeView {
public:
    void selectListItem(int index) override {
        FakeView::selectListItem(index);
        if (onSelect && index >= 0) onSelect();
    }
    Result showPreview(const std::string& picture) override {
        previews.push_back(picture);
        if (previewFailure) return Result::failure(*previewFailure);
        return Result::success();
    }
    std::function<void()> onSelect;
    std::optional<std::string> previewFailure;
    // When set, appending to the list throws it (a window out of memory).
    std::function<void()> onAppend;
    void appendListItems(const std::vector<std::string>& more) override {
        if (onAppend) onAppend();
        FakeView::appendListItems(more);
    }
};

// AppRig around a ClickingView whose selection reaches the Application.
struct ClickRig : BasicAppRig<ClickingView> {
    ClickRig() {
        view.onSelect = [this] { app.lstFileList_Click(); };
    }
};

TEST(LoadStep, APreviewFailureWaitsForTheWindowAndIsShownOnce) {
    ClickRig rig;
    const std::string gone = rig.picture("gone.jpg", false);
    const Strings stored = {rig.picture("a.jpg"), gone, rig.picture("c.jpg")};
    writeStore(rig.home, {stored, 2, (rig.home.path() / "three.zel").string()});
    rig.view.previewFailure = "File not found";

    rig.app.Form_Load();
    // The selection raised the preview, which failed; nothing is said yet.
    EXPECT_EQ(rig.view.previews, Strings{gone});
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_TRUE(rig.wallpaper.applied.empty());
    EXPECT_TRUE(rig.app.shownPending());

    rig.app.Form_Shown();
    rig.finishChanges();
    // In the order things happened: the preview, then the wallpaper it could not set.
    EXPECT_EQ(rig.messages.texts(), (Strings{"File not found: " + gone, kWallpaperFailure}));
    EXPECT_EQ(rig.wallpaper.applied, Strings{gone});
    EXPECT_FALSE(rig.app.shownPending());

    // Once only; and later failures are shown as they happen.
    rig.app.Form_Shown();
    rig.app.Form_Shown();
    EXPECT_EQ(rig.messages.shown.size(), 2u);
    rig.app.lstFileList_Click();
    EXPECT_EQ(rig.messages.shown.size(), 3u);
}

// A load step with nothing to say still holds messages until the window is up;
// the window must learn that, or every later "Collection Saved" is kept unseen.
TEST(LoadStep, WithNothingToSayTheFirstShowStillEndsTheHolding) {
    AppRig rig;
    rig.app.Form_Load();
    ASSERT_TRUE(rig.app.shownPending());
    rig.app.Form_Shown();
    EXPECT_FALSE(rig.app.shownPending());

    rig.view.path = (rig.home.path() / "later.zel").string();
    rig.view.items = {rig.picture("a.jpg")};
    rig.app.cmdSaveChanges_Click();
    EXPECT_EQ(rig.messages.texts(), Strings{"Collection Saved"});
}

constexpr const char* kRefusedForce =
    "Sorry, you cannot change the wallpaper unless the program is running! Press Run and Try again";

struct StartCase {
    const char* name;
    WindowState state;
    bool painted;
    bool applied;  // the picture went to the desktop
    bool shown;    // what the load step kept has been shown
};

class WindowStart : public testing::TestWithParam<StartCase> {};

// A window on screen shows what the load step kept after its first paint. A
// minimised or hidden one (a start with the session) gets no paint: the
// desktop gets its picture as soon as the start settles, and the messages
// wait until the window is shown, as nobody is there to read them.
TEST_P(WindowStart, ShowsWhatTheLoadStepKeptOnceOnScreen) {
    const StartCase& c = GetParam();
    ClickRig rig;
    const std::string gone = rig.picture("gone.jpg", false);
    writeStore(rig.home, {{gone}, 1, (rig.home.path() / "one.zel").string()});
    rig.view.previewFailure = "File not found";

    rig.app.Form_Load();
    rig.view.state = c.state;  // as the front end shows it after the load step
    rig.view.runPosted();
    rig.finishChanges();
    if (c.painted) {
        rig.app.windowPainted();
        rig.app.windowPainted();
        rig.view.runPosted();
        rig.finishChanges();
    }
    EXPECT_EQ(rig.wallpaper.applied, c.applied ? Strings{gone} : Strings{});
    EXPECT_EQ(rig.messages.texts(), c.shown ? (Strings{"File not found: " + gone, kWallpaperFailure}) : Strings{});
    EXPECT_EQ(rig.app.shownPending(), !c.shown);
}

INSTANTIATE_TEST_SUITE_P(LoadStep, WindowStart,
                         testing::Values(StartCase{"ShownNotYetPainted", WindowState::Normal, false, false, false},
                                         StartCase{"ShownAndPainted", WindowState::Normal, true, true, true},
                                         StartCase{"Minimised", WindowState::Minimized, false, true, false},
                                         StartCase{"Hidden", WindowState::Hidden, false, true, false},
                                         StartCase{"MinimisedThenPainted", WindowState::Minimized, true, true, true}),
                         [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// A start into the tray stays quiet for as long as the window is hidden:
// what the start had to say, its picture's failure included, waits for the
// window. What comes later is shown as it happens: a command from the tray's
// menu gets its answer.
TEST(LoadStep, AHiddenStartKeepsItsOwnMessagesUntilShown) {
    AppRig rig;
    const std::string gone = rig.picture("a.jpg", false);
    writeStore(rig.home, {{gone, rig.picture("b.jpg")}, 1, (rig.home.path() / "two.zel").string(), false});
    writeBytes(rig.home.settingsFolder() / "running", std::string("yes\0", 4));
    writeBytes(rig.home.settingsFolder() / "lastdate", rig.dates.toText(rig.dates.day) + '\0');
    rig.app.Form_Load();
    rig.view.state = WindowState::Hidden;
    rig.view.runPosted();
    rig.finishChanges();
    EXPECT_EQ(rig.wallpaper.applied, Strings{gone});
    EXPECT_TRUE(rig.messages.shown.empty());

    rig.app.cmdStop1_Click();
    rig.app.cmdForce1_Click();
    EXPECT_EQ(rig.messages.texts(), Strings{kRefusedForce});
    rig.app.TrayRestore_Click();
    rig.app.windowPainted();
    rig.view.runPosted();
    EXPECT_EQ(rig.messages.texts(), (Strings{kRefusedForce, kWallpaperFailure}));
    EXPECT_FALSE(rig.app.shownPending());
}

TEST(LoadStep, TheWindowsOldNamesStillWork) {
    ClickRig rig;
    const Strings stored = {rig.picture("a.jpg"), rig.picture("b.jpg", false)};
    writeStore(rig.home, {stored, 2, (rig.home.path() / "two.zel").string()});
    rig.view.previewFailure = "Unsupported image format";
    rig.app.Form_Load();
    // The Qt window calls these after its first paint.
    ASSERT_TRUE(rig.app.shownPending());
    rig.app.Form_Shown();
    rig.finishChanges();
    EXPECT_FALSE(rig.app.shownPending());
    EXPECT_EQ(rig.messages.texts(), (Strings{"Unsupported image format: " + stored[1], kWallpaperFailure}));
}

struct PreviewCase {
    const char* name;
    std::optional<std::string> reason;  // none: the preview works
    std::string (*expected)(const std::string& path);
    friend void PrintTo(const PreviewCase& c, std::ostream* os) { *os << c.name; }
};

class PreviewFailure : public testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewFailure, NamesThePicture) {
    const PreviewCase& c = GetParam();
    ClickRig rig;
    const std::string path = rig.picture("x.htm");
    rig.view.items = {path};
    rig.view.previewFailure = c.reason;
    rig.view.FakeView::selectListItem(0);
    rig.app.lstFileList_Click();
    EXPECT_EQ(rig.messages.texts(), c.expected ? Strings{c.expected(path)} : Strings{});
    EXPECT_EQ(rig.view.previews, Strings{path});
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, PreviewFailure,
    testing::Values(PreviewCase{"ReasonWithoutThePath", "Unsupported image format",
                                [](const std::string& p) { return "Unsupported image format: " + p; }},
                    // A system's message is a sentence: its full stop goes before the name.
                    PreviewCase{"ReasonAsASentence", "File not found.",
                                [](const std::string& p) { return "File not found: " + p; }},
                    PreviewCase{"NoReason", "", [](const std::string& p) { return "Cannot show " + p; }},
                    PreviewCase{"Works", std::nullopt, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreviewFailure, AReasonThatNamesThePictureIsShownAsItIs) {
    ClickRig rig;
    const std::string path = rig.picture("y.jpg");
    rig.view.items = {path};
    rig.view.previewFailure = "Cannot read the picture " + path;
    rig.view.FakeView::selectListItem(0);
    rig.app.lstFileList_Click();
    EXPECT_EQ(rig.messages.texts(), Strings{"Cannot read the picture " + path});
}

// ---- no exception leaves a handler

struct ThrowCase {
    const char* name;
    std::function<void()> raise;
    std::string message;
    friend void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.name; }
};

class HandlerBoundary : public testing::TestWithParam<ThrowCase> {};

TEST_P(HandlerBoundary, TurnsAFailureIntoAMessageAndGoesOn) {
    const ThrowCase& c = GetParam();
    ClickRig rig;
    const fs::path file = rig.home.path() / "huge.zel";
    writeBytes(file, textRecord("/p/a.jpg") + textRecord("/p/b.jpg"));
    rig.view.onAppend = c.raise;

    rig.dialog.answers.push_back(file.string());
    EXPECT_NO_THROW(rig.app.cmdOpenCollection1_Click());
    EXPECT_NO_THROW(rig.app.lstFileList_OLEDragDrop({"/p/c.jpg"}));
    EXPECT_EQ(rig.messages.texts(), (Strings{c.message, c.message}));

    // The program goes on: the same commands work once the window does.
    rig.view.onAppend = nullptr;
    rig.messages.shown.clear();
    rig.dialog.answers.push_back(file.string());
    rig.app.cmdOpenCollection1_Click();
    EXPECT_EQ(rig.view.items, (Strings{"/p/a.jpg", "/p/b.jpg"}));
    EXPECT_TRUE(rig.messages.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Failures, HandlerBoundary,
                         testing::Values(ThrowCase{"OutOfMemory", [] { throw std::bad_alloc(); },
                                                   "There is not enough memory to finish this command."},
                                         ThrowCase{"CoreError", [] { throw Error("Cannot show /p/a.jpg"); },
                                                   "Cannot show /p/a.jpg"},
                                         ThrowCase{"OtherException", [] { throw std::length_error("vector too long"); },
                                                   "This command could not be finished: vector too long"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HandlerBoundary, MemoryRunningOutInTheLoadStepUndoesItAndSaysSoOnScreen) {
    ClickRig rig;
    writeStore(rig.home, {{rig.picture("a.jpg"), rig.picture("b.jpg")}, 1, (rig.home.path() / "two.zel").string()});
    rig.view.onAppend = [] { throw std::bad_alloc(); };
    EXPECT_NO_THROW(rig.app.Form_Load());
    EXPECT_TRUE(rig.view.items.empty());
    EXPECT_TRUE(rig.messages.shown.empty());
    rig.app.Form_Shown();
    EXPECT_EQ(rig.messages.texts(), Strings{"There is not enough memory to finish this command."});
    EXPECT_TRUE(rig.wallpaper.applied.empty());
}

}  // namespace
}  // namespace zelto::test
