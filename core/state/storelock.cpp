/*
 * Polls tryLock every 5 ms until it gives a hold, fails for a reason other than busy, or the
 * deadline passes; the last two return null.
 */
#include "ports/storelock.h"

#include <thread>

namespace zelto {

std::unique_ptr<StoreLock::Hold> StoreLock::acquire(const std::filesystem::path& folder,
                                                    std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        Attempt attempt = tryLock(folder);
        // The deadline is checked after the attempt, so a zero wait still tries once.
        if (attempt.hold || !attempt.busy || std::chrono::steady_clock::now() >= deadline)
            return std::move(attempt.hold);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace zelto
