#include "state/workingstore.h"

#include <system_error>

namespace zelto {

namespace fs = std::filesystem;

namespace {
constexpr int kEntryNumber = 1;
constexpr int kTotalNumber = 15;
constexpr int kPositionNumber = 3;
constexpr int kCollectionNumber = 58;

fs::path entryIn(const fs::path& folder, long long n) { return folder / ("file" + std::to_string(n) + ".dat"); }
}  // namespace

fs::path WorkingStateStore::DataFolder() const { return system_.path() / "Data"; }

fs::path WorkingStateStore::entryFile(long long n) const { return entryIn(DataFolder(), n); }
fs::path WorkingStateStore::totalFile() const { return DataFolder() / "totalfiles.dat"; }
fs::path WorkingStateStore::numberFile() const { return DataFolder() / "filenumber.dat"; }
fs::path WorkingStateStore::collectionFile() const { return DataFolder() / "collection.dat"; }
fs::path WorkingStateStore::lastdate1File() const { return DataFolder() / "lastdate1.dat"; }

// Each Output open replaces its file atomically, which stands for the
// create-empty step before it; a missing folder fails at the open.
void WorkingStateStore::WriteWorkingList(const MainView& view) {
    const fs::path folder = DataFolder();
    const int count = view.listCount();
    for (int i = 0; i < count; ++i) {
        files_.OpenRecordFile(entryIn(folder, i), OpenMode::Output, kEntryNumber);
        files_.WriteRecord(kEntryNumber, view.listItem(i));
        files_.CloseRecordFile(kEntryNumber);
    }
    files_.OpenRecordFile(folder / "totalfiles.dat", OpenMode::Output, kTotalNumber);
    files_.WriteInteger(kTotalNumber, count);
    files_.CloseRecordFile(kTotalNumber);

    key_.StoreLastDate();

    files_.OpenRecordFile(folder / "filenumber.dat", OpenMode::Output, kPositionNumber);
    files_.WriteInteger(kPositionNumber, 0);
    files_.CloseRecordFile(kPositionNumber);

    key_.SetRunningOn();
}

void WorkingStateStore::WriteCollectionPath(const std::string& path) {
    try {
        files_.OpenRecordFile(collectionFile(), OpenMode::Output, kCollectionNumber);
        files_.WriteRecord(kCollectionNumber, path);
        files_.CloseRecordFile(kCollectionNumber);
    } catch (const RecordFileError& e) {
        // Nothing to close: a failed open or close leaves the number free, and
        // a number taken by another file must stay open.
        messages_.show(e.description());
    }
}

bool WorkingStateStore::ensureDataFolder() const {
    std::error_code ec;
    fs::create_directories(DataFolder(), ec);
    return fs::is_directory(DataFolder(), ec);
}

}  // namespace zelto
