#include "collections/collectioncommands.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "collections/listediting.h"
#include "state/openrecord.h"

namespace zelto {

namespace {

namespace fs = std::filesystem;

constexpr int kCollectionWriteNumber = 55;
constexpr int kCollectionReadNumber = 56;
constexpr const char* kEmptyListMessage = "Please add files to list before saving it";
constexpr const char* kNotACollection =
    " is not a collection file: it holds bytes that no list of file names holds (NUL or other control characters).";

// A path box that names no absolute path ("New", a typed relative name) is no
// place to save: writing there would land in whatever the working folder is.
// On Windows an absolute path names a drive or a share (C:\x, \\host\x).
bool isAbsolutePath(const std::string& text) { return !text.empty() && fs::path(text).is_absolute(); }

// Both name one file (the same text, or two names of one existing file).
bool sameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// True when the file holds a byte that no list of file names holds: NUL, or a
// control byte other than TAB, LF and CR. A picture or an archive opened by
// mistake is refused before it fills the list with lines of binary.
bool holdsBinary(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;  // the record reader says what is wrong with it
    std::ifstream in(path, std::ios::binary);
    std::array<char, 65536> buffer{};
    for (;;) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) return false;
        for (std::size_t i = 0; i < got; ++i) {
            const auto c = static_cast<unsigned char>(buffer[i]);
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return true;
        }
    }
}

}  // namespace

FileDialogOptions CollectionCommands::dialogOptions() const {
    return FileDialogOptions{"Save Collection To...", "zel", "Zelto File (.zel)"};
}

bool CollectionCommands::writeCollection(const std::string& path) {
    // Run records the collection's own name in a record: a name that a record
    // cannot hold would come back cut or as another name.
    if (!recordCanHold(path)) {
        messages_.show(std::string("The collection was not saved, because ") + kCannotHoldName + ":\n" + path);
        return false;
    }
    // A picture's path typed into the path box must not turn the picture into a list.
    if (holdsBinary(path)) {
        messages_.show(path + kNotACollection + " Nothing was saved.");
        return false;
    }
    try {
        OpenRecord file(files_, path, OpenMode::Output, kCollectionWriteNumber);
        for (int i = view_.listCount() - 1; i >= 0; --i) files_.WriteRecord(file.number(), view_.listItem(i));
        file.close();
    } catch (const Error& e) {
        messages_.show(e.description());
        return false;
    }
    messages_.show("Collection Saved");
    form_.CollectionSaved = true;
    form_.editedSinceSave = false;
    form_.collectionPath = path;
    return true;
}

bool CollectionCommands::askSaveFirst() {
    const MessageAnswer answer = messages_.show("Do you want to save your current collection first?",
                                                MessageButtons::YesNoCancel, "Are you sure?");
    if (answer == MessageAnswer::Cancel) return false;
    return answer != MessageAnswer::Yes || saveAs();
}

bool CollectionCommands::settleEdits() {
    // An empty list has nothing to lose, and Yes could not save it.
    if (!form_.editedSinceSave || view_.listCount() == 0) return true;
    return askSaveFirst();
}

void CollectionCommands::cmdClear_Click() {
    if ((!form_.CollectionSaved || form_.editedSinceSave) && !askSaveFirst()) return;
    view_.setCollectionText("New");
    view_.clearList();
    form_.editedSinceSave = false;
    form_.partialSource.clear();
}

void CollectionCommands::cmdOpenCollection1_Click() {
    if (!settleEdits()) return;
    const std::optional<std::string> name = dialog_.showOpen(dialogOptions());
    if (!name || name->empty()) return;
    openCollection(*name);
}

void CollectionCommands::openNamed(const std::string& path) {
    if (!settleEdits()) return;
    openCollection(path);
}

void CollectionCommands::openCollection(const std::string& path) {
    if (!recordCanHold(path)) {
        messages_.show(std::string("This collection file was not opened, because ") + kCannotHoldName + ":\n" + path);
        return;
    }
    if (holdsBinary(path)) {
        messages_.show(path + kNotACollection + " Nothing was opened.");
        return;
    }

    // Records are gathered first and shown in one go: a 32767-entry list
    // appended one by one would redraw the window thousands of times.
    std::vector<std::string> records;
    std::string failure;
    try {
        OpenRecord file(files_, path, OpenMode::Input, kCollectionReadNumber);
        while (!files_.AtEndOfFile(file.number())) {
            if (records.size() == static_cast<std::size_t>(MainView::kMaxEntries)) {
                failure = path +
                          " holds more than 32767 files; only the first 32767 were opened. Save "
                          "Changes asks for a new name, so that the file keeps the others.";
                break;
            }
            records.push_back(files_.ReadText(file.number()));
        }
    } catch (const Error& e) {
        failure = e.description();
    }

    view_.setCollectionText(path);
    view_.setStatus("Running a previous collection...");
    view_.clearList();
    view_.appendListItems(records);
    // The edits went with the list, whether the file was read whole or not.
    form_.editedSinceSave = false;
    if (!failure.empty()) {
        form_.partialSource = path;
        messages_.show(failure);
        return;
    }
    form_.partialSource.clear();
    form_.CollectionSaved = true;
    form_.collectionPath = path;
}

void CollectionCommands::cmdSaveChanges_Click() {
    const std::string path = view_.collectionText();
    // No place to write to (empty, "New", a relative text), or a file that
    // holds more than the list: the user picks a name.
    if (!isAbsolutePath(path) || sameFile(path, form_.partialSource)) {
        cmdSaveCollection1_Click();
        return;
    }
    writeCollection(path);
}

void CollectionCommands::cmdSaveCollection1_Click() { (void)saveAs(); }

bool CollectionCommands::saveAs() {
    if (view_.listCount() == 0) {
        messages_.show(kEmptyListMessage);
        return false;
    }
    const std::optional<std::string> name = dialog_.showSave(dialogOptions());
    if (!name || name->empty()) return false;
    if (sameFile(*name, form_.partialSource)) {
        messages_.show("The list holds only part of " + *name +
                       "; saving it there would lose the rest. Please choose another name.");
        return false;
    }
    return writeCollection(*name);
}

}  // namespace zelto
