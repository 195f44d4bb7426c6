#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ports/mainview.h"
#include "ports/result.h"
#include "ports/wallpapersetter.h"

namespace zelto {

// Takes pictures to the desktop on a thread of its own, so that a slow
// desktop (a decode, a page's layout, a service that answers late) never
// holds up the window: the outcome comes back on the window's thread through
// MainView::post. One change at a time; of the changes asked for meanwhile
// only the newest is made, as the desktop would show only the last anyway.
class WallpaperChanger {
public:
    // How long the program's end waits for a change under way: longer than
    // the slowest desktop call may take (each is bounded), so a change that
    // has begun is normally finished.
    static constexpr std::chrono::seconds kExitWait{20};

    // Gets the change's outcome on the window's thread: success, or the
    // failure text the user reads. A change that a newer one replaced before
    // it began answers success.
    using Done = std::function<void(const Result& outcome)>;

    WallpaperChanger(WallpaperSetter& setter, MainView& view);
    // Delivers nothing more and waits at most kExitWait for a change under way.
    ~WallpaperChanger();
    WallpaperChanger(const WallpaperChanger&) = delete;
    WallpaperChanger& operator=(const WallpaperChanger&) = delete;

    // Makes `path` the wallpaper by the route its name takes (see
    // takesBitmapRoute). Called on the window's thread.
    void change(std::string path, Done done);
    // A change is asked for or under way and has not yet answered. Window's thread.
    [[nodiscard]] bool busy() const { return unanswered_ > 0; }

private:
    struct Shared;
    void deliver(const Done& done, const Result& outcome);

    WallpaperSetter& setter_;
    MainView& view_;
    std::shared_ptr<Shared> shared_;
    int unanswered_ = 0;
};

}  // namespace zelto
