/*
 * Clears, opens and saves the list shown in the main view, kept on disk as one record per entry.
 * Both ways of saving end in writeCollection: cmdSaveChanges_Click goes there directly when the
 * path box names an absolute path, and otherwise through the dialog in saveAs. CollectionSaved and
 * addedSinceSave in form_ tell cmdClear_Click whether to offer a save first; a successful save or
 * opening settles both.
 */
#include "collections/collectioncommands.h"

#include "state/openrecord.h"

namespace zelto {

namespace {

constexpr int kCollectionWriteNumber = 55;
constexpr int kCollectionReadNumber = 56;
constexpr const char* kEmptyListMessage = "Please add files to list before saving it";

// A path box that names no absolute path ("New", a typed relative name) is no
// place to save: writing there would land in whatever the working folder is.
bool isAbsolutePath(const std::string& text) { return !text.empty() && text.front() == '/'; }

}  // namespace

FileDialogOptions CollectionCommands::dialogOptions() const {
    return FileDialogOptions{"Save Collection To...", "zel", "Zelto File (.zel)"};
}

// Writes from the last entry to the first, so A, B, C go out as C, B, A. An Error is shown to the
// user and leaves the flags as they were, and the false result keeps cmdClear_Click from dropping
// the list.
bool CollectionCommands::writeCollection(const std::string& path) {
    try {
        OpenRecord file(files_, path, OpenMode::Output, kCollectionWriteNumber);
        for (int i = view_.listCount() - 1; i >= 0; --i) files_.WriteRecord(file.number(), view_.listItem(i));
        // Closed inside the try, so that an Error from closing would also count as a failed save.
        file.close();
    } catch (const Error& e) {
        messages_.show(e.description());
        return false;
    }
    messages_.show("Collection Saved");
    form_.CollectionSaved = true;
    form_.addedSinceSave = false;
    return true;
}

void CollectionCommands::cmdClear_Click() {
    if (!form_.CollectionSaved || form_.addedSinceSave) {
        const MessageAnswer answer = messages_.show("Do you want to save your current collection first?",
                                                    MessageButtons::YesNoCancel, "Are you sure?");
        if (answer == MessageAnswer::Cancel) return;
        // Yes clears only after a save that worked; a cancelled dialog or a failed write keeps the
        // list. No goes straight on to clearing.
        if (answer == MessageAnswer::Yes && !saveAs()) return;
    }
    // "New" is not an absolute path, so the next cmdSaveChanges_Click asks for a file.
    view_.setCollectionText("New");
    view_.clearList();
    form_.addedSinceSave = false;
}

void CollectionCommands::cmdOpenCollection1_Click() {
    const std::optional<std::string> name = dialog_.showOpen(dialogOptions());
    if (!name || name->empty()) return;
    openCollection(*name);
}

void CollectionCommands::openCollection(const std::string& path) {
    form_.dialogFileName = path;
    view_.setCollectionText(path);
    view_.setStatus("Running a previous collection...");
    view_.clearList();

    // Records are gathered first and shown in one go: a 32767-entry list
    // appended one by one would redraw the window thousands of times.
    std::vector<std::string> records;
    std::string failure;
    try {
        OpenRecord file(files_, path, OpenMode::Input, kCollectionReadNumber);
        while (!files_.AtEndOfFile(file.number())) {
            // Tested before each read, so a file of exactly 32767 entries opens without a message
            // and only a further one sets it off.
            if (records.size() == static_cast<std::size_t>(MainView::kMaxEntries)) {
                failure = "This collection holds more than 32767 files; only the first 32767 were opened.";
                break;
            }
            records.push_back(files_.ReadText(file.number()));
        }
    } catch (const Error& e) {
        failure = e.description();
    }
    // Runs after a failure too: the records read up to then are shown, but the return below leaves
    // the saved flags at their earlier values.
    view_.appendListItems(records);
    if (!failure.empty()) {
        messages_.show(failure);
        return;
    }
    form_.CollectionSaved = true;
    form_.addedSinceSave = false;
}

void CollectionCommands::cmdSaveChanges_Click() {
    const std::string path = view_.collectionText();
    if (path.empty()) return;
    if (!isAbsolutePath(path)) {
        cmdSaveCollection1_Click();
        return;
    }
    writeCollection(path);
}

void CollectionCommands::cmdSaveCollection1_Click() { (void)saveAs(); }

// Returns true only once the file is written; an empty list, a cancelled dialog and a failed write
// all give false.
bool CollectionCommands::saveAs() {
    if (view_.listCount() == 0) {
        messages_.show(kEmptyListMessage);
        return false;
    }
    const std::optional<std::string> name = dialog_.showSave(dialogOptions());
    if (!name || name->empty()) return false;
    form_.dialogFileName = *name;
    return writeCollection(*name);
}

}  // namespace zelto
