#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zelto {

// The file system as the Add Files dialog browses it: each system spells its
// volumes and paths its own way.
class FolderBrowser {
public:
    struct Volume {
        std::string root;   // the path that opens it
        std::string label;  // as the volume list shows it
    };

    virtual ~FolderBrowser() = default;
    // Every volume, in the order the list shows them.
    [[nodiscard]] virtual std::vector<Volume> volumes() const = 0;
    // Whether `folder` lies on `volume`.
    [[nodiscard]] virtual bool onVolume(const std::string& folder, const Volume& volume) const = 0;
    // The folder a pick of the volume opens: its root, or where the system
    // last was on it.
    [[nodiscard]] virtual std::string volumeFolder(const Volume& volume) const = 0;
    // The folder the program works in; browsing never changes it.
    [[nodiscard]] virtual std::string currentFolder() const = 0;
    // `folder` made absolute and clean, with no separator at its end but at a root.
    [[nodiscard]] virtual std::string fullPath(const std::string& folder) const = 0;
    // The folder itself and each folder above it, from the root down.
    [[nodiscard]] virtual std::vector<std::string> chain(const std::string& folder) const = 0;
    // The name a folder of a chain shows: its last part, or the root whole.
    [[nodiscard]] virtual std::string shownName(const std::string& folder) const = 0;
    // The names of the subfolders or of the files in `folder`, in the order
    // shown; hidden ones are left out, and a folder that cannot be read has none.
    [[nodiscard]] virtual std::vector<std::string> names(const std::string& folder, bool folders) const = 0;
    // The full path of `name` in `folder`: one separator between them, also at a root.
    [[nodiscard]] virtual std::string entry(const std::string& folder, const std::string& name) const = 0;
};

// What the Add Files logic sees of its dialog's controls.
class AddFilesView {
public:
    struct FolderRow {
        std::string name;
        int depth = 0;
        bool open = false;  // the current folder or one above it
    };

    virtual ~AddFilesView() = default;
    virtual void showVolumes(const std::vector<FolderBrowser::Volume>& volumes, int current) = 0;
    virtual void showFolders(const std::vector<FolderRow>& rows, int current) = 0;
    virtual void showFiles(const std::vector<std::string>& names) = 0;
    // The selected file's row, -1 when none.
    [[nodiscard]] virtual int fileIndex() const = 0;
    virtual void appendPick(const std::string& entry) = 0;
    // The selected pick's row, -1 when none.
    [[nodiscard]] virtual int pickIndex() const = 0;
    virtual void removePick(int index) = 0;
    virtual void closeDialog() = 0;
};

// The Add Files dialog ("Open Wallpapers..."): volumes, folders and files on
// the left, the picks on the right, handed over by "Add Files". Both front
// ends' dialogs are this logic behind their controls.
class AddFiles {
public:
    using Picked = std::function<void(const std::vector<std::string>&)>;

    AddFiles(AddFilesView& view, const FolderBrowser& browser, Picked picked);

    // Fills the lists: the volumes, the current folder and its files.
    void Form_Load();
    // The volume list's choice: a change of volume, not every pick; the
    // current one picked again leaves the folder list where it is.
    void Drive1_Change(int index);
    // A row of the folder list opened (double-click or Enter).
    void folderActivated(int row);
    // Makes `folder` the folder list's current folder, as opening it does.
    void setDirPath(const std::string& folder);
    void Dir1_Change();
    // ">>>": the selected file joins the picks.
    void cmdAddtoList_Click();
    // "<<<": the selected pick leaves them.
    void cmdRemoveFromList_Click();
    // "Add Files": the picks, in their order, then the dialog closes.
    void OKButton_Click();
    void CancelButton_Click();
    // The main window has gone: "Add Files" then only closes.
    void detach() { picked_ = nullptr; }

    // The folder list's current folder (Dir1's Path) and the file list's (File1's Path).
    [[nodiscard]] const std::string& dirPath() const { return dirPath_; }
    [[nodiscard]] const std::string& filePath() const { return filePath_; }
    [[nodiscard]] const std::vector<std::string>& picks() const { return picks_; }

private:
    AddFilesView& view_;
    const FolderBrowser& browser_;
    Picked picked_;
    std::vector<FolderBrowser::Volume> volumes_;
    int volume_ = -1;
    std::string dirPath_;
    std::string filePath_;
    std::vector<std::string> folderPaths_;  // a path for each row of the folder list
    std::vector<std::string> files_;
    std::vector<std::string> picks_;
};

}  // namespace zelto
