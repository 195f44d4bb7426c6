#pragma once

#include <string>

namespace zelto {

// The main window's own values beside its controls.
struct FormState {
    bool CollectionSaved = false;
    // Entries were added or dropped since the last open or save: New Collection
    // then asks before clearing them.
    bool addedSinceSave = false;
    std::string RotateInterval;
    // The collection file last opened or saved with success; Run records it as
    // the running collection's path.
    std::string collectionPath;
    // A collection file opened only in part (more entries than a list holds, or
    // a read that failed part-way): saving the list over it would lose the
    // rest, so it is saved only under another name. Empty otherwise.
    std::string partialSource;
};

}  // namespace zelto
