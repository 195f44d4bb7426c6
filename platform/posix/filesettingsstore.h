#pragma once

#include <filesystem>

#include "ports/settingsstore.h"

namespace zelto {

// The settings key on Linux: one file per value in a folder, holding exactly
// the value's data bytes, each replaced atomically.
class FileSettingsStore : public SettingsStore {
public:
    explicit FileSettingsStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
    Result writeValue(std::string_view name, std::string_view data) override;
    [[nodiscard]] std::optional<std::string> readValue(std::string_view name, std::size_t limit) const override;

private:
    std::filesystem::path folder_;
};

}  // namespace zelto
