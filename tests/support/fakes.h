#pragma once

// The stand-ins of the tests: the user (message boxes, the file dialog), the
// clock, the window reduced to plain values, and recorders for the desktop and
// the notification area. One of each, shared by every test.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ports/dateservice.h"
#include "ports/filedialog.h"
#include "ports/mainview.h"
#include "ports/messagebox.h"
#include "ports/tray.h"
#include "ports/wallpapersetter.h"

namespace zelto::test {

// The main window reduced to plain values: the list, the path text, the
// status line, the timer flag and the window's state. Selecting does not
// preview anything; previews record the path and fail for a missing file.
class FakeView : public MainView {
public:
    FakeView() = default;
    explicit FakeView(std::vector<std::string> items) : items(std::move(items)) {}

    [[nodiscard]] int listCount() const override { return static_cast<int>(items.size()); }
    [[nodiscard]] std::string listItem(int index) const override { return items.at(static_cast<std::size_t>(index)); }
    void appendListItems(const std::vector<std::string>& more) override {
        items.insert(items.end(), more.begin(), more.end());
    }
    void removeListItem(int index) override {
        items.erase(items.begin() + index);
        if (current >= listCount()) current = listCount() - 1;
    }
    void clearList() override {
        items.clear();
        current = -1;
    }
    [[nodiscard]] int listIndex() const override { return current; }
    void selectListItem(int index) override { current = index; }

    [[nodiscard]] std::string collectionText() const override { return path; }
    void setCollectionText(const std::string& text) override { path = text; }

    [[nodiscard]] std::string status() const override { return statusText; }
    void setStatus(const std::string& text) override { statusText = text; }

    [[nodiscard]] bool timerEnabled() const override { return timer; }
    void setTimerEnabled(bool enabled) override { timer = enabled; }

    [[nodiscard]] WindowState windowState() const override { return state; }
    void minimizeWindow() override { state = WindowState::Minimized; }
    void restoreWindow() override { state = WindowState::Normal; }
    void unloadWindow() override { unloaded = true; }

    Result showPreview(const std::string& picture) override {
        previews.push_back(picture);
        if (!std::filesystem::is_regular_file(picture)) return Result::failure("File not found: " + picture);
        return Result::success();
    }
    void showAddDialog() override { ++addDialogShown; }

    // Tasks posted from any thread wait here until the test runs them.
    void post(std::function<void()> task) override {
        const std::lock_guard lock(postMutex_);
        posted_.push_back(std::move(task));
        postedCv_.notify_all();
    }
    // Runs posted tasks in order, as the window's event loop would, while
    // `busy` holds; false when none came within `patience` of the last.
    bool runPostedWhile(const std::function<bool()>& busy,
                        std::chrono::milliseconds patience = std::chrono::seconds(20)) {
        while (busy()) {
            std::function<void()> task;
            {
                std::unique_lock lock(postMutex_);
                if (!postedCv_.wait_for(lock, patience, [this] { return !posted_.empty(); })) return false;
                task = std::move(posted_.front());
                posted_.pop_front();
            }
            task();
        }
        return true;
    }

    // Runs the tasks posted so far, and those they post, as an idle event loop would.
    void runPosted() {
        for (;;) {
            std::function<void()> task;
            {
                const std::lock_guard lock(postMutex_);
                if (posted_.empty()) return;
                task = std::move(posted_.front());
                posted_.pop_front();
            }
            task();
        }
    }

    std::vector<std::string> items;
    int current = -1;
    std::string path;
    std::string statusText;
    bool timer = false;
    WindowState state = WindowState::Normal;
    bool unloaded = false;
    std::vector<std::string> previews;
    int addDialogShown = 0;

private:
    std::mutex postMutex_;
    std::condition_variable postedCv_;
    std::deque<std::function<void()>> posted_;
};

// The user at a message box: records every box shown and answers from a
// queue; with the queue empty it answers Ok to an Ok box and Cancel otherwise.
// `whileOpen` runs while a box is up, as the nested event loop of a real one
// runs the timer's expiries.
class ScriptedMessages : public MessageBox {
public:
    struct Shown {
        std::string text;
        MessageButtons buttons;
        std::string title;
    };

    MessageAnswer show(const std::string& text, MessageButtons buttons, const std::string& title) override {
        shown.push_back({text, buttons, title});
        MessageAnswer answer = buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (whileOpen) whileOpen();
        return answer;
    }

    [[nodiscard]] std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Shown& s : shown) out.push_back(s.text);
        return out;
    }

    std::deque<MessageAnswer> answers;
    std::vector<Shown> shown;
    std::function<void()> whileOpen;
};

// The user at the collection dialog: answers from a queue (an empty optional
// is Cancel) and records each showing; with the queue empty it cancels.
class ScriptedDialog : public FileDialog {
public:
    struct Shown {
        bool save;
        FileDialogOptions options;
    };

    std::optional<std::string> showOpen(const FileDialogOptions& options) override { return next(false, options); }
    std::optional<std::string> showSave(const FileDialogOptions& options) override { return next(true, options); }

    std::deque<std::optional<std::string>> answers;
    std::vector<Shown> shown;

private:
    std::optional<std::string> next(bool save, const FileDialogOptions& options) {
        shown.push_back({save, options});
        if (answers.empty()) return std::nullopt;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// The clock: a day the test sets or moves by hand. Dates read and write as
// M/d/yyyy, as a US short date does.
class FakeDates : public DateService {
public:
    explicit FakeDates(std::chrono::year_month_day start = std::chrono::year(2027) / std::chrono::January / 5)
        : day(start) {}

    [[nodiscard]] std::chrono::year_month_day today() const override { return day; }
    [[nodiscard]] std::string toText(std::chrono::year_month_day d) const override {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%u/%u/%d", unsigned(d.month()), unsigned(d.day()), int(d.year()));
        return buf;
    }
    [[nodiscard]] std::optional<std::chrono::year_month_day> fromText(const std::string& text) const override {
        unsigned m = 0, d = 0;
        int y = 0;
        int used = 0;
        if (std::sscanf(text.c_str(), "%u/%u/%d%n", &m, &d, &y, &used) != 3 || used != int(text.size()))
            return std::nullopt;
        const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
        if (!date.ok()) return std::nullopt;
        return date;
    }
    // The day `n` days after `from`.
    [[nodiscard]] static std::chrono::year_month_day plus(std::chrono::year_month_day from, int n) {
        return std::chrono::sys_days(from) + std::chrono::days(n);
    }

    std::chrono::year_month_day day;
};

// The desktop: records every picture it is asked to set and, as a real
// backend would, fails for a file that is not there (or always, if told).
class RecordingSetter : public WallpaperSetter {
public:
    Result apply(const std::filesystem::path& picture, WallpaperStyle style) override {
        applied.push_back(picture.string());
        styles.push_back(style);
        // A name the system refuses (too long, say) is no file either.
        std::error_code ec;
        if (!succeed || !std::filesystem::exists(picture, ec)) return Result::failure("cannot set " + picture.string());
        return Result::success();
    }
    std::vector<std::string> applied;
    std::vector<WallpaperStyle> styles;
    bool succeed = true;
};

// Records the icon's comings and goings.
class RecordingTray : public Tray {
public:
    void AddTrayIcon() override {
        shown = true;
        ++adds;
    }
    void RemoveTrayIcon() override {
        shown = false;
        ++removals;
    }
    bool shown = false;
    int adds = 0;
    int removals = 0;
};

}  // namespace zelto::test
