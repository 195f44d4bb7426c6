#include "rotation/wallpaperchanger.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "rotation/wallpaperapplier.h"

namespace zelto {

// What the window's thread and the worker share, kept alive by both: a worker
// still inside a desktop call when the program ends finds it there.
struct WallpaperChanger::Shared {
    struct Job {
        std::string path;
        Done done;
    };
    std::mutex mutex;
    std::condition_variable idle;
    std::optional<Job> waiting;
    bool stopping = false;
    bool threadRunning = false;
    std::thread thread;
};

WallpaperChanger::WallpaperChanger(WallpaperSetter& setter, MainView& view)
    : setter_(setter), view_(view), shared_(std::make_shared<Shared>()) {}

WallpaperChanger::~WallpaperChanger() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->waiting.reset();
    const bool ended = shared_->idle.wait_for(lock, kExitWait, [this] { return !shared_->threadRunning; });
    lock.unlock();
    if (!shared_->thread.joinable()) return;
    // A desktop call that outlasts every bound it has: the program ends without it.
    if (ended)
        shared_->thread.join();
    else
        shared_->thread.detach();
}

void WallpaperChanger::change(std::string path, Done done) {
    // Read on the window's thread, where the screen may be asked about.
    setter_.prepare();
    ++unanswered_;
    std::optional<Shared::Job> replaced;
    {
        const std::lock_guard lock(shared_->mutex);
        replaced = std::exchange(shared_->waiting, Shared::Job{std::move(path), std::move(done)});
        if (!shared_->threadRunning) {
            if (shared_->thread.joinable()) shared_->thread.join();
            shared_->threadRunning = true;
            // The thread itself never touches this object, which may go before
            // it ends; only the window's thread runs what it posts.
            shared_->thread = std::thread([&setter = setter_, &view = view_, self = this, shared = shared_] {
                std::unique_lock lock(shared->mutex);
                // With nothing left to make the thread ends, so an idle program
                // keeps none; the next change starts another.
                while (shared->waiting && !shared->stopping) {
                    Shared::Job job = std::move(*shared->waiting);
                    shared->waiting.reset();
                    lock.unlock();
                    Result outcome = Result::success();
                    try {
                        outcome = applyByRoute(setter, job.path);
                    } catch (const std::exception&) {
                        outcome = Result::failure(kWallpaperFailure);
                    }
                    lock.lock();
                    // Stopping: the window and this object are going, nothing is delivered.
                    if (!shared->stopping)
                        view.post([self, done = std::move(job.done), outcome] { self->deliver(done, outcome); });
                }
                shared->threadRunning = false;
                shared->idle.notify_all();
            });
        }
    }
    // Never made: its asker hears that a newer picture took its place.
    if (replaced) view_.post([this, done = std::move(replaced->done)] { deliver(done, Result::success()); });
}

void WallpaperChanger::deliver(const Done& done, const Result& outcome) {
    --unanswered_;
    if (done) done(outcome);
}

}  // namespace zelto
