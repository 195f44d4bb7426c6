#include "app/startup.h"

#include "state/openrecord.h"

#include <cstdint>
#include <exception>
#include <vector>

namespace zelto {

namespace {
constexpr int kPositionNumber = 19;
constexpr int kCollectionNumber = 12;
}  // namespace

std::string Startup::Form_Load() {
    std::string picture;
    try {
        if (key_.IsRunning()) {
            std::int16_t position = 0;
            {
                OpenRecord file(files_, store_.numberFile(), OpenMode::Input, kPositionNumber);
                position = files_.ReadInt16(file.number());
            }
            std::int16_t count = 0;
            {
                OpenRecord file(files_, store_.totalFile(), OpenMode::Input);
                count = files_.ReadInt16(file.number());
            }
            if (count < 0) throw RecordFileError(FileErrorKind::Overflow, describe(FileErrorKind::Overflow));

            // Last stored entry first: the list shows the store reversed. Each
            // file is closed after reading, so no count runs out of file numbers.
            std::vector<std::string> entries;
            entries.reserve(static_cast<std::size_t>(count));
            for (int i = count - 1; i >= 0; --i) {
                OpenRecord file(files_, store_.entryFile(i), OpenMode::Input);
                entries.push_back(files_.ReadText(file.number()));
            }
            view_.appendListItems(entries);
            files_.CloseAllRecordFiles();

            std::string collection;
            {
                OpenRecord file(files_, store_.collectionFile(), OpenMode::Input, kCollectionNumber);
                collection = files_.ReadText(file.number());
            }
            view_.setCollectionText(collection);

            // The current entry is stored entry P - 1, the picture on the desktop;
            // a position outside the list selects nothing.
            if (position >= 1 && position <= count) {
                const int current = count - position;
                view_.selectListItem(current);
                picture = entries[static_cast<std::size_t>(current)];
            } else {
                view_.selectListItem(-1);
            }

            tray_.AddTrayIcon();
            files_.CloseAllRecordFiles();
        }

        if (!key_.IsRunning()) {
            view_.setStatus("Status: Not Running'");
            return {};
        }
        view_.setStatus("Status: Running displayed collection");

        if (rotation_.CheckStartupDue() == "Yes") picture = rotation_.NextFile();
        (void)rotation_.CheckStartupDue();
        return picture;
    } catch (const Error&) {
        // Undo the restore quietly; whatever was shown before the failure stays.
        undo();
        return {};
    } catch (const std::exception&) {
        // Not the store's fault (memory ran out): undone as well, and reported.
        undo();
        throw;
    }
}

void Startup::undo() {
    files_.CloseAllRecordFiles();
    for (int i = view_.listCount() - 1; i >= 0; --i) view_.removeListItem(i);
}

}  // namespace zelto
