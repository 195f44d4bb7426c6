#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/shellcommand.h"
#include "app/startup.h"
#include "collections/collectioncommands.h"
#include "collections/formstate.h"
#include "collections/listediting.h"
#include "ports/autostart.h"
#include "ports/dateservice.h"
#include "ports/filedialog.h"
#include "ports/mainview.h"
#include "ports/messagebox.h"
#include "ports/settingsstore.h"
#include "ports/storelock.h"
#include "ports/systemfolder.h"
#include "ports/tray.h"
#include "ports/wallpapersetter.h"
#include "rotation/rotation.h"
#include "rotation/wallpaperchanger.h"
#include "state/recordfile.h"
#include "state/settingskey.h"
#include "state/workingstore.h"

namespace zelto {

// The system services the program works with, picked once by the front end.
struct Ports {
    MessageBox& messages;
    FileDialog& dialog;
    const DateService& dates;
    SettingsStore& settings;
    const SystemFolder& system;
    WallpaperSetter& wallpaper;
    Tray& tray;
    // Keeps other running copies of the program off the store while a tick
    // steps through it (NoStoreLock for a program that is its only user).
    StoreLock& storeLock;
    // Starts the program with the session while a rotation runs (NoAutostart
    // for one that does not).
    Autostart& autostart;
};

// The message box as the handlers see it: during the load step the window is
// not yet on screen, so a message (Ok only) is kept and shown once it is; a
// message kept twice is shown once. While a command from a shell runs, what
// it would show goes to that shell instead, and no box waits for a click.
class HeldMessages : public MessageBox {
public:
    explicit HeldMessages(MessageBox& messages) : messages_(messages) {}
    MessageAnswer show(const std::string& text, MessageButtons buttons = MessageButtons::Ok,
                       const std::string& title = kAppTitle) override;

    void hold() { holding_ = true; }
    // Messages shown from now on come up as they happen; what was kept stays
    // kept until release().
    void stopHolding() { holding_ = false; }
    // Keeps `text` for release(), as a held message would be.
    void keep(const std::string& text) { keepOnce(text, kAppTitle); }
    // Holding, or something kept for release().
    [[nodiscard]] bool holdsAny() const { return holding_ || !held_.empty(); }
    // Shows what was kept, in its order, and stops keeping.
    void release();
    // Every text shown from now on goes to `sink` instead, a line each (a
    // question is answered Cancel), until the next call; nullptr ends it.
    // Answers the sink it replaces.
    std::string* divertInto(std::string* sink) { return std::exchange(diverted_, sink); }
    // A box is on screen: its event loop runs whatever arrives meanwhile.
    [[nodiscard]] bool boxOpen() const { return open_ > 0; }
    // Runs once the last open box has closed.
    void setClosed(std::function<void()> closed) { closed_ = std::move(closed); }

private:
    struct Held {
        std::string text;
        std::string title;
    };
    void keepOnce(const std::string& text, const std::string& title);
    MessageBox& messages_;
    bool holding_ = false;
    std::deque<Held> held_;
    std::string* diverted_ = nullptr;
    int open_ = 0;
    std::function<void()> closed_;
};

// Who asks the main window to close from outside the program.
enum class UnloadMode {
    CloseBox,    // the user, at the window's close box or system menu
    SessionEnd,  // the desktop session is ending
};

// The program behind the main window: one handler per event of the window,
// its menus and its controls. It owns everything the handlers work on and
// sees the window only through MainView, so every front end (and every test)
// drives the same logic.
class Application {
public:
    Application(MainView& view, Ports ports);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The load step; runs once before the window is first shown. What it has
    // to say waits for Form_Shown: at the window's first paint, or, for a
    // window that starts minimised or hidden and so gets none, as soon as the
    // start has settled (a task posted here, so after the window is shown).
    void Form_Load();
    // The window's client area was painted: the first paint of a window on
    // screen runs Form_Shown, posted so that the paint completes first.
    void windowPainted();
    // The window is on screen: the messages the load step kept are shown, then
    // the picture it chose is applied, so neither a message nor a slow desktop
    // holds the window back. Later calls do nothing. A window that starts
    // hidden or minimised gets the picture as soon as the start has settled;
    // what the start has to say (the picture's failure too) waits until the
    // window is shown, as nobody is there to read it. Later messages come up
    // as they happen: a command from the tray's menu is answered.
    void Form_Shown();
    // Form_Shown still has something to do: at least end the holding of
    // messages, or every later plain message would be kept unseen.
    [[nodiscard]] bool shownPending() const { return !pendingWallpaper_.empty() || messages_.holdsAny(); }
    // The window is asked to close from outside (not by an exit command):
    // answers whether it may. The close box asks about unsaved edits first, as
    // the exits do; the end of the session never asks.
    [[nodiscard]] bool Form_QueryUnload(UnloadMode mode);
    // The window is gone: the icon goes with it.
    void Form_Terminate();

    // File menu
    void cmdClear_Click();
    void cmdOpenCollection1_Click();
    void cmdSaveChanges_Click();
    void cmdSaveCollection1_Click();
    void cmdMinimize_Click();
    void cmdStopExit_Click();
    void ContinueExit_Click();
    // List Options menu
    void cmdAddFile_Click();
    void cmdRemoveFile_Click();
    // Program Options menu
    void cmdRun1_Click();
    void cmdStop1_Click();
    void cmdForce1_Click();

    // Controls
    void cmdAdd_Click();
    void Command3_Click();
    void lstFileList_Click();
    // Files dropped on the list: full local paths, in the drop's order.
    void lstFileList_OLEDragDrop(const std::vector<std::string>& names);
    // The Add Files dialog's picks, in the order they were picked.
    void addFilesPicked(const std::vector<std::string>& picks);
    void Timer1_Timer();
    // A left double-click on the notification-area icon.
    void TrayMouseHandler();
    // "Restore" in the icon's context menu: the window back in view and to
    // the front, out of the tray.
    void TrayRestore_Click();

    // Opens a collection file as Open Collection does with the name chosen,
    // asking first about unsaved edits as it does.
    void openCollection(const std::string& path);
    // Another start of the program handed over to this one: the window comes
    // to the front (out of the tray too) and opens `path` when one was given.
    // One that arrives while a message box waits is kept (a few at most) and
    // taken once the box has closed, never inside the box's event loop.
    void anotherStart(const std::string& path);

    // A shell command (zelto --next, --stop, --current) handed over by a later
    // start: done as its menu command would be, and answered through `done`
    // once it has run (after a Run under way, and for --next once the desktop
    // has the picture). What the command would show goes into the answer, not
    // into a box: the shell gets it, and nobody has to click.
    void shellCommand(ShellCommand command, std::function<void(const CommandAnswer&)> done);
    // Commands come from a shell with nobody at a window: a step may wait for
    // another program's hold on the store as long as a start does.
    void commandsFromShell() { rotation_.setLockWait(Rotation::kShellLockWait); }
    // A wallpaper change has been asked for and has not yet come back.
    [[nodiscard]] bool changeBusy() const { return changer_.busy(); }

    [[nodiscard]] const FormState& form() const { return form_; }
    // A rotation runs (the settings say so).
    [[nodiscard]] bool rotationRuns() const { return key_.IsRunning(); }
    // A Run is writing the store; input to the list and the rotation's
    // commands are held until it ends, then handled in their order.
    [[nodiscard]] bool runBusy() const { return rotation_.runBusy(); }

private:
    // Runs a handler so that no failure leaves it: the core's own errors are
    // shown with their description, anything else (memory running out over a
    // huge list) with a plain message.
    template <class F>
    void guarded(F&& handler);
    // A rotation now runs: the next session starts the program too.
    void startWithSession();
    // The rotation was stopped: the next session no longer starts the program.
    void stopStartingWithSession();
    // Says once, until a later write succeeds, what the session will do instead.
    void reportAutostart(const Result& result, const char* lead);
    // Runs a handler now, or keeps it for the end of a Run under way.
    void heldDuringRun(std::function<void()> handler);
    // The question about unsaved edits before the window goes; true when it
    // may go. Once it may, the window's own close asks nothing more.
    [[nodiscard]] bool mayLeave();
    void runEnded(bool started);
    // The hand-overs kept while a box was open, taken in their order.
    void takeKeptStarts();

    MainView& view_;
    Ports ports_;
    HeldMessages messages_;
    FormState form_;
    RecordFiles files_;
    SettingsKey key_;
    WorkingStateStore store_;
    WallpaperChanger changer_;
    CollectionCommands collections_;
    ListEditing editing_;
    Rotation rotation_;
    Startup startup_;
    std::string pendingWallpaper_;
    bool showing_ = false;
    bool shownPosted_ = false;
    bool leaving_ = false;
    // A close that waits for the Run under way (one, however often it is asked).
    bool closeHeld_ = false;
    bool autostartFailureShown_ = false;
    std::deque<std::function<void()>> heldInput_;
    // What a Run that ends as the session ends would have shown.
    std::string unseenAtSessionEnd_;
    // Hand-overs that came while a box was open.
    std::deque<std::string> keptStarts_;
    static constexpr std::size_t kMaxKeptStarts = 16;
};

}  // namespace zelto
