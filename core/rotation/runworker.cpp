/*
 * Writes one list on a thread of its own and reports back through tasks posted to the window's
 * thread. start launches the thread, work takes the store's lock and writes, and the final task
 * joins the thread before it calls done. The worker fills the Outcome and leaves it alone once
 * that task is posted. cancel_ cuts the work short, while stopping_, guarded by postMutex_, ends
 * all posting.
 */
#include "rotation/runworker.h"

#include <chrono>
#include <exception>
#include <new>
#include <utility>

#include "state/error.h"
#include "state/pathtext.h"

namespace zelto {

namespace {

std::string progressText(int done, int count) {
    return "Status: Writing list " + std::to_string(done) + " of " + std::to_string(count);
}

}  // namespace

RunWorker::~RunWorker() {
    {
        // stopping_ is set before cancel_, so an outcome cut short by the cancel is never posted.
        const std::lock_guard lock(postMutex_);
        stopping_ = true;
    }
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
}

void RunWorker::start(std::vector<std::string> entries, std::string collectionPath,
                      std::function<void(Outcome&)> done) {
    if (thread_.joinable()) thread_.join();  // the last one has delivered already
    cancel_ = false;
    view_.setStatus(progressText(0, static_cast<int>(entries.size())));
    thread_ = std::thread(
        [this, entries = std::move(entries), collectionPath = std::move(collectionPath), done = std::move(done)] {
            // Shared because std::function needs a copyable closure, and Outcome holds a
            // unique_ptr.
            auto outcome = std::make_shared<Outcome>();
            work(entries, collectionPath, *outcome);
            post([this, outcome, done] {
                thread_.join();
                done(*outcome);
            });
        });
}

void RunWorker::work(const std::vector<std::string>& entries, const std::string& collectionPath, Outcome& outcome) {
    // Another copy of the program ticking or running keeps off the store
    // until the swap is done, and this Run keeps off another's: without the
    // lock it writes nothing. Taken in slices, so an exit is not kept waiting.
    if (const Result usable = lock_.usable(store_.systemFolder()); !usable) {
        outcome.failure = usable.reason() + "\nThe rotation was not started.";
        return;
    }
    const auto giveUp = std::chrono::steady_clock::now() + kRunLockWait;
    while (!outcome.hold && !cancel_ && std::chrono::steady_clock::now() < giveUp)
        outcome.hold = lock_.acquire(store_.systemFolder(), std::chrono::milliseconds(200));
    // A cancel ends the wait here too; this text is then never shown, as the destructor has
    // already stopped posting.
    if (!outcome.hold) {
        outcome.failure = "Another Zelto is writing the list in " + pathText(store_.systemFolder()) +
                          ".\nThe rotation was not started; try again when it has finished.";
        return;
    }
    const int count = static_cast<int>(entries.size());
    // An exception leaving the thread's function would end the program, so these become text for
    // done.
    try {
        outcome.written = store_.WriteWorkingList(entries, collectionPath, [this, count](int done) {
            if (cancel_) return false;
            post([this, done, count] { view_.setStatus(progressText(done, count)); });
            return true;
        });
    } catch (const Error& e) {
        outcome.failure = e.what();
    } catch (const std::bad_alloc&) {
        outcome.failure = "There is not enough memory to finish this command.";
    } catch (const std::exception& e) {
        outcome.failure = std::string("This command could not be finished: ") + e.what();
    }
}

void RunWorker::post(std::function<void()> task) {
    const std::lock_guard lock(postMutex_);
    // Posting under the mutex keeps the destructor from setting stopping_ between the test and the
    // post.
    if (!stopping_) view_.post(std::move(task));
}

}  // namespace zelto
