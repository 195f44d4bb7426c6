/*
 * Lets the user browse volumes, folders and files and collect full paths, which go out through the
 * filesPicked signal. A picked volume or an opened folder leads to setDirPath, which rebuilds the
 * folder tree and then calls Dir1_Change, which takes over the path and refills the file list. The
 * buttons move entries into and out of the selected list, which browsing leaves alone. The
 * constructor must build the controls first, as the later steps fill them.
 */
#include "collections/adddialog.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeWidget>

#include "platform/qt/pngicon.h"
#include "platform/qt/twips.h"

namespace zelto {

namespace {

// Holds an item's full path, because its text shows only the last name.
constexpr int kPathRole = Qt::UserRole;

// Names in a folder; a folder that cannot be read lists nothing.
QStringList folderEntries(const QString& folder, QDir::Filters kind) {
    // No QDir::Hidden and no QDir::System: hidden names, sockets, pipes and
    // devices stay out of the lists.
    return QDir(folder).entryList(kind | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
}

}  // namespace

// setDirPath also uses this for subfolders, so a folder under the root is stored as "/srv", not
// "//srv".
QString addListEntry(const QString& folder, const QString& fileName) {
    return folder.endsWith(QLatin1Char('/')) ? folder + fileName : folder + QLatin1Char('/') + fileName;
}

AddDialog::AddDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Open Wallpapers..."));
    setWindowIcon(pngIcon({QStringLiteral(":/assets/folder-32.png"), QStringLiteral(":/assets/folder-16.png")}));
    // A fixed dialog frame with a close button only. Qt::Tool keeps it off the
    // taskbar; it still keeps the program alive while it is open.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_QuitOnClose, true);

    buildControls();

    const qreal dpi = screenDpi(this);
    // Positions and sizes are in twips, 1440 to the inch. At 96 dpi 15 twips make a pixel, so the
    // width of 9252 comes to about 617 pixels.
    const QRect client = twipsRect(2388, 3084, 9252, 3348, dpi);
    setGeometry(client);
    setFixedSize(client.size());

    // Comes before the connect below: adding the first item and setting the index both emit
    // currentIndexChanged, which would send the folder list to a volume's root.
    fillDrives();
    // A change of volume, not every pick: the current one picked again leaves the folder list where it is.
    connect(Drive1_, &QComboBox::currentIndexChanged, this, &AddDialog::Drive1_Change);
    setDirPath(QDir::currentPath());
    OKButton_->setFocus();
}

// Every control is made with the dialog as parent, so Qt deletes it with the dialog and the member
// pointers own nothing. Drive1_ gets its connection in the constructor, after it is filled.
void AddDialog::buildControls() {
    const qreal dpi = screenDpi(this);
    auto place = [&](QWidget* w, const char* name, int left, int top, int width, int height) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(twipsRect(left, top, width, height, dpi));
    };

    // Created in the order of the layout, so later controls lie above earlier ones.
    cmdRemoveFromList_ = new QPushButton(QStringLiteral("<<<"), this);
    place(cmdRemoveFromList_, "cmdRemoveFromList", 4920, 1440, 492, 372);
    cmdAddtoList_ = new QPushButton(QStringLiteral(">>>"), this);
    place(cmdAddtoList_, "cmdAddtoList", 4920, 960, 492, 372);
    AddList_ = new QListWidget(this);
    AddList_->setSelectionMode(QAbstractItemView::SingleSelection);
    place(AddList_, "AddList", 5520, 600, 2292, 2544);
    File1_ = new QListWidget(this);
    File1_->setSelectionMode(QAbstractItemView::SingleSelection);
    place(File1_, "File1", 2400, 480, 2172, 2760);
    Dir1_ = new QTreeWidget(this);
    Dir1_->setHeaderHidden(true);
    Dir1_->setRootIsDecorated(false);
    // The user cannot fold the tree. setDirPath rebuilds it whole and expands it, so it shows just
    // one path and the subfolders at its end.
    Dir1_->setItemsExpandable(false);
    Dir1_->setExpandsOnDoubleClick(false);
    Dir1_->setIndentation(twipsToPixels(120, dpi));
    Dir1_->setSelectionMode(QAbstractItemView::SingleSelection);
    place(Dir1_, "Dir1", 120, 840, 2172, 2448);
    Drive1_ = new QComboBox(this);
    place(Drive1_, "Drive1", 120, 480, 2172, 288);
    CancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    place(CancelButton_, "CancelButton", 8040, 720, 1092, 375);
    OKButton_ = new QPushButton(QStringLiteral("Add Files"), this);
    place(OKButton_, "OKButton", 8040, 240, 1092, 375);
    place(new QLabel(QStringLiteral("Selected Files:"), this), "Label1", 5520, 360, 2172, 252);

    auto* line = new QFrame(this);
    line->setFrameStyle(QFrame::VLine | QFrame::Plain);
    line->setLineWidth(1);
    line->setObjectName(QStringLiteral("Line1"));
    // The height counts both end pixels: at 96 dpi the line runs from 24 to 216, which is 193
    // pixels. Its width stays 1 at any dpi.
    line->setGeometry(twipsToPixels(4680, dpi), twipsToPixels(360, dpi), 1,
                      twipsToPixels(3240, dpi) - twipsToPixels(360, dpi) + 1);

    QWidget* order[] = {OKButton_, CancelButton_, Drive1_, Dir1_, File1_, AddList_, cmdAddtoList_, cmdRemoveFromList_};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    // A double-click, or Enter, opens a folder.
    connect(Dir1_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { setDirPath(item->data(0, kPathRole).toString()); });
    connect(cmdAddtoList_, &QPushButton::clicked, this, &AddDialog::cmdAddtoList_Click);
    connect(cmdRemoveFromList_, &QPushButton::clicked, this, &AddDialog::cmdRemoveFromList_Click);
    connect(OKButton_, &QPushButton::clicked, this, &AddDialog::OKButton_Click);
    connect(CancelButton_, &QPushButton::clicked, this, &AddDialog::CancelButton_Click);
}

// Fills the box with each mount point once, as several mounts can share one. "/" is taken out and
// put back in front, so it comes first and is there even if the system did not report it; the rest
// are sorted.
void AddDialog::fillDrives() {
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && !roots.contains(volume.rootPath())) roots.append(volume.rootPath());
    roots.removeAll(QStringLiteral("/"));
    roots.sort();
    roots.prepend(QStringLiteral("/"));

    const QString current = QStorageInfo(QDir::currentPath()).rootPath();
    for (const QString& root : roots) {
        const QString label = QStorageInfo(root).name();
        // The bare root goes along as item data, which Drive1_Change reads, so the label is for
        // show only. Passing both texts in one arg call keeps a "%2" in a mount path from being
        // replaced.
        Drive1_->addItem(label.isEmpty() ? root : QStringLiteral("%1 [%2]").arg(root, label), root);
    }
    // indexOf gives -1 when the current volume is not listed; max turns that into 0, the "/"
    // entry.
    Drive1_->setCurrentIndex(std::max(0, int(roots.indexOf(current))));
}

void AddDialog::Drive1_Change() { setDirPath(Drive1_->currentData().toString()); }

// Takes relative paths too, resolved against the process's current folder, and cleans them:
// "/srv/a/../b" becomes "/srv/b". Whether the folder exists is not checked; one that cannot be
// read just shows no subfolders or files.
void AddDialog::setDirPath(const QString& folder) {
    dirPath_ = QDir::cleanPath(QDir(folder).absolutePath());

    // Deletes all items, also the one whose activation led here. `folder` is then a string made
    // from the item's data, so it outlives the item.
    Dir1_->clear();
    const QStyle* look = style();
    const QIcon open = look->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = look->standardIcon(QStyle::SP_DirClosedIcon);

    // The folder and each of its parents, from the root down, open; then its
    // subfolders, closed.
    QStringList chain;
    // Walks up from the folder, putting each parent in front: "/srv/pics" gives "/", "/srv",
    // "/srv/pics". The second test ends the loop where a path is its own parent.
    for (QString p = dirPath_;; p = QFileInfo(p).path()) {
        chain.prepend(p);
        if (QDir(p).isRoot() || QFileInfo(p).path() == p) break;
    }
    QTreeWidgetItem* parent = nullptr;
    for (const QString& p : chain) {
        // The root has an empty file name, so it is shown by its path.
        const QString name = QDir(p).isRoot() ? p : QFileInfo(p).fileName();
        auto* item = parent ? new QTreeWidgetItem(parent, {name}) : new QTreeWidgetItem(Dir1_, {name});
        item->setIcon(0, open);
        item->setData(0, kPathRole, p);
        parent = item;
    }
    // After the loop above `parent` is the item of the folder itself, so the subfolders hang below
    // it, one level deep.
    for (const QString& name : folderEntries(dirPath_, QDir::Dirs)) {
        auto* item = new QTreeWidgetItem(parent, {name});
        item->setIcon(0, closed);
        item->setData(0, kPathRole, addListEntry(dirPath_, name));
    }
    Dir1_->expandAll();
    Dir1_->setCurrentItem(parent);
    Dir1_->scrollToItem(parent);

    // No signal of Dir1_ is connected to this slot, so the file list follows only through this
    // call.
    Dir1_Change();
}

// filePath_ and the contents of File1_ must change together, since cmdAddtoList_Click joins
// filePath_ with a name shown in File1_.
void AddDialog::Dir1_Change() {
    filePath_ = dirPath_;
    fillFiles();
}

void AddDialog::fillFiles() {
    File1_->clear();
    File1_->addItems(folderEntries(filePath_, QDir::Files));
}

QStringList AddDialog::selectedFiles() const {
    QStringList entries;
    for (int i = 0; i < AddList_->count(); ++i) entries.append(AddList_->item(i)->text());
    return entries;
}

void AddDialog::cmdAddtoList_Click() {
    const QListWidgetItem* file = File1_->currentItem();
    // A list can have a current item that is not selected, for instance after Ctrl+click, so both
    // are tested.
    if (!file || !file->isSelected()) return;
    // There is no check for duplicates: the same file can be added several times.
    AddList_->addItem(addListEntry(filePath_, file->text()));
}

void AddDialog::cmdRemoveFromList_Click() {
    const QListWidgetItem* entry = AddList_->currentItem();
    if (!entry || !entry->isSelected()) return;
    // takeItem hands the item over to the caller, so it must be deleted here.
    delete AddList_->takeItem(AddList_->row(entry));
}

// The signal goes out even when the list is empty, so receivers must expect no entries. The list
// itself is not emptied here.
void AddDialog::OKButton_Click() {
    emit filesPicked(selectedFiles());
    close();
}

void AddDialog::CancelButton_Click() { close(); }

void AddDialog::keyPressEvent(QKeyEvent* event) {
    // The dialog has no default and no cancel button: Escape closes nothing,
    // and Enter reaches only a focused button, which takes it itself.
    switch (event->key()) {
        // Accepting ends the matter here; QDialog would turn Escape into a reject.
        case Qt::Key_Escape:
        case Qt::Key_Enter:
        case Qt::Key_Return: event->accept(); return;
        default: QDialog::keyPressEvent(event);
    }
}

}  // namespace zelto
