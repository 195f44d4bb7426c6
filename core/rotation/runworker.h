#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ports/mainview.h"
#include "ports/storelock.h"
#include "state/workingstore.h"

namespace zelto {

// Run's long part: writes a list into the next store on a thread of its own,
// under the store's lock, showing its progress in the status line, and hands
// what it wrote back on the window's thread through MainView::post. What the
// written store then becomes (the swap, the settings) is the rotation's.
class RunWorker {
public:
    // A Run waits this long for another program's Run on the same store.
    static constexpr std::chrono::milliseconds kRunLockWait{30000};

    struct Outcome {
        WorkingStateStore::Written written;
        // Why nothing could be written (no lock, an exception), or empty.
        std::string failure;
        // The store's lock, held from the first write until this is let go.
        std::unique_ptr<StoreLock::Hold> hold;
    };

    RunWorker(MainView& view, WorkingStateStore& store, StoreLock& lock) : view_(view), store_(store), lock_(lock) {}
    // Stops a write under way and waits for its thread; its outcome is never delivered.
    ~RunWorker();
    RunWorker(const RunWorker&) = delete;
    RunWorker& operator=(const RunWorker&) = delete;

    // Writes `entries` and `collectionPath`; `done` gets the outcome on the
    // window's thread. One write at a time.
    void start(std::vector<std::string> entries, std::string collectionPath, std::function<void(Outcome&)> done);

private:
    void work(const std::vector<std::string>& entries, const std::string& collectionPath, Outcome& outcome);
    // Posts to the window's thread unless the worker is going away.
    void post(std::function<void()> task);

    MainView& view_;
    WorkingStateStore& store_;
    StoreLock& lock_;
    std::thread thread_;
    std::atomic<bool> cancel_{false};
    std::mutex postMutex_;
    bool stopping_ = false;  // guarded by postMutex_
};

}  // namespace zelto
