#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "collections/formstate.h"
#include "ports/dateservice.h"
#include "ports/mainview.h"
#include "ports/messagebox.h"
#include "ports/storelock.h"
#include "rotation/runworker.h"
#include "rotation/wallpaperchanger.h"
#include "state/recordfile.h"
#include "state/settingskey.h"
#include "state/storecleaner.h"
#include "state/workingstore.h"

namespace zelto {

// Run and Stop, the step through the working list, the forced change and the
// daily check. Everything between events lives in the store and the key.
class Rotation {
public:
    // How long a forced step waits for another process that holds the store:
    // in the window, barely (a step holds it for a moment; the window must not
    // stop); from a shell, as long as a start waits for the running program.
    static constexpr std::chrono::milliseconds kWindowLockWait{250};
    static constexpr std::chrono::milliseconds kShellLockWait{2000};

    Rotation(MainView& view, FormState& form, RecordFiles& files, WorkingStateStore& store, SettingsKey& key,
             const DateService& dates, WallpaperChanger& changer, MessageBox& messages, StoreLock& lock);
    // Stops a Run under way and waits for its worker; its next store is set
    // aside, for this or a later start to remove.
    ~Rotation();
    Rotation(const Rotation&) = delete;
    Rotation& operator=(const Rotation&) = delete;

    // Run writes the store on a worker thread and comes back to the window's
    // thread through MainView::post; the status line shows its progress.
    void cmdRun1_Click();
    void cmdStop1_Click();
    void cmdForce1_Click();
    // The forced change: refusals are shown, the step is taken under the
    // store's lock, and the picture goes to the desktop off the window's
    // thread. True when a change is under way: `changed` then gets its outcome.
    bool forceChange(WallpaperChanger::Done changed);
    // The tick's step, under the store's lock: a tick that finds the store
    // taken by another process leaves the step to the next tick.
    void Timer1_Timer();
    // How long a forced step waits for the store's lock (kWindowLockWait unless set).
    void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }

    // The path stored under the current number; moves the number on by one.
    // Failures pass to the caller with the number unchanged.
    [[nodiscard]] std::string NextFile();
    // "Proceed", "Reset", or "" after showing its message.
    [[nodiscard]] std::string CheckPosition();
    // The path of the picture a step last applied, stored entry P - 1, which
    // the restored list selects. Throws Error, saying why, when no rotation
    // runs, no step has been taken since Run, or the store cannot be read.
    [[nodiscard]] std::string CurrentFile();
    // "Yes" when a change is due at start-up by lastdate1.dat, otherwise "".
    [[nodiscard]] std::string CheckStartupDue();

    // A Run is writing the store: it ends on the window's thread later.
    [[nodiscard]] bool runBusy() const { return run_ != nullptr; }
    // Called on the window's thread once a Run has ended, however it ended;
    // `started` is true when the rotation now runs the new list.
    void setRunEnded(std::function<void(bool started)> ended) { runEnded_ = std::move(ended); }
    // Answers whether the store's lock can be had at all, and says so: one that cannot (its file
    // cannot be opened) stops every step: that is said once, and the status
    // line no longer claims a rotation that runs, until the lock works again.
    bool reportLockState();
    // Makes the store whole again after a process stopped in the middle of a
    // Run, unless another process holds the store.
    void recoverStore();

private:
    struct RunJob;
    // The list is written: the swap, the settings and the messages, in the
    // order a Run has always shown them.
    void runWritten(RunWorker::Outcome& outcome);
    void endRun();

    // The tick's check: running, `lastdate` a day before today (or no date at
    // all), and no step of today that `lastdate` could not record.
    [[nodiscard]] bool changeDue();
    // Reads the total and the number; true when the number has run past the
    // list's end. Failures pass to the caller.
    [[nodiscard]] bool pastEnd();
    // Shows a change's failure; the default outcome handler.
    void showFailure(const Result& outcome);
    [[nodiscard]] std::int32_t readPosition();
    // Writes the end-of-list reset into filenumber.dat.
    void resetPosition();

    MainView& view_;
    FormState& form_;
    RecordFiles& files_;
    WorkingStateStore& store_;
    SettingsKey& key_;
    const DateService& dates_;
    WallpaperChanger& changer_;
    MessageBox& messages_;
    StoreLock& lock_;
    bool inTick_ = false;
    // The day of a step whose `lastdate` could not be stored: no second step
    // that day, and the failure is shown only when it first happens.
    std::optional<std::chrono::year_month_day> unrecordedStep_;
    bool lockRefused_ = false;
    std::chrono::milliseconds lockWait_ = kWindowLockWait;

    std::shared_ptr<RunJob> run_;
    std::function<void(bool started)> runEnded_;
    std::unique_ptr<RunWorker> worker_;
    StoreCleaner cleaner_{store_};
};

}  // namespace zelto
