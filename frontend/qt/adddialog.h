#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "collections/addfiles.h"

class QComboBox;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace zelto {

// The entry ">>>" makes of a folder and a file name in it: one separator
// between them, also at the root ("/" and "a.jpg" give "/a.jpg").
[[nodiscard]] QString addListEntry(const QString& folder, const QString& fileName);

// The volumes, folders and files of this machine, through Qt.
class QtFolderBrowser : public FolderBrowser {
public:
    [[nodiscard]] std::vector<Volume> volumes() const override;
    [[nodiscard]] bool onVolume(const std::string& folder, const Volume& volume) const override;
    [[nodiscard]] std::string volumeFolder(const Volume& volume) const override { return volume.root; }
    [[nodiscard]] std::string currentFolder() const override;
    [[nodiscard]] std::string fullPath(const std::string& folder) const override;
    [[nodiscard]] std::vector<std::string> chain(const std::string& folder) const override;
    [[nodiscard]] std::string shownName(const std::string& folder) const override;
    [[nodiscard]] std::vector<std::string> names(const std::string& folder, bool folders) const override;
    [[nodiscard]] std::string entry(const std::string& folder, const std::string& name) const override;
};

// The Add Files dialog ("Open Wallpapers..."): the controls of AddFiles.
// Browsing never changes the process's current folder.
class AddDialog : public QDialog, private AddFilesView {
    Q_OBJECT
public:
    explicit AddDialog(QWidget* parent = nullptr);

    // The folder list's current folder (Dir1's Path) and the file list's (File1's Path).
    [[nodiscard]] QString dirPath() const { return QString::fromStdString(logic_.dirPath()); }
    [[nodiscard]] QString filePath() const { return QString::fromStdString(logic_.filePath()); }
    // Makes `folder` the folder list's current folder, as a double-click does.
    void setDirPath(const QString& folder) { logic_.setDirPath(folder.toStdString()); }
    // The selected-files list, in its own order.
    [[nodiscard]] QStringList selectedFiles() const;

public slots:
    void Drive1_Change();
    void Dir1_Change() { logic_.Dir1_Change(); }
    void cmdAddtoList_Click() { logic_.cmdAddtoList_Click(); }
    void cmdRemoveFromList_Click() { logic_.cmdRemoveFromList_Click(); }
    void OKButton_Click() { logic_.OKButton_Click(); }
    void CancelButton_Click() { logic_.CancelButton_Click(); }

signals:
    // "Add Files": the selected-files list, in its own order.
    void filesPicked(const QStringList& entries);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    // AddFilesView
    void showVolumes(const std::vector<FolderBrowser::Volume>& volumes, int current) override;
    void showFolders(const std::vector<FolderRow>& rows, int current) override;
    void showFiles(const std::vector<std::string>& names) override;
    [[nodiscard]] int fileIndex() const override;
    void appendPick(const std::string& entry) override;
    [[nodiscard]] int pickIndex() const override;
    void removePick(int index) override;
    void closeDialog() override { close(); }

    QListWidget* AddList_ = nullptr;
    QListWidget* File1_ = nullptr;
    QTreeWidget* Dir1_ = nullptr;
    QComboBox* Drive1_ = nullptr;
    QPushButton* OKButton_ = nullptr;

    QtFolderBrowser browser_;
    AddFiles logic_;
};

}  // namespace zelto
