#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "collections/formstate.h"
#include "ports/dateservice.h"
#include "ports/mainview.h"
#include "ports/messagebox.h"
#include "ports/storelock.h"
#include "rotation/wallpaperapplier.h"
#include "state/recordfile.h"
#include "state/settingskey.h"
#include "state/workingstore.h"

namespace zelto {

// Run and Stop, the step through the working list, the forced change and the
// daily check. Everything between events lives in the store and the key.
class Rotation {
public:
    // How long a tick waits for another process that holds the store.
    static constexpr std::chrono::milliseconds kLockWait{2000};

    Rotation(MainView& view, FormState& form, RecordFiles& files, WorkingStateStore& store, SettingsKey& key,
             const DateService& dates, WallpaperApplier& applier, MessageBox& messages, StoreLock& lock)
        : view_(view), form_(form), files_(files), store_(store), key_(key), dates_(dates), applier_(applier),
          messages_(messages), lock_(lock) {}

    // True when the rotation now runs the list.
    bool cmdRun1_Click();
    void cmdStop1_Click();
    void cmdForce1_Click();
    void Timer1_Timer();

    // The path stored under the current number; moves the number on by one.
    // Failures pass to the caller with the number unchanged.
    [[nodiscard]] std::string NextFile();
    // "Proceed", "Reset", or "" after showing its message.
    [[nodiscard]] std::string CheckPosition();
    // "Yes" when a change is due at start-up by lastdate1.dat, otherwise "".
    [[nodiscard]] std::string CheckStartupDue();

private:
    // The tick's check: running, `lastdate` a day before today, and no step of
    // today that `lastdate` could not record.
    [[nodiscard]] bool changeDue();
    // Reads the total and the number; true when the number has run past the
    // list's end. Failures pass to the caller.
    [[nodiscard]] bool pastEnd();
    [[nodiscard]] std::int32_t readPosition();
    // Writes the end-of-list reset into filenumber.dat.
    void resetPosition();

    MainView& view_;
    FormState& form_;
    RecordFiles& files_;
    WorkingStateStore& store_;
    SettingsKey& key_;
    const DateService& dates_;
    WallpaperApplier& applier_;
    MessageBox& messages_;
    StoreLock& lock_;
    bool inTick_ = false;
    // The day of a step whose `lastdate` could not be stored: no second step
    // that day, and the failure is shown only when it first happens.
    std::optional<std::chrono::year_month_day> unrecordedStep_;
};

}  // namespace zelto
