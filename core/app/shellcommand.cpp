#include "app/shellcommand.h"

#include <charconv>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "app/application.h"

namespace zelto {

namespace {

// What the menu command sees of a window that nobody sees: the status line and
// the timer are plain values, the list stays empty.
class UnseenView : public MainView {
public:
    [[nodiscard]] int listCount() const override { return 0; }
    [[nodiscard]] std::string listItem(int) const override { return {}; }
    void appendListItems(const std::vector<std::string>&) override {}
    void removeListItem(int) override {}
    void clearList() override {}
    [[nodiscard]] int listIndex() const override { return -1; }
    void selectListItem(int) override {}
    [[nodiscard]] std::string collectionText() const override { return {}; }
    void setCollectionText(const std::string&) override {}
    [[nodiscard]] std::string status() const override { return status_; }
    void setStatus(const std::string& text) override { status_ = text; }
    [[nodiscard]] bool timerEnabled() const override { return timer_; }
    void setTimerEnabled(bool enabled) override { timer_ = enabled; }
    [[nodiscard]] WindowState windowState() const override { return WindowState::Hidden; }
    void minimizeWindow() override {}
    void restoreWindow() override {}
    void unloadWindow() override {}
    Result showPreview(const std::string&) override { return Result::success(); }
    void showAddDialog() override {}
    // Kept for runUntil, which stands in for the window's event loop.
    void post(std::function<void()> task) override {
        const std::lock_guard lock(mutex_);
        posted_.push_back(std::move(task));
        arrived_.notify_all();
    }
    // Runs what was posted, in its order, on this thread while `busy` holds.
    void runWhile(const std::function<bool()>& busy) {
        while (busy()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                arrived_.wait(lock, [this] { return !posted_.empty(); });
                task = std::move(posted_.front());
                posted_.pop_front();
            }
            task();
        }
    }

private:
    std::string status_;
    bool timer_ = true;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> posted_;
};

// No box: what a shell command would show reaches its answer before this
// (Application::shellCommand); a question would be answered Cancel.
class NoMessages : public MessageBox {
public:
    MessageAnswer show(const std::string&, MessageButtons buttons, const std::string&) override {
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
    }
};

class NoDialog : public FileDialog {
public:
    std::optional<std::string> showOpen(const FileDialogOptions&) override { return std::nullopt; }
    std::optional<std::string> showSave(const FileDialogOptions&) override { return std::nullopt; }
};

class NoTray : public Tray {
public:
    void AddTrayIcon() override {}
    void RemoveTrayIcon() override {}
};

// A number on a line of its own at the front of `bytes`; consumed with its line end.
std::optional<std::size_t> takeNumber(std::string_view& bytes) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    std::size_t value = 0;
    const auto [last, ec] = std::from_chars(bytes.data(), bytes.data() + end, value);
    if (ec != std::errc() || last != bytes.data() + end) return std::nullopt;
    bytes.remove_prefix(end + 1);
    return value;
}

}  // namespace

std::string commandName(ShellCommand command) {
    switch (command) {
        case ShellCommand::Next: return "next";
        case ShellCommand::Stop: return "stop";
        case ShellCommand::Current: return "current";
        case ShellCommand::None: break;
    }
    return {};
}

ShellCommand commandNamed(std::string_view name) {
    for (const ShellCommand c : {ShellCommand::Next, ShellCommand::Stop, ShellCommand::Current})
        if (name == commandName(c)) return c;
    return ShellCommand::None;
}

// The status, the length of standard output, each on a line; then standard
// output and standard error.
std::string encodeAnswer(const CommandAnswer& answer) {
    return std::to_string(answer.status) + "\n" + std::to_string(answer.out.size()) + "\n" + answer.out + answer.err;
}

std::optional<CommandAnswer> decodeAnswer(std::string_view bytes) {
    const std::optional<std::size_t> status = takeNumber(bytes);
    const std::optional<std::size_t> outSize = status ? takeNumber(bytes) : std::nullopt;
    if (!outSize || *status > 255 || *outSize > bytes.size()) return std::nullopt;
    return CommandAnswer{static_cast<int>(*status), std::string(bytes.substr(0, *outSize)),
                         std::string(bytes.substr(*outSize))};
}

CommandAnswer runWithoutWindow(ShellCommand command, CommandPorts ports) {
    UnseenView view;
    NoMessages messages;
    NoDialog dialog;
    NoTray tray;
    CommandAnswer answer{1, {}, "zelto: no such command\n"};
    if (command == ShellCommand::None) return answer;
    Application app(view, Ports{messages, dialog, ports.dates, ports.settings, ports.system, ports.wallpaper, tray,
                                ports.storeLock, ports.autostart});
    // Each step takes the store's lock itself and lets go of it before the
    // desktop gets the picture, as in the window.
    app.commandsFromShell();
    bool answered = false;
    app.shellCommand(command, [&answer, &answered](const CommandAnswer& a) {
        answer = a;
        answered = true;
    });
    view.runWhile([&answered, &app] { return !answered || app.changeBusy(); });
    return answer;
}

}  // namespace zelto
