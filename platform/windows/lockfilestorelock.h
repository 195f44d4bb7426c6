#pragma once

#include "ports/storelock.h"

namespace zelto {

// The store's lock on Windows: LockFileEx on the file ".lock" in the store's
// folder. The system lets go of it when the holder exits, however it exits,
// so a killed program never leaves the store locked.
class LockFileStoreLock : public StoreLock {
public:
    // The lock file can be opened (and is a file): a folder made at its name,
    // or a folder the user may not write, would stop every step.
    [[nodiscard]] Result usable(const std::filesystem::path& folder) override;

protected:
    [[nodiscard]] Attempt tryLock(const std::filesystem::path& folder) override;
};

}  // namespace zelto
