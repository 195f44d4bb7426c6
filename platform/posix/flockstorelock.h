#pragma once

#include "ports/storelock.h"

namespace zelto {

// The store's lock on Linux: flock() on the folder given, the system folder
// that holds the store, as Run replaces the store's own folder.
// The kernel lets go of it when the holder exits, however it exits, so a
// killed program never leaves the store locked.
class FlockStoreLock : public StoreLock {
public:
    // The folder is there but cannot be opened: no wait helps, and the user is told which.
    [[nodiscard]] Result usable(const std::filesystem::path& folder) override;

protected:
    [[nodiscard]] Attempt tryLock(const std::filesystem::path& folder) override;
};

}  // namespace zelto
