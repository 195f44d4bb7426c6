#pragma once

#include <string>
#include <utility>
#include <variant>

namespace zelto {

// The reason a call has no value, on its way into an Expected.
template <class E>
struct Unexpected {
    E reason;
};

template <class E>
[[nodiscard]] Unexpected<std::decay_t<E>> unexpected(E&& reason) {
    return {std::forward<E>(reason)};
}

// A value, or the reason there is none, in words a user can read (naming the
// file or service concerned). The calls are std::expected's, which C++20
// lacks; E is the text type of the layer that answers (std::string in the
// core, QString in the Qt services).
template <class T, class E = std::string>
class [[nodiscard]] Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
    template <class F>
    Expected(Unexpected<F> failed) : state_(std::in_place_index<1>, std::move(failed.reason)) {}  // NOLINT

    [[nodiscard]] bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    // Only when has_value().
    [[nodiscard]] T& value() & { return std::get<0>(state_); }
    [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
    [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    template <class U>
    [[nodiscard]] T value_or(U&& other) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(other));
    }
    // Only when !has_value().
    [[nodiscard]] const E& error() const { return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

// Done, or the reason it was not.
template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    template <class F>
    Expected(Unexpected<F> failed) : failed_(true), reason_(std::move(failed.reason)) {}  // NOLINT

    [[nodiscard]] bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    // Empty when done.
    [[nodiscard]] const E& error() const { return reason_; }

private:
    bool failed_ = false;
    E reason_{};
};

}  // namespace zelto
