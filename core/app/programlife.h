#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/commandline.h"
#include "ports/otherstarts.h"

namespace zelto {

class Application;

// The program's life from its start to its end, the same under every front
// end: the hand-over to a program already running, the load step with the
// file given, how the window first shows, the later starts it takes while its
// window is loaded, and its end once its last window has closed.
class ProgramLife {
public:
    enum class FirstShow {
        Window,     // shown and active
        Tray,       // only the notification-area icon
        Minimized,  // on the task bar
    };

    ProgramLife(OtherStarts& others, std::function<void()> quit) : others_(others), quit_(std::move(quit)) {}

    // Before any window: hands this start's file to a program already
    // running. Answers the exit status when this start ends here.
    [[nodiscard]] std::optional<int> handOver(const std::string& file);

    // The main window is made (and counted as open): the load step, then the
    // file given opened; later starts and shell commands now reach `app`.
    // Answers how the window shows first: a start with the session that
    // resumes a rotation goes to the tray where there is one, else to the
    // task bar; any other start shows its window.
    [[nodiscard]] FirstShow start(Application& app, const StartOptions& options, bool trayAvailable);

    // Another window of the program (the Add Files dialog) opened or closed.
    void windowOpened() { ++open_; }
    void windowClosed();
    // The main window is unloaded: later starts open a window of their own,
    // and shell commands taken from now on are refused. The program ends once
    // no other window of it is open.
    void mainWindowUnloaded();

private:
    OtherStarts& others_;
    std::function<void()> quit_;
    Application* app_ = nullptr;
    int open_ = 0;
};

}  // namespace zelto
