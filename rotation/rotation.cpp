#include "rotation/rotation.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>

#include "state/openrecord.h"

namespace zelto {

namespace {

constexpr const char* kNotSaved = "Please save your collection before starting";
constexpr const char* kNotRunning =
    "Sorry, you cannot change the wallpaper unless the program is running! Press Run and Try again";
constexpr const char* kNoStore = "Program is not running - Please start the program and retry";

// A whole number, blanks around it allowed; anything else is no number.
std::optional<std::int64_t> toNumber(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    std::size_t last = text.find_last_not_of(" \t") + 1;
    if (text[first] == '+') ++first;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + first, text.data() + last, value);
    if (ec != std::errc() || end != text.data() + last) return std::nullopt;
    return value;
}

// Clears a flag when the scope ends, however it ends.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
};

}  // namespace

bool Rotation::cmdRun1_Click() {
    if (!form_.CollectionSaved) {
        messages_.show(kNotSaved);
        return false;
    }
    // `running` first: when the key cannot take it, nothing else is written and
    // the rotation stays as it was, running or not.
    const bool wasRunning = key_.IsRunning();
    const std::string statusBefore = view_.status();
    try {
        key_.SetRunningOn();
    } catch (const SettingsWriteError& e) {
        messages_.show(e.description() + "\nThe rotation was not started.");
        return false;
    }
    // No installer makes the per-user folders; when they cannot be made, the
    // writes below fail and report it as they would without this step.
    (void)store_.ensureDataFolder();
    store_.WriteCollectionPath(form_.collectionPath);
    try {
        store_.WriteWorkingList(view_);
        view_.setTimerEnabled(true);
        view_.setStatus("Status: Running - Using current list");
        return true;
    } catch (const Error& e) {
        messages_.show(e.what());
        // The list never reached the store: a rotation that was off stays off,
        // so no later start resumes it, and the status line says what holds.
        if (!wasRunning) {
            try {
                key_.SetRunningOff();
            } catch (const SettingsWriteError& off) {
                messages_.show(off.description());
            }
        }
        view_.setStatus(statusBefore);
    }
    return false;
}

void Rotation::cmdStop1_Click() {
    try {
        key_.SetRunningOff();
    } catch (const SettingsWriteError& e) {
        // Still "yes", the next start would resume: the rotation goes on here too.
        if (key_.IsRunning()) {
            messages_.show(e.description() + "\nThe rotation was not stopped.");
            return;
        }
        messages_.show(e.description());
    }
    view_.setTimerEnabled(false);
    view_.setStatus("Status: Program Disabled");
}

void Rotation::cmdForce1_Click() {
    if (!key_.IsRunning()) {
        messages_.show(kNotRunning);
        return;
    }
    const std::string position = CheckPosition();
    if (position.empty()) return;
    std::string path;
    try {
        if (position == "Reset") resetPosition();
        path = NextFile();
    } catch (const Error& e) {
        // The stored number stays what the failing step left; the wallpaper is untouched.
        messages_.show(e.what());
        return;
    }
    applier_.SetWallpaper(path);
}

bool Rotation::changeDue() {
    if (!key_.IsRunning()) return false;
    const std::string text = key_.ReadLastDate();
    if (text.empty()) return false;
    const std::optional<std::chrono::year_month_day> last = dates_.fromText(text);
    if (!last) return false;
    form_.RotateInterval = "d";
    const std::chrono::year_month_day today = dates_.today();
    if (daysBetween(*last, today) <= 0) return false;
    return unrecordedStep_ != today;
}

void Rotation::Timer1_Timer() {
    // A message box opened inside a tick runs a nested event loop in which the
    // timer keeps expiring; those expiries must do nothing.
    if (inTick_) return;
    const FlagGuard busy(inTick_);

    // Checked once without the lock, so an ordinary tick touches nothing.
    if (!changeDue()) return;

    std::string path;
    std::string unrecorded;
    {
        // Another copy of the program may run on the same store: the read, the
        // step and the new `lastdate` go together, and the day is checked again
        // under the lock, as that copy may have taken today's step meanwhile.
        const std::unique_ptr<StoreLock::Hold> hold = lock_.acquire(store_.DataFolder(), kLockWait);
        if (!hold || !changeDue()) return;
        try {
            if (pastEnd()) resetPosition();
            path = NextFile();
        } catch (const Error&) {
            return;  // quietly: the next tick starts again from what is stored
        }
        // An empty entry is skipped: the number has moved on, the day is not
        // stored, so the next tick takes the following entry.
        if (path.empty()) return;
        // Stored before the picture is applied, so the lock is never held
        // while the desktop works or a message waits for the user.
        try {
            key_.StoreLastDate();
            unrecordedStep_.reset();
        } catch (const SettingsWriteError& e) {
            if (!unrecordedStep_) unrecorded = e.description();
            unrecordedStep_ = dates_.today();
        }
    }
    applier_.SetWallpaper(path);
    if (!unrecorded.empty()) messages_.show(unrecorded);
}

std::string Rotation::NextFile() {
    // Read both before writing, so a failure leaves the number as it was.
    const std::int32_t n = readPosition();
    std::string path;
    {
        OpenRecord entry(files_, store_.entryFile(n), OpenMode::Input);
        path = files_.ReadText(entry.number());
    }
    OpenRecord number(files_, store_.numberFile(), OpenMode::Output);
    files_.WriteInteger(number.number(), std::int64_t{n} + 1);
    number.close();
    return path;
}

std::string Rotation::CheckPosition() {
    try {
        return pastEnd() ? "Reset" : "Proceed";
    } catch (const Error&) {
        messages_.show(kNoStore);
        return {};
    }
}

std::string Rotation::CheckStartupDue() {
    try {
        bool due = false;
        {
            OpenRecord file(files_, store_.lastdate1File(), OpenMode::Input);
            if (files_.AtEndOfFile(file.number())) return {};
            const std::optional<std::chrono::year_month_day> date = dates_.fromText(files_.ReadText(file.number()));
            if (!date) return {};
            due = daysBetween(*date, dates_.today()) >= 1;
        }
        key_.SetRunningOn();
        return due ? "Yes" : "";
    } catch (const SettingsWriteError& e) {
        messages_.show(e.description());
        return {};
    } catch (const Error&) {
        return {};
    }
}

bool Rotation::pastEnd() {
    std::optional<std::int64_t> total;
    {
        OpenRecord file(files_, store_.totalFile(), OpenMode::Input);
        total = toNumber(files_.ReadText(file.number()));
    }
    if (!total) throw RecordFileError(FileErrorKind::Other, "Type mismatch: " + store_.totalFile().string());
    // A number equal to the total is past the end; total - 1 is the last entry.
    return readPosition() >= *total;
}

std::int32_t Rotation::readPosition() {
    OpenRecord file(files_, store_.numberFile(), OpenMode::Input);
    return files_.ReadInt32(file.number());
}

void Rotation::resetPosition() {
    // The text "0" as a string record; every reader takes it as the number 0.
    OpenRecord file(files_, store_.numberFile(), OpenMode::Output);
    files_.WriteRecord(file.number(), "0");
    file.close();
}

}  // namespace zelto
