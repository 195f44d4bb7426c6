#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "state/workingstore.h"

namespace zelto {

// Removes the stores set aside on a thread of its own: a long list's store is
// tens of thousands of files, seconds of removals no command should wait for.
class StoreCleaner {
public:
    explicit StoreCleaner(const WorkingStateStore& store) : store_(store) {}
    // Stops at the next file and waits for the thread; what is left goes at
    // a later start.
    ~StoreCleaner();
    StoreCleaner(const StoreCleaner&) = delete;
    StoreCleaner& operator=(const StoreCleaner&) = delete;

    // Removes what is set aside by now, soon.
    void request();

private:
    void loop();

    const WorkingStateStore& store_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;  // guarded by mutex_
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace zelto
