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
    // The name last chosen in the collection dialog; Run takes it as the collection's path.
    std::string dialogFileName;
};

}  // namespace zelto
