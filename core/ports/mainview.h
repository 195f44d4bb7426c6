#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ports/result.h"

namespace zelto {

enum class WindowState { Normal, Minimized, Hidden };

// What the logic sees of the main window: the collection list, the path box,
// the status line, the timer, the window's state, the preview and the Add
// Files dialog. Each front end implements it; tests use a plain one.
class MainView {
public:
    static constexpr int kMaxEntries = 32767;  // counts and indexes are 16-bit

    virtual ~MainView() = default;

    [[nodiscard]] virtual int listCount() const = 0;
    [[nodiscard]] virtual std::string listItem(int index) const = 0;
    // Appends at the end, in the order given; never sorts, never drops a duplicate.
    virtual void appendListItems(const std::vector<std::string>& items) = 0;
    virtual void removeListItem(int index) = 0;
    virtual void clearList() = 0;
    // The current entry, -1 when none.
    [[nodiscard]] virtual int listIndex() const = 0;
    // Selects an entry (-1: none). Selecting raises the list's click: the preview.
    virtual void selectListItem(int index) = 0;

    [[nodiscard]] virtual std::string collectionText() const = 0;
    virtual void setCollectionText(const std::string& text) = 0;

    [[nodiscard]] virtual std::string status() const = 0;
    virtual void setStatus(const std::string& text) = 0;

    [[nodiscard]] virtual bool timerEnabled() const = 0;
    virtual void setTimerEnabled(bool enabled) = 0;

    [[nodiscard]] virtual WindowState windowState() const = 0;
    virtual void minimizeWindow() = 0;
    // Back to the normal state, shown and raised.
    virtual void restoreWindow() = 0;
    // Closes the main window; the program ends once no other window is open.
    virtual void unloadWindow() = 0;

    // Shows the picture in the preview; a failure leaves the preview as it was.
    virtual Result showPreview(const std::string& path) = 0;
    // Brings up the Add Files dialog, creating it on first use (one at a time).
    virtual void showAddDialog() = 0;

    // Runs `task` on the window's thread soon, after the events already
    // waiting. Safe to call from any thread; tasks run in the order posted.
    virtual void post(std::function<void()> task) = 0;
};

}  // namespace zelto
