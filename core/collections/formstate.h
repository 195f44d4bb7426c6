#pragma once

#include <string>

namespace zelto {

// The main window's own values beside its controls.
struct FormState {
    bool CollectionSaved = false;
    // Entries were added, dropped or removed since the list was last opened,
    // saved or cleared: New Collection, Open Collection and the ways out then
    // ask before the edits are lost.
    bool editedSinceSave = false;
    // The collection file last opened or saved with success; Run records it as
    // the running collection's path.
    std::string collectionPath;
    // A collection file opened only in part (more entries than a list holds, or
    // a read that failed part-way): saving the list over it would lose the
    // rest, so it is saved only under another name. Empty otherwise.
    std::string partialSource;
};

}  // namespace zelto
