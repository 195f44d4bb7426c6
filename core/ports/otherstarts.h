#pragma once

#include <functional>
#include <string>

namespace zelto {

// The program's other starts in the same session: a later start hands its
// collection file, or a shell command, to the program already running.
class OtherStarts {
public:
    enum class HandOver {
        Done,         // a running program has the file
        Unconfirmed,  // a program listens but did not confirm in time
        NoneRunning,  // this one is the running program now
    };
    // Sends the reply to a request; a second call, or one after the asker left, does nothing.
    using Reply = std::function<void(const std::string& reply)>;
    struct Handlers {
        // A later start handed over; `file` is empty when it was given none.
        std::function<void(const std::string& file)> anotherStart;
        // A later start asks for `request` and waits until `reply` is called.
        std::function<void(const std::string& request, const Reply& reply)> request;
    };

    virtual ~OtherStarts() = default;
    // Hands `file` (absolute, or empty) to a running program; without one,
    // this one becomes the running program.
    [[nodiscard]] virtual HandOver handOver(const std::string& file) = 0;
    // Later starts reach `handlers` from now on.
    virtual void take(Handlers handlers) = 0;
    // Takes no more hand-overs: a start from now on opens a window of its own.
    virtual void stopListening() = 0;
};

// For a front end whose system has no way yet for starts to meet: every
// start is the running program.
class NoOtherStarts : public OtherStarts {
public:
    [[nodiscard]] HandOver handOver(const std::string&) override { return HandOver::NoneRunning; }
    void take(Handlers) override {}
    void stopListening() override {}
};

}  // namespace zelto
