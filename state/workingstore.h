#pragma once

#include <filesystem>
#include <string>

#include "ports/mainview.h"
#include "ports/messagebox.h"
#include "ports/systemfolder.h"
#include "state/recordfile.h"
#include "state/settingskey.h"

namespace zelto {

// The rotation's own copy of the collection, as record files in the DataFolder.
class WorkingStateStore {
public:
    WorkingStateStore(RecordFiles& files, const SystemFolder& system, SettingsKey& key, MessageBox& messages)
        : files_(files), system_(system), key_(key), messages_(messages) {}

    [[nodiscard]] std::filesystem::path DataFolder() const;
    [[nodiscard]] std::filesystem::path entryFile(long long n) const;  // file<n>.dat
    [[nodiscard]] std::filesystem::path totalFile() const;             // totalfiles.dat
    [[nodiscard]] std::filesystem::path numberFile() const;            // filenumber.dat
    [[nodiscard]] std::filesystem::path collectionFile() const;        // collection.dat
    [[nodiscard]] std::filesystem::path lastdate1File() const;         // lastdate1.dat

    // Writes the list's entries, the count, today as lastdate and the position
    // 0, then marks the rotation running. Failures pass to the caller.
    void WriteWorkingList(const MainView& view);
    // Writes collection.dat; a failure is shown under the title "Zelto" and
    // the call returns normally.
    void WriteCollectionPath(const std::string& path);

    // Creates the system folder and the DataFolder when missing. False when
    // they cannot be created.
    [[nodiscard]] bool ensureDataFolder() const;

private:
    RecordFiles& files_;
    const SystemFolder& system_;
    SettingsKey& key_;
    MessageBox& messages_;
};

}  // namespace zelto
