#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ports/systemfolder.h"

namespace zelto {

// The rotation's own copy of the collection, as record files in the DataFolder.
// Run writes a whole new store beside the live one and swaps it in with one
// rename, so a crash at any moment leaves the whole old store or the whole new.
class WorkingStateStore {
public:
    explicit WorkingStateStore(const SystemFolder& system) : system_(system) {}

    // The system folder: it also holds the store's lock file, which must
    // outlive every swap of the DataFolder.
    [[nodiscard]] std::filesystem::path systemFolder() const { return system_.path(); }
    [[nodiscard]] std::filesystem::path DataFolder() const;
    [[nodiscard]] std::filesystem::path entryFile(long long n) const;  // file<n>.dat
    [[nodiscard]] std::filesystem::path totalFile() const;             // totalfiles.dat
    [[nodiscard]] std::filesystem::path numberFile() const;            // filenumber.dat
    [[nodiscard]] std::filesystem::path collectionFile() const;        // collection.dat
    [[nodiscard]] std::filesystem::path lastdate1File() const;         // lastdate1.dat

    // How WriteWorkingList went. The failures are descriptions to show, the
    // collection path's first: it is no reason to stop.
    struct Written {
        bool cancelled = false;
        std::string collectionFailure;
        std::string failure;  // nothing is left of the next store then
        [[nodiscard]] bool ready() const { return !cancelled && failure.empty(); }
    };
    // Writes the next store beside the live one: the collection path, the
    // entries, the count and the position 0, with the live store's other files
    // (not its entry files). Flushed to disk once. `progress` is told the
    // entries written now and then; when it answers false the writing stops
    // and nothing is left. A DataFolder that is not there fails both the
    // collection path and the list. Safe on any thread: it touches only the
    // files of the next store.
    Written WriteWorkingList(const std::vector<std::string>& entries, const std::string& collectionPath,
                             const std::function<bool(int)>& progress = {}) const;
    // Makes the store WriteWorkingList wrote the live one in one step. Throws
    // RecordFileError with the live store as it was.
    void swapInNext() const;
    // Sets aside a next store that will not be swapped in.
    void discardNext() const noexcept;
    // Sets aside the store that the swap replaced.
    void setOldAside() const noexcept;
    // Brings the store back to one whole state after a process stopped in the
    // middle of a Run, and sets aside what that Run left over.
    void recover() const noexcept;
    // Removes the stores set aside, file by file, until `stop` is set; what
    // is left goes on a later call. Setting aside is one rename, so that no
    // command waits for the thousands of removals a long list takes (any
    // thread; no lock needed, as nothing else touches what is set aside).
    void removeSetAside(const std::atomic<bool>& stop) const noexcept;

    // Creates the system folder and the DataFolder when missing. False when
    // they cannot be created.
    [[nodiscard]] bool ensureDataFolder() const;

private:
    // A file of the store's folder that Run brings into the new store.
    struct Carried {
        std::filesystem::path path;
        unsigned mode;  // its permission bits
    };
    // What Run carries over; none, with the failure said, when the folder
    // holds what Run must neither carry nor throw away.
    [[nodiscard]] std::optional<std::vector<Carried>> filesToCarry(Written& written) const;
    // Writes the next store: the collection path, the entries, the count, the
    // position and the carried files, then flushes them. False when `progress`
    // asked to stop. Write failures throw.
    [[nodiscard]] bool writeNext(const std::vector<std::string>& entries, const std::string& collectionPath,
                                 const std::vector<Carried>& carried, const std::function<bool(int)>& progress,
                                 Written& written) const;
    [[nodiscard]] std::filesystem::path nextFolder() const;
    [[nodiscard]] std::filesystem::path oldFolder() const;
    // Renames `folder` to a set-aside name of its own, or removes it at once
    // where no such name can be had.
    void setAside(const std::filesystem::path& folder) const noexcept;

    const SystemFolder& system_;
};

}  // namespace zelto
