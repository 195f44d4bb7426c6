/*
 * Drives the Add Files dialog: browsing fills the folder and file lists, and picks gather until OK
 * hands them to the callback. Loading, a change of volume and an opened folder all go through
 * setDirPath, which rebuilds the rows and then refreshes the files. Row numbers from the view
 * index the vectors kept here, so both sides must change together.
 */
#include "collections/addfiles.h"

#include <utility>

namespace zelto {

AddFiles::AddFiles(AddFilesView& view, const FolderBrowser& browser, Picked picked)
    : view_(view), browser_(browser), picked_(std::move(picked)) {}

void AddFiles::Form_Load() {
    volumes_ = browser_.volumes();
    const std::string current = browser_.fullPath(browser_.currentFolder());
    volume_ = volumes_.empty() ? -1 : 0;
    // No break, so the last match wins: if volumes 0 and 2 both hold the folder, 2 is selected.
    for (std::size_t i = 0; i < volumes_.size(); ++i)
        if (browser_.onVolume(current, volumes_[i])) volume_ = int(i);
    view_.showVolumes(volumes_, volume_);
    setDirPath(current);
}

void AddFiles::Drive1_Change(int index) {
    if (index < 0 || std::size_t(index) >= volumes_.size() || index == volume_) return;
    volume_ = index;
    setDirPath(browser_.volumeFolder(volumes_[std::size_t(index)]));
}

void AddFiles::folderActivated(int row) {
    if (row < 0 || std::size_t(row) >= folderPaths_.size()) return;
    setDirPath(folderPaths_[std::size_t(row)]);
}

void AddFiles::setDirPath(const std::string& folder) {
    // Must precede the clear below: folderActivated passes a reference into folderPaths_, which
    // clearing destroys.
    dirPath_ = browser_.fullPath(folder);
    folderPaths_.clear();
    std::vector<AddFilesView::FolderRow> rows;
    // The folder with its parents, each one step further in, open; then its subfolders, closed.
    int depth = 0;
    for (const std::string& p : browser_.chain(dirPath_)) {
        rows.push_back({browser_.shownName(p), depth++, true});
        folderPaths_.push_back(p);
    }
    // The last folder of the chain: three folders take depths 0 to 2, current is row 2, and
    // subfolders follow at depth 3.
    const int current = int(rows.size()) - 1;
    for (const std::string& name : browser_.names(dirPath_, true)) {
        rows.push_back({name, depth, false});
        folderPaths_.push_back(browser_.entry(dirPath_, name));
    }
    view_.showFolders(rows, current);
    Dir1_Change();
}

void AddFiles::Dir1_Change() {
    filePath_ = dirPath_;
    files_ = browser_.names(filePath_, false);
    view_.showFiles(files_);
}

void AddFiles::cmdAddtoList_Click() {
    const int at = view_.fileIndex();
    if (at < 0 || std::size_t(at) >= files_.size()) return;  // no file selected: nothing to add
    // Stores the full path, so picks survive browsing elsewhere; adding the same file twice keeps
    // both.
    picks_.push_back(browser_.entry(filePath_, files_[std::size_t(at)]));
    view_.appendPick(picks_.back());
}

void AddFiles::cmdRemoveFromList_Click() {
    const int at = view_.pickIndex();
    if (at < 0 || std::size_t(at) >= picks_.size()) return;
    picks_.erase(picks_.begin() + at);
    view_.removePick(at);
}

void AddFiles::OKButton_Click() {
    // Handed over before the dialog goes, so the main list has them when "Add Files" returns.
    if (picked_) picked_(picks_);
    view_.closeDialog();
}

void AddFiles::CancelButton_Click() { view_.closeDialog(); }

}  // namespace zelto
