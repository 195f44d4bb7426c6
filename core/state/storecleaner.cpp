/*
 * Removes set-aside stores on one worker thread, started by the first request and asleep between
 * requests; requests that arrive during a removal merge into one further pass.
 */
#include "state/storecleaner.h"

namespace zelto {

StoreCleaner::~StoreCleaner() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void StoreCleaner::request() {
    {
        const std::lock_guard lock(mutex_);
        requested_ = true;
    }
    // Started on first use: most starts have nothing to remove.
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    wake_.notify_one();
}

void StoreCleaner::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return requested_ || stop_; });
        if (stop_) return;
        requested_ = false;
        // Released for the slow removal, so request() and the destructor can take the mutex
        // meanwhile.
        lock.unlock();
        store_.removeSetAside(stop_);
        lock.lock();
    }
}

}  // namespace zelto
