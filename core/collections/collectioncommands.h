#pragma once

#include <string>
#include <vector>

#include "collections/formstate.h"
#include "ports/filedialog.h"
#include "ports/mainview.h"
#include "ports/messagebox.h"
#include "state/recordfile.h"

namespace zelto {

// The File menu's collection commands: New, Open, Save Changes, Save As.
class CollectionCommands {
public:
    CollectionCommands(MainView& view, FormState& form, RecordFiles& files, MessageBox& messages, FileDialog& dialog)
        : view_(view), form_(form), files_(files), messages_(messages), dialog_(dialog) {}

    void cmdClear_Click();
    void cmdOpenCollection1_Click();
    void cmdSaveChanges_Click();
    void cmdSaveCollection1_Click();

    // Open Collection with the name given instead of chosen (the command line,
    // a later start's hand-over): asks about unsaved edits first, as it does.
    void openNamed(const std::string& path);
    // Opens a collection file into the list, as Open Collection does with the name chosen.
    void openCollection(const std::string& path);

    // Before the list is replaced or the window goes: edits that no file holds
    // yet are asked about with New Collection's question. True when the
    // command may go on (saved, or No); false when it ends with nothing changed.
    [[nodiscard]] bool settleEdits();

private:
    // New Collection's question and its Yes: true unless cancelled or not saved.
    [[nodiscard]] bool askSaveFirst();
    // Writes the list, last entry first, and says so. False when it failed (reported).
    bool writeCollection(const std::string& path);
    // Asks for a name and writes there. False when nothing was written.
    bool saveAs();
    [[nodiscard]] FileDialogOptions dialogOptions() const;

    MainView& view_;
    FormState& form_;
    RecordFiles& files_;
    MessageBox& messages_;
    FileDialog& dialog_;
};

}  // namespace zelto
