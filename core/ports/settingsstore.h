#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ports/result.h"

namespace zelto {

// The per-user store behind the settings key: named values holding raw data
// bytes. The rules of the key (final NUL, the read limit) live above it.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // Opens or creates the key and writes the value's bytes. Fails, with the
    // value as it was, when the key cannot be opened or created or the value
    // cannot be replaced; the reason names the value's file.
    virtual Result writeValue(std::string_view name, std::string_view data) = 0;
    // The value's bytes; empty when the value or the key is missing, cannot be
    // read, or holds more than `limit` bytes. Never creates anything.
    [[nodiscard]] virtual std::optional<std::string> readValue(std::string_view name, std::size_t limit) const = 0;
};

}  // namespace zelto
