#pragma once

#include <string>
#include <vector>

namespace zelto {

// What the logic sees of the main window: the collection list, the path box,
// the status line and the timer. The Qt window implements it; tests use a
// plain one.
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
};

// The main window's own values beside its controls.
struct FormState {
    bool CollectionSaved = false;
    // Entries were added or dropped since the last open or save: New Collection
    // then asks before clearing them.
    bool addedSinceSave = false;
    std::string RotateInterval;
    // The name last chosen in the collection dialog; Run takes it as the collection's path.
    std::string dialogFileName;
};

}  // namespace zelto
