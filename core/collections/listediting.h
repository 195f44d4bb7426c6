#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "collections/formstate.h"
#include "ports/mainview.h"
#include "ports/messagebox.h"

namespace zelto {

// Why a name with a double quote, CR or LF is refused: a record would read it back as another name.
inline constexpr const char* kCannotHoldName =
    "a collection file cannot hold a name with a double quote or a line break in it";

// A dropped name is taken when its last three characters, in lower case, are
// jpg, gif, bmp or htm.
[[nodiscard]] bool acceptedDropName(std::string_view name);

// Editing the collection list in the main window: remove, drop, and the
// entries handed over by the Add Files dialog.
class ListEditing {
public:
    ListEditing(MainView& view, FormState& form, MessageBox& messages)
        : view_(view), form_(form), messages_(messages) {}

    // The Remove button (and "&Remove File from List").
    void Command3_Click();
    // Files dropped on the list: full local paths, in the drop's order.
    void lstFileList_OLEDragDrop(const std::vector<std::string>& names);
    // "Add Files": appends the dialog's picks, last pick first.
    void appendPicks(const std::vector<std::string>& picks);

private:
    // Appends what the list and a record file can hold; says what was refused.
    void append(const std::vector<std::string>& items);

    MainView& view_;
    FormState& form_;
    MessageBox& messages_;
};

}  // namespace zelto
