#include "rotation/rotation.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/openrecord.h"
#include "state/pathtext.h"

namespace zelto {

namespace {

constexpr const char* kNotSaved = "Please save your collection before starting";
constexpr const char* kNotRunning =
    "Sorry, you cannot change the wallpaper unless the program is running! Press Run and Try again";
constexpr const char* kLockRefused = "Status: Stopped - the store cannot be locked";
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

struct Rotation::RunJob {
    std::string statusBefore;
    bool wasRunning = false;
    bool started = false;
    bool swapped = false;
};

Rotation::Rotation(MainView& view, FormState& form, RecordFiles& files, WorkingStateStore& store, SettingsKey& key,
                   const DateService& dates, WallpaperChanger& changer, MessageBox& messages, StoreLock& lock)
    : view_(view), form_(form), files_(files), store_(store), key_(key), dates_(dates), changer_(changer),
      messages_(messages), lock_(lock), worker_(std::make_unique<RunWorker>(view, store, lock)) {}

Rotation::~Rotation() {
    worker_.reset();
    // Written but never swapped in: the live store stays as it was. What is set
    // aside here goes at the next start: exit does not wait for it.
    if (run_ && !run_->swapped) store_.discardNext();
}

void Rotation::cmdRun1_Click() {
    if (run_) return;
    if (!form_.CollectionSaved) {
        messages_.show(kNotSaved);
        return;
    }
    // `running` and `lastdate` change with the store's swap at the end, so a
    // Run that fails, is killed or is cut short leaves the rotation as it
    // was, running or not.
    const bool wasRunning = key_.IsRunning();
    // A failed Run puts the status line back.
    const std::string statusBefore = view_.status();
    // No installer makes the per-user folders; when they cannot be made, the
    // writes below fail and report it as they would without this step.
    (void)store_.ensureDataFolder();

    // The worker gets its own copy: the list stays the window's.
    auto job = std::make_shared<RunJob>();
    const int count = view_.listCount();
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) entries.push_back(view_.listItem(i));
    job->statusBefore = statusBefore;
    job->wasRunning = wasRunning;
    run_ = job;
    worker_->start(std::move(entries), form_.collectionPath,
                   [this](RunWorker::Outcome& outcome) { runWritten(outcome); });
}

void Rotation::runWritten(RunWorker::Outcome& outcome) {
    const std::shared_ptr<RunJob> job = run_;
    std::string failure = outcome.failure.empty() ? outcome.written.failure : outcome.failure;
    bool runningWritten = false;
    if (failure.empty() && !outcome.written.cancelled) {
        // `running` first: when the key cannot take it, nothing else is
        // written. Then `lastdate`, as it always came before the position,
        // and the swap straight after, still under the store's lock.
        try {
            try {
                key_.SetRunningOn();
            } catch (const SettingsWriteError& e) {
                throw SettingsWriteError(e.description() + "\nThe rotation was not started.");
            }
            runningWritten = true;
            key_.StoreLastDate();
            store_.swapInNext();
            job->swapped = true;
        } catch (const Error& e) {
            store_.discardNext();
            failure = e.what();
        }
    }
    if (job->swapped) store_.setOldAside();
    outcome.hold.reset();

    if (!outcome.written.collectionFailure.empty()) messages_.show(outcome.written.collectionFailure);
    if (!failure.empty()) {
        view_.setStatus(job->statusBefore);
        messages_.show(failure);
        // The list never reached the store: a rotation that was off stays off,
        // so no later start resumes it.
        if (runningWritten && !job->wasRunning) {
            try {
                key_.SetRunningOff();
            } catch (const SettingsWriteError& off) {
                messages_.show(off.description());
            }
        }
    } else if (job->swapped) {
        view_.setTimerEnabled(true);
        view_.setStatus("Status: Running - Using current list");
        // This Run had the lock: the status line it set stands.
        lockRefused_ = false;
        job->started = true;
    }
    endRun();
}

void Rotation::endRun() {
    const bool started = run_ && run_->started;
    run_.reset();
    // What the Run set aside, the replaced store or a next one, goes now.
    cleaner_.request();
    if (runEnded_) runEnded_(started);
}

void Rotation::recoverStore() {
    const std::unique_ptr<StoreLock::Hold> hold = lock_.acquire(store_.systemFolder(), std::chrono::milliseconds(0));
    if (!hold) return;
    store_.recover();
    // Also what a process that ended mid-removal left.
    cleaner_.request();
}

bool Rotation::reportLockState() {
    const Result usable = lock_.usable(store_.systemFolder());
    if (usable) {
        if (std::exchange(lockRefused_, false) && key_.IsRunning()) view_.setStatus("Status: Running");
        return true;
    }
    if (!lockRefused_) {
        lockRefused_ = true;
        view_.setStatus(kLockRefused);
        messages_.show(usable.reason() + "\nThe wallpaper will not change until Zelto can lock its store.");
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
    (void)forceChange([this](const Result& outcome) { showFailure(outcome); });
}

void Rotation::showFailure(const Result& outcome) {
    if (!outcome) messages_.show(outcome.reason());
}

bool Rotation::forceChange(WallpaperChanger::Done changed) {
    if (!key_.IsRunning()) {
        messages_.show(kNotRunning);
        return false;
    }
    std::string path;
    {
        // The same lock as the tick's, so that two programs (or a shell's
        // command beside a window) never both step from the same number.
        const std::unique_ptr<StoreLock::Hold> hold = lock_.acquire(store_.systemFolder(), lockWait_);
        if (!hold) {
            std::error_code ec;
            if (const Result usable = lock_.usable(store_.systemFolder()); !usable)
                messages_.show(usable.reason() + "\nThe wallpaper was not changed.");
            else if (!std::filesystem::is_directory(store_.systemFolder(), ec))
                messages_.show(kNoStore);  // nothing to lock: no store at all
            else
                messages_.show("Another Zelto is using the rotation's working copy in " +
                               pathText(store_.systemFolder()) +
                               ".\nThe wallpaper was not changed; try again in a moment.");
            return false;
        }
        const std::string position = CheckPosition();
        if (position.empty()) return false;
        try {
            if (position == "Reset") resetPosition();
            path = NextFile();
        } catch (const Error& e) {
            // The stored number stays what the failing step left; the wallpaper is untouched.
            messages_.show(e.what());
            return false;
        }
    }
    changer_.change(path, std::move(changed));
    return true;
}

bool Rotation::changeDue() {
    if (!key_.IsRunning()) return false;
    const std::string text = key_.ReadLastDate();
    // A day that is missing, or no longer reads as a date (the date format was
    // changed), counts as an earlier day: the step then stores a day that reads,
    // where waiting would stop every change while the status line says it runs.
    const std::optional<std::chrono::year_month_day> last = text.empty() ? std::nullopt : dates_.fromText(text);
    const std::chrono::year_month_day today = dates_.today();
    // A day later than today (stored while the clock was ahead) would stop
    // every change until that day came: it counts as no date as well.
    if (last && daysBetween(*last, today) == 0) return false;
    return unrecordedStep_ != today;
}

void Rotation::Timer1_Timer() {
    // The store is being replaced; the day's step waits for the next tick.
    if (run_) return;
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
        // Not had at once, the step is left to the next tick: the window does
        // not wait for another process.
        const std::unique_ptr<StoreLock::Hold> hold =
            lock_.acquire(store_.systemFolder(), std::chrono::milliseconds(0));
        if (!hold) {
            (void)reportLockState();
            return;
        }
        if (lockRefused_) (void)reportLockState();
        if (!changeDue()) return;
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
    changer_.change(path, [this, unrecorded](const Result& outcome) {
        showFailure(outcome);
        if (!unrecorded.empty()) messages_.show(unrecorded);
    });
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

std::string Rotation::CurrentFile() {
    if (!key_.IsRunning()) throw Error("No rotation runs: Run Currrent Collection starts one.");
    std::int64_t total = 0;
    std::int32_t position = 0;
    std::string path;
    try {
        {
            OpenRecord file(files_, store_.totalFile(), OpenMode::Input);
            const std::optional<std::int64_t> number = toNumber(files_.ReadText(file.number()));
            if (!number) throw RecordFileError(FileErrorKind::Other, "Type mismatch: " + pathText(store_.totalFile()));
            total = *number;
        }
        position = readPosition();
        if (position >= 1 && position <= total) {
            OpenRecord entry(files_, store_.entryFile(position - 1), OpenMode::Input);
            path = files_.ReadText(entry.number());
        }
    } catch (const Error& e) {
        throw Error("The rotation's working copy cannot be read: " + e.description());
    }
    if (position == 0) throw Error("The rotation has not changed the wallpaper since it was started.");
    if (position < 1 || position > total)
        throw Error("The stored position " + std::to_string(position) + " is outside the list of " +
                    std::to_string(total) + " pictures.");
    return path;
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
    if (!total) throw RecordFileError(FileErrorKind::Other, "Type mismatch: " + pathText(store_.totalFile()));
    // A number equal to the total is past the end; total - 1 is the last entry.
    // One below 0 names no entry either: damaged, it starts the list again
    // rather than failing every step.
    const std::int32_t position = readPosition();
    return position < 0 || position >= *total;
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
