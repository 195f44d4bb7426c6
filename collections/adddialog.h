#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace zelto {

// The entry ">>>" makes of a folder and a file name in it: one separator
// between them, also at the root ("/" and "a.jpg" give "/a.jpg").
[[nodiscard]] QString addListEntry(const QString& folder, const QString& fileName);

// The Add Files dialog ("Open Wallpapers..."): browse volumes, folders and
// files, collect full paths, hand them over. Browsing never changes the
// process's current folder.
class AddDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddDialog(QWidget* parent = nullptr);

    // The folder list's current folder (Dir1's Path) and the file list's (File1's Path).
    [[nodiscard]] QString dirPath() const { return dirPath_; }
    [[nodiscard]] QString filePath() const { return filePath_; }
    // Makes `folder` the folder list's current folder, as a double-click does.
    void setDirPath(const QString& folder);
    // The selected-files list, in its own order.
    [[nodiscard]] QStringList selectedFiles() const;

public slots:
    void Drive1_Change();
    void Dir1_Change();
    void cmdAddtoList_Click();
    void cmdRemoveFromList_Click();
    void OKButton_Click();
    void CancelButton_Click();

signals:
    // "Add Files": the selected-files list, in its own order.
    void filesPicked(const QStringList& entries);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void fillDrives();
    void fillFiles();

    QPushButton* cmdRemoveFromList_ = nullptr;
    QPushButton* cmdAddtoList_ = nullptr;
    QListWidget* AddList_ = nullptr;
    QListWidget* File1_ = nullptr;
    QTreeWidget* Dir1_ = nullptr;
    QComboBox* Drive1_ = nullptr;
    QPushButton* CancelButton_ = nullptr;
    QPushButton* OKButton_ = nullptr;

    QString dirPath_;
    QString filePath_;
};

}  // namespace zelto
