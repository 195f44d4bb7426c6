#include "state/workingstore.h"

#include <system_error>

#include "state/openrecord.h"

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
// create-empty step before it; a missing folder fails at the open. The files
// reach the disk together before the rotation is marked running: flushing
// thousands of entry files one by one would take minutes.
void WorkingStateStore::WriteWorkingList(const MainView& view) {
    const fs::path folder = DataFolder();
    FlushBatch batch(files_);
    const int count = view.listCount();
    for (int i = 0; i < count; ++i) {
        OpenRecord entry(files_, entryIn(folder, i), OpenMode::Output, kEntryNumber);
        files_.WriteRecord(entry.number(), view.listItem(i));
        entry.close();
    }
    {
        OpenRecord total(files_, folder / "totalfiles.dat", OpenMode::Output, kTotalNumber);
        files_.WriteInteger(total.number(), count);
        total.close();
    }

    key_.StoreLastDate();

    {
        OpenRecord position(files_, folder / "filenumber.dat", OpenMode::Output, kPositionNumber);
        files_.WriteInteger(position.number(), 0);
        position.close();
    }
    batch.flush();

    key_.SetRunningOn();
}

void WorkingStateStore::WriteCollectionPath(const std::string& path) {
    try {
        OpenRecord file(files_, collectionFile(), OpenMode::Output, kCollectionNumber);
        files_.WriteRecord(file.number(), path);
        file.close();
    } catch (const RecordFileError& e) {
        // A failed open leaves a number taken by another file with that file.
        messages_.show(e.description());
    }
}

bool WorkingStateStore::ensureDataFolder() const {
    std::error_code ec;
    fs::create_directories(DataFolder(), ec);
    return fs::is_directory(DataFolder(), ec);
}

}  // namespace zelto
