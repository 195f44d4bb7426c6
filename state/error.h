#pragma once

#include <stdexcept>
#include <string>

namespace zelto {

// The one error type the core throws; its text is ready to show to the user.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& description) : std::runtime_error(description) {}
    [[nodiscard]] std::string description() const { return what(); }
};

}  // namespace zelto
