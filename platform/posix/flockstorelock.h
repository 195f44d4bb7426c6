#pragma once

#include "ports/storelock.h"

namespace zelto {

// The store's lock on Linux: flock() on the folder given, the system folder
// that holds the store, as Run replaces the store's own folder.
// The kernel lets go of it when the holder exits, however it exits, so a
// killed program never leaves the store locked.
class FlockStoreLock : public StoreLock {
public:
    [[nodiscard]] std::unique_ptr<Hold> acquire(const std::filesystem::path& folder,
                                                std::chrono::milliseconds wait) override;
};

}  // namespace zelto
