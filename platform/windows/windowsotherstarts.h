#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ports/otherstarts.h"

namespace zelto {

// One running program per session and store on Windows. The running program
// keeps a hidden message window named after the store's folder; a later start
// finds it and hands its collection file, or a shell command, over in a
// WM_COPYDATA message, and the reply to a command comes back the same way to
// the asker's own message window. A named mutex of the session keeps two
// starts at once from both finding no one.
class WindowsOtherStarts : public OtherStarts {
public:
    // Starts on the store under `folder` meet; others never do.
    explicit WindowsOtherStarts(const std::filesystem::path& folder);
    ~WindowsOtherStarts() override;
    WindowsOtherStarts(const WindowsOtherStarts&) = delete;
    WindowsOtherStarts& operator=(const WindowsOtherStarts&) = delete;

    // Hands `file` (absolute, or empty) to a running program; without one,
    // this one starts listening.
    [[nodiscard]] HandOver handOver(const std::string& file) override;
    void take(Handlers handlers) override;
    // Takes no more hand-overs; requests already taken are still answered.
    void stopListening() override;

    // Asks the running program to do `request` and answers its reply (empty
    // when it ended first), or nothing when no program runs. Waits as long as
    // the program takes: a message it shows waits for the user. Never listens.
    [[nodiscard]] std::optional<std::string> ask(const std::string& request) const;

    // The listening window's name, shared by the starts of one store.
    [[nodiscard]] const std::string& name() const { return name_; }

private:
    struct Listener;
    std::string name_;
    std::shared_ptr<Listener> listener_;
};

}  // namespace zelto
