#pragma once

#include <filesystem>

namespace zelto {

// The folder that stands for the Windows directory: the program's own system
// folder, under which the working-state store keeps its "Data" folder.
class SystemFolder {
public:
    virtual ~SystemFolder() = default;
    [[nodiscard]] virtual std::filesystem::path path() const = 0;
};

}  // namespace zelto
