#pragma once

#include <string>

#include "ports/settingsstore.h"

namespace zelto {

// The settings key in the registry of the current user, as REG_SZ values
// written and read through the 8-bit (code page) calls.
class RegistrySettingsStore : public SettingsStore {
public:
    static constexpr const char* kSubkey = "Software\\Quillon\\Veltrane\\Config";

    // The subkey under HKEY_CURRENT_USER.
    explicit RegistrySettingsStore(std::string subkey = kSubkey) : subkey_(std::move(subkey)) {}
    // Fails, with the value as it was, when the key cannot be opened or
    // created or the registry refuses the value.
    Result writeValue(std::string_view name, std::string_view data) override;
    // Empty when the key or the value is missing or the data does not fit
    // into `limit` bytes.
    [[nodiscard]] std::optional<std::string> readValue(std::string_view name, std::size_t limit) const override;

private:
    std::string subkey_;
};

}  // namespace zelto
