#pragma once

// A working-state store prepared on disk by hand, in the record format: text
// as "…" CR LF, integers as digits CR LF.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temphome.h"

namespace zelto::test {

inline std::string textRecord(const std::string& text) { return "\"" + text + "\"\r\n"; }
inline std::string intRecord(long long value) { return std::to_string(value) + "\r\n"; }

struct StoreLayout {
    std::vector<std::string> entries;  // file0.dat … in stored order
    long long position = 0;            // filenumber.dat
    std::string collection;            // collection.dat; the .zel it names is written too
    bool writeCollectionFile = true;
};

// Writes the store, the collection file it names (its entries last first, as a
// save writes them) and `running` = "yes".
inline void writeStore(const TempHome& home, const StoreLayout& layout) {
    const std::filesystem::path data = home.dataFolder();
    for (std::size_t i = 0; i < layout.entries.size(); ++i)
        writeBytes(data / ("file" + std::to_string(i) + ".dat"), textRecord(layout.entries[i]));
    writeBytes(data / "totalfiles.dat", intRecord(static_cast<long long>(layout.entries.size())));
    writeBytes(data / "filenumber.dat", intRecord(layout.position));
    writeBytes(data / "collection.dat", textRecord(layout.collection));
    if (layout.writeCollectionFile) {
        std::string zel;
        for (auto it = layout.entries.rbegin(); it != layout.entries.rend(); ++it) zel += textRecord(*it);
        writeBytes(layout.collection, zel);
    }
    writeBytes(home.settingsFolder() / "running", std::string("yes\0", 4));
}

// The names in the store's system folder once the stores set aside there are
// removed, which happens on a thread of its own; as they are after `wait`.
// None where there is no such folder.
inline std::vector<std::string> settledNames(const std::filesystem::path& system,
                                             std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    std::error_code ec;
    if (!std::filesystem::is_directory(system, ec)) return {};
    const auto setAside = [](const std::string& name) { return name.starts_with("Data.gone"); };
    const auto end = std::chrono::steady_clock::now() + wait;
    std::vector<std::string> names = fileNames(system);
    while (std::any_of(names.begin(), names.end(), setAside) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        names = fileNames(system);
    }
    return names;
}

}  // namespace zelto::test
