/*
 * Changes the collection list and marks the shared form state as edited, so that the collection
 * commands ask before the edits are lost. Dropped names are filtered by their ending and picks are
 * reversed; both then pass through one append step that applies the record and size limits.
 */
#include "collections/listediting.h"

#include <algorithm>
#include <cctype>

#include "state/recordfile.h"

namespace zelto {

bool acceptedDropName(std::string_view name) {
    // A shorter name is compared whole, as size() - 3 would wrap around. No dot is needed: "xjpg"
    // passes, "a.jpeg" gives "peg" and does not.
    std::string last(name.size() >= 3 ? name.substr(name.size() - 3) : name);
    for (char& c : last) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return last == "jpg" || last == "gif" || last == "bmp" || last == "htm";
}

void ListEditing::Command3_Click() {
    const int index = view_.listIndex();
    if (index < 0) {
        messages_.show("Please select a file first!");
        return;
    }
    view_.removeListItem(index);
    // Run refuses to start while this is false.
    form_.CollectionSaved = false;
    form_.editedSinceSave = true;
}

void ListEditing::lstFileList_OLEDragDrop(const std::vector<std::string>& names) {
    std::vector<std::string> accepted;
    for (const std::string& name : names)
        if (acceptedDropName(name)) accepted.push_back(name);
    append(accepted);
}

void ListEditing::appendPicks(const std::vector<std::string>& picks) {
    // Saving writes the last entry first, so picks A, B, C, listed as C, B, A, reach the file as
    // A, B, C.
    append(std::vector<std::string>(picks.rbegin(), picks.rend()));
}

void ListEditing::append(const std::vector<std::string>& items) {
    std::vector<std::string> taken;
    std::vector<std::string> refused;
    for (const std::string& item : items) (recordCanHold(item) ? taken : refused).push_back(item);

    // Refused names use no room. With 32760 entries and 10 taken, room is 7 and the last 3 are
    // left out.
    const auto room = static_cast<std::size_t>(std::max(0, MainView::kMaxEntries - view_.listCount()));
    const std::size_t leftOut = taken.size() > room ? taken.size() - room : 0;
    taken.resize(taken.size() - leftOut);

    if (!taken.empty()) {
        view_.appendListItems(taken);
        form_.editedSinceSave = true;
    }
    if (!refused.empty()) {
        std::string text = std::string("These files were not added, because ") + kCannotHoldName + ":";
        for (const std::string& r : refused) text += "\n" + r;
        messages_.show(text);
    }
    if (leftOut > 0)
        messages_.show("A collection holds at most 32767 files. " + std::to_string(leftOut) +
                       (leftOut == 1 ? " file was" : " files were") + " not added.");
}

}  // namespace zelto
