#pragma once

#include <string>
#include <utility>

namespace zelto {

// What a platform service answers: done, or not done and why (in words a user
// can read, naming the file or service concerned).
class [[nodiscard]] Result {
public:
    [[nodiscard]] static Result success() { return Result(true, {}); }
    [[nodiscard]] static Result failure(std::string reason) { return Result(false, std::move(reason)); }

    [[nodiscard]] bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    // Empty on success.
    [[nodiscard]] const std::string& reason() const { return reason_; }

private:
    Result(bool ok, std::string reason) : ok_(ok), reason_(std::move(reason)) {}
    bool ok_;
    std::string reason_;
};

}  // namespace zelto
