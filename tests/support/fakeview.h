/*
 * Stands in for the main window by keeping its list, selection, path, status text and timer flag
 * in public fields. The MainView overrides read and write those fields, so a test can set up state
 * directly and inspect what the code under test did.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ports/mainview.h"

namespace zelto::test {

// The main window reduced to plain values: the list, the path text, the
// status line and the timer flag. Selecting does not preview anything.
class FakeView : public MainView {
public:
    FakeView() = default;
    explicit FakeView(std::vector<std::string> items) : items(std::move(items)) {}

    [[nodiscard]] int listCount() const override { return static_cast<int>(items.size()); }
    // at() throws std::out_of_range for a bad index, -1 included, as it becomes a huge unsigned
    // value.
    [[nodiscard]] std::string listItem(int index) const override { return items.at(static_cast<std::size_t>(index)); }
    void appendListItems(const std::vector<std::string>& more) override {
        items.insert(items.end(), more.begin(), more.end());
    }
    // The index must name an existing item. The selection keeps its number unless that falls off
    // the end: with three items and 2 selected, a removal gives 1; removing the sole item gives
    // -1.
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

    std::vector<std::string> items;
    int current = -1;
    std::string path;
    std::string statusText;
    bool timer = false;
};

}  // namespace zelto::test
