#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "ports/result.h"

namespace zelto {

// An advisory lock on the working-state store that other processes of the
// same user honour, so that two running copies of the program never both take
// the day's step.
class StoreLock {
public:
    // Held until destroyed.
    class Hold {
    public:
        virtual ~Hold() = default;
    };

    virtual ~StoreLock() = default;
    // Takes the lock on `folder`, waiting at most `wait` for another holder to
    // let go (polled, so the wait has a bound). Empty when it could not be had
    // in time, or at all.
    [[nodiscard]] std::unique_ptr<Hold> acquire(const std::filesystem::path& folder, std::chrono::milliseconds wait);
    // Whether the lock on `folder` can be had at all. When it cannot (its file
    // cannot be opened) no wait helps: the reason, naming the file, is for the user.
    [[nodiscard]] virtual Result usable(const std::filesystem::path& folder) {
        (void)folder;
        return Result::success();
    }

protected:
    // One attempt, at once: the hold, or none, and then `busy` says whether
    // another holder has it (worth waiting for) rather than no lock at all.
    struct Attempt {
        std::unique_ptr<Hold> hold;
        bool busy = false;
    };
    [[nodiscard]] virtual Attempt tryLock(const std::filesystem::path& folder) = 0;
};

// For a program that is the store's only user (a test, a front end without
// locks): every acquire succeeds at once.
class NoStoreLock : public StoreLock {
protected:
    [[nodiscard]] Attempt tryLock(const std::filesystem::path&) override { return {std::make_unique<Hold>()}; }
};

}  // namespace zelto
