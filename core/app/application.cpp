#include "app/application.h"

#include <exception>
#include <new>
#include <utility>

namespace zelto {

MessageAnswer HeldMessages::show(const std::string& text, MessageButtons buttons, const std::string& title) {
    if (diverted_) {
        diverted_->append(text).push_back('\n');
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
    }
    // A question needs its answer now; only a plain message can wait.
    if (!holding_ || buttons != MessageButtons::Ok) {
        ++open_;
        MessageAnswer answer = MessageAnswer::Cancel;
        try {
            answer = messages_.show(text, buttons, title);
        } catch (...) {
            --open_;
            throw;
        }
        if (--open_ == 0 && closed_) closed_();
        return answer;
    }
    keepOnce(text, title);
    return MessageAnswer::Ok;
}

void HeldMessages::keepOnce(const std::string& text, const std::string& title) {
    for (const Held& h : held_)
        if (h.text == text && h.title == title) return;
    held_.push_back({text, title});
}

void HeldMessages::release() {
    holding_ = false;
    while (!held_.empty()) {
        // Taken off first: a box's own event loop may lead back here.
        const Held next = std::move(held_.front());
        held_.pop_front();
        (void)show(next.text, MessageButtons::Ok, next.title);
    }
}

namespace {

// The preview's failure as the user reads it: it says which picture.
std::string previewFailure(const std::string& reason, const std::string& path) {
    if (reason.empty()) return "Cannot show " + path;
    if (reason.find(path) != std::string::npos) return reason;
    // A system's message is a sentence ("File not found."): the name follows its words, not its full stop.
    const bool sentence = reason.back() == '.' && (reason.size() < 2 || reason[reason.size() - 2] != '.');
    return (sentence ? reason.substr(0, reason.size() - 1) : reason) + ": " + path;
}

}  // namespace

Application::Application(MainView& view, Ports ports)
    : view_(view), ports_(ports), messages_(ports.messages), key_(ports.settings, ports.dates, view),
      store_(ports.system), changer_(ports.wallpaper, view), collections_(view, form_, files_, messages_, ports.dialog),
      editing_(view, form_, messages_),
      rotation_(view, form_, files_, store_, key_, ports.dates, changer_, messages_, ports.storeLock),
      startup_(view, form_, files_, store_, key_, rotation_, ports.tray) {
    rotation_.setRunEnded([this](bool started) { runEnded(started); });
    // Taken after the box's own handler has finished, not from inside it.
    messages_.setClosed([this] {
        if (!keptStarts_.empty()) view_.post([this] { takeKeptStarts(); });
    });
}

template <class F>
void Application::guarded(F&& handler) {
    std::string failure;
    try {
        handler();
        return;
    } catch (const Error& e) {
        failure = e.description();
    } catch (const std::bad_alloc&) {
        failure = "There is not enough memory to finish this command.";
    } catch (const std::exception& e) {
        failure = std::string("This command could not be finished: ") + e.what();
    }
    try {
        messages_.show(failure);
    } catch (...) {
        // Nothing more can be said: the program goes on as it is.
    }
}

void Application::heldDuringRun(std::function<void()> handler) {
    if (rotation_.runBusy()) {
        heldInput_.push_back(std::move(handler));
        return;
    }
    guarded(handler);
}

void Application::runEnded(bool started) {
    if (started) guarded([this] { startWithSession(); });
    // A held Run starts another: what follows it waits for that one's end.
    while (!heldInput_.empty() && !rotation_.runBusy()) {
        const std::function<void()> next = std::move(heldInput_.front());
        heldInput_.pop_front();
        guarded(next);
    }
}

void Application::Form_Load() {
    messages_.hold();
    guarded([this] {
        rotation_.recoverStore();
        pendingWallpaper_ = startup_.Form_Load();
        if (key_.IsRunning()) (void)rotation_.reportLockState();
    });
    // The session starts the program that last started while the rotation
    // runs: an entry naming a build folder or an older install that has since
    // gone would end the daily change at the next login without a word.
    guarded([this] {
        if (key_.IsRunning()) startWithSession();
    });
    view_.post([this] {
        // Hidden or minimised: no paint comes, but the desktop gets its picture.
        if (view_.windowState() == WindowState::Normal) return;
        messages_.stopHolding();
        if (!pendingWallpaper_.empty())
            guarded([this] {
                changer_.change(std::exchange(pendingWallpaper_, {}), [this](const Result& outcome) {
                    if (outcome) return;
                    // Still out of sight, or not yet painted: the start's own
                    // failure waits with the rest of what the start said.
                    if (view_.windowState() == WindowState::Normal && !messages_.holdsAny())
                        messages_.show(outcome.reason());
                    else
                        messages_.keep(outcome.reason());
                });
            });
    });
}

void Application::windowPainted() {
    if (shownPosted_ || !shownPending()) return;
    shownPosted_ = true;
    view_.post([this] { Form_Shown(); });
}

void Application::Form_Shown() {
    // A message box shown here runs an event loop whose paints ask again.
    if (showing_) return;
    showing_ = true;
    guarded([this] {
        messages_.release();
        if (!pendingWallpaper_.empty())
            changer_.change(std::exchange(pendingWallpaper_, {}), [this](const Result& outcome) {
                if (!outcome) messages_.show(outcome.reason());
            });
    });
    showing_ = false;
}

bool Application::mayLeave() {
    if (leaving_) return true;
    guarded([this] { leaving_ = collections_.settleEdits(); });
    return leaving_;
}

bool Application::Form_QueryUnload(UnloadMode mode) {
    // A Run under way finishes first, as it does for the menu's exits: the
    // window goes once the Run has ended, so its effects are whole.
    if (rotation_.runBusy()) {
        // Nobody answers a box while the session ends: the Run's outcome is
        // not shown, and the window goes once it has ended.
        if (mode == UnloadMode::SessionEnd) messages_.divertInto(&unseenAtSessionEnd_);
        if (!closeHeld_) {
            closeHeld_ = true;
            heldInput_.push_back([this, mode] {
                closeHeld_ = false;
                // The close box's question, now that the list is the user's again.
                if (mode == UnloadMode::SessionEnd || mayLeave()) view_.unloadWindow();
            });
        }
        return false;
    }
    // Nobody is there to answer at the session's end.
    if (mode == UnloadMode::SessionEnd) return true;
    return mayLeave();
}

void Application::Form_Terminate() {
    guarded([this] { ports_.tray.RemoveTrayIcon(); });
}

void Application::cmdClear_Click() {
    heldDuringRun([this] { collections_.cmdClear_Click(); });
}
void Application::cmdOpenCollection1_Click() {
    heldDuringRun([this] { collections_.cmdOpenCollection1_Click(); });
}
void Application::cmdSaveChanges_Click() {
    guarded([this] { collections_.cmdSaveChanges_Click(); });
}
void Application::cmdSaveCollection1_Click() {
    guarded([this] { collections_.cmdSaveCollection1_Click(); });
}
void Application::cmdMinimize_Click() {
    guarded([this] { view_.minimizeWindow(); });
}

void Application::cmdStopExit_Click() {
    heldDuringRun([this] {
        if (!mayLeave()) return;
        guarded([this] {
            rotation_.cmdStop1_Click();
            stopStartingWithSession();
        });
        guarded([this] { view_.unloadWindow(); });
    });
}

void Application::ContinueExit_Click() {
    heldDuringRun([this] {
        if (mayLeave()) view_.unloadWindow();
    });
}
void Application::cmdAddFile_Click() { cmdAdd_Click(); }
void Application::cmdRemoveFile_Click() { Command3_Click(); }
void Application::cmdRun1_Click() {
    heldDuringRun([this] { rotation_.cmdRun1_Click(); });
}
void Application::cmdStop1_Click() {
    heldDuringRun([this] {
        rotation_.cmdStop1_Click();
        stopStartingWithSession();
    });
}
void Application::cmdForce1_Click() {
    heldDuringRun([this] { rotation_.cmdForce1_Click(); });
}
void Application::cmdAdd_Click() {
    guarded([this] { view_.showAddDialog(); });
}
void Application::Command3_Click() {
    heldDuringRun([this] { editing_.Command3_Click(); });
}

void Application::lstFileList_Click() {
    guarded([this] {
        const int index = view_.listIndex();
        if (index < 0) return;
        const std::string path = view_.listItem(index);
        if (const Result shown = view_.showPreview(path); !shown) messages_.show(previewFailure(shown.reason(), path));
    });
}

void Application::lstFileList_OLEDragDrop(const std::vector<std::string>& names) {
    heldDuringRun([this, names] { editing_.lstFileList_OLEDragDrop(names); });
}

void Application::addFilesPicked(const std::vector<std::string>& picks) {
    heldDuringRun([this, picks] { editing_.appendPicks(picks); });
}
void Application::Timer1_Timer() {
    guarded([this] { rotation_.Timer1_Timer(); });
}

void Application::TrayMouseHandler() {
    guarded([this] {
        if (view_.windowState() == WindowState::Normal) return;  // already in view: the icon stays
        view_.restoreWindow();
        ports_.tray.RemoveTrayIcon();
    });
}

void Application::TrayRestore_Click() {
    guarded([this] {
        const bool fromTray = view_.windowState() != WindowState::Normal;
        view_.restoreWindow();
        if (fromTray) ports_.tray.RemoveTrayIcon();
    });
}

void Application::openCollection(const std::string& path) {
    heldDuringRun([this, path] { collections_.openNamed(path); });
}

void Application::anotherStart(const std::string& path) {
    if (messages_.boxOpen()) {
        // Inside the box's event loop: kept for when it closes. A flood of
        // starts keeps the newest few; each only brings the window forward.
        if (keptStarts_.size() == kMaxKeptStarts) keptStarts_.pop_front();
        keptStarts_.push_back(path);
        return;
    }
    // As the icon's Restore brings it back, and to the front when already in view.
    TrayRestore_Click();
    if (!path.empty()) openCollection(path);
}

void Application::takeKeptStarts() {
    while (!keptStarts_.empty() && !messages_.boxOpen()) {
        const std::string next = std::move(keptStarts_.front());
        keptStarts_.pop_front();
        anotherStart(next);
    }
}

void Application::shellCommand(ShellCommand command, std::function<void(const CommandAnswer&)> done) {
    heldDuringRun([this, command, done = std::move(done)] {
        auto answer = std::make_shared<CommandAnswer>();
        // Every message these commands show is a refusal or a failure.
        const auto finish = [answer, done] {
            answer->status = answer->err.empty() ? 0 : 1;
            done(*answer);
        };
        if (command == ShellCommand::Current) {
            // Asked, not commanded: the answer goes to the shell alone, the window stays as it is.
            try {
                answer->out = rotation_.CurrentFile() + "\n";
            } catch (const Error& e) {
                answer->err = e.description() + "\n";
            }
            finish();
            return;
        }
        std::string* outer = messages_.divertInto(&answer->err);
        bool changing = false;
        guarded([&] {
            if (command == ShellCommand::Next)
                changing = rotation_.forceChange([answer, finish](const Result& outcome) {
                    if (!outcome) answer->err += outcome.reason() + "\n";
                    finish();
                });
            if (command == ShellCommand::Stop) {
                rotation_.cmdStop1_Click();
                stopStartingWithSession();
            }
        });
        messages_.divertInto(outer);
        if (!changing) finish();
    });
}

void Application::startWithSession() {
    reportAutostart(ports_.autostart.enable(),
                    "Zelto will not start by itself when you next log in; the rotation runs while Zelto is open.");
}

void Application::stopStartingWithSession() {
    // A stop that could not record "no" leaves the rotation running, and the entry with it.
    if (key_.IsRunning()) return;
    reportAutostart(ports_.autostart.disable(), "Zelto may still start by itself when you next log in.");
}

void Application::reportAutostart(const Result& result, const char* lead) {
    if (result) {
        autostartFailureShown_ = false;
        return;
    }
    // The rotation itself is fine: one message, not one per Run or Stop.
    if (autostartFailureShown_) return;
    autostartFailureShown_ = true;
    messages_.show(std::string(lead) + "\n" + result.reason());
}

}  // namespace zelto
