/*
 * Shows a dialog for picking files folder by folder and passes the picked paths on through
 * filesPicked. The browser class answers questions about volumes, folders and names from Qt's file
 * classes. The dialog builds its controls from a layout table, turns clicks, folder activations
 * and volume changes into calls on logic_, and is itself the view given to logic_: its functions
 * fill the controls and report the selected rows. Names and paths travel as UTF-8 std::string and
 * become QString at the widgets, while rows and volumes are identified by index.
 */
#include "frontend/qt/adddialog.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeWidget>

#include "app/windowlayout.h"
#include "platform/qt/pngicon.h"
#include "platform/qt/twips.h"

namespace zelto {

namespace {

constexpr int kRowRole = Qt::UserRole;  // the row of the folder list the item shows

// Names in a folder; a folder that cannot be read lists nothing.
QStringList folderEntries(const QString& folder, QDir::Filters kind) {
    // No QDir::Hidden and no QDir::System: hidden names, sockets, pipes and
    // devices stay out of the lists.
    return QDir(folder).entryList(kind | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
}

}  // namespace

// A folder that already ends in a slash, such as the root, gets no second one: "/" and "a.jpg"
// give "/a.jpg", while "/pics" and "a.jpg" give "/pics/a.jpg".
QString addListEntry(const QString& folder, const QString& fileName) {
    return folder.endsWith(QLatin1Char('/')) ? folder + fileName : folder + QLatin1Char('/') + fileName;
}

std::vector<FolderBrowser::Volume> QtFolderBrowser::volumes() const {
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && !roots.contains(volume.rootPath())) roots.append(volume.rootPath());
    // The root is taken out and put back in front after the sort, so it is the first entry and is
    // listed even when the mounted volumes did not include it.
    roots.removeAll(QStringLiteral("/"));
    roots.sort();
    roots.prepend(QStringLiteral("/"));
    std::vector<Volume> found;
    for (const QString& root : roots) {
        // A volume with a name is labelled with both, for example "/media/usb [STICK]"; one
        // without a name shows its mount point alone.
        const QString label = QStorageInfo(root).name();
        found.push_back(
            {root.toStdString(), (label.isEmpty() ? root : QStringLiteral("%1 [%2]").arg(root, label)).toStdString()});
    }
    return found;
}

// Compares mount points, so a folder on a volume mounted below the root belongs to that volume and
// not to "/".
bool QtFolderBrowser::onVolume(const std::string& folder, const Volume& volume) const {
    return QStorageInfo(QString::fromStdString(folder)).rootPath().toStdString() == volume.root;
}

std::string QtFolderBrowser::currentFolder() const { return QDir::currentPath().toStdString(); }

// Resolves a relative folder against the current one and removes dot segments as text: from
// "/a/b", "../c" becomes "/a/c". Symbolic links are not resolved.
std::string QtFolderBrowser::fullPath(const std::string& folder) const {
    return QDir::cleanPath(QDir(QString::fromStdString(folder)).absolutePath()).toStdString();
}

// Walks from the folder up to its root and inserts each step in front, so "/a/b" gives "/", "/a",
// "/a/b".
std::vector<std::string> QtFolderBrowser::chain(const std::string& folder) const {
    std::vector<std::string> chain;
    for (QString p = QString::fromStdString(folder);; p = QFileInfo(p).path()) {
        chain.insert(chain.begin(), p.toStdString());
        // The second test ends the walk for a path that is its own parent but no root, such as
        // ".", which would otherwise loop forever.
        if (QDir(p).isRoot() || QFileInfo(p).path() == p) break;
    }
    return chain;
}

std::string QtFolderBrowser::shownName(const std::string& folder) const {
    const QString p = QString::fromStdString(folder);
    // A root has no file name part, so its whole path is shown instead of an empty text.
    return (QDir(p).isRoot() ? p : QFileInfo(p).fileName()).toStdString();
}

std::vector<std::string> QtFolderBrowser::names(const std::string& folder, bool folders) const {
    std::vector<std::string> out;
    for (const QString& name : folderEntries(QString::fromStdString(folder), folders ? QDir::Dirs : QDir::Files))
        out.push_back(name.toStdString());
    return out;
}

std::string QtFolderBrowser::entry(const std::string& folder, const std::string& name) const {
    return addListEntry(QString::fromStdString(folder), QString::fromStdString(name)).toStdString();
}

AddDialog::AddDialog(QWidget* parent)
    : QDialog(parent), logic_(*this, browser_, [this](const std::vector<std::string>& picks) {
          QStringList entries;
          for (const std::string& p : picks) entries.append(QString::fromStdString(p));
          emit filesPicked(entries);
      }) {
    setWindowTitle(QString::fromUtf8(layout::addfiles::kCaption.data(), qsizetype(layout::addfiles::kCaption.size())));
    setWindowIcon(pngIcon({QStringLiteral(":/assets/folder-32.png"), QStringLiteral(":/assets/folder-16.png")}));
    // A fixed dialog frame with a close button only. Qt::Tool keeps it off the
    // taskbar; it still keeps the program alive while it is open.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_QuitOnClose, true);

    buildControls();

    const QRect client = twipsRect(layout::addfiles::kClient, screenDpi(this));
    setGeometry(client);
    setFixedSize(client.size());

    // The controls must exist before this point, because the view functions dereference them
    // without a check.
    logic_.Form_Load();
    // A change of volume, not every pick (see Drive1_Change).
    connect(Drive1_, &QComboBox::currentIndexChanged, this, &AddDialog::Drive1_Change);
    OKButton_->setFocus();
}

// Creates one widget for each entry of the layout table that this dialog can show, and keeps
// pointers to those that other functions use. Positions come in twips and are converted with the
// screen's DPI.
void AddDialog::buildControls() {
    const qreal dpi = screenDpi(this);
    std::vector<std::pair<int, QWidget*>> tabOrder;
    for (const layout::addfiles::Control& c : layout::addfiles::controls()) {
        const QString text = QString::fromUtf8(c.text.data(), qsizetype(c.text.size()));
        QWidget* widget = nullptr;
        switch (c.kind) {
            case layout::Kind::Button: {
                auto* button = new QPushButton(text, this);
                // The member pointer is copied into the lambda, since c is gone once the loop
                // moves on and the click comes much later.
                connect(button, &QPushButton::clicked, this, [this, click = c.click] { (logic_.*click)(); });
                if (c.name == "OKButton") OKButton_ = button;
                widget = button;
                break;
            }
            case layout::Kind::List: {
                // Only the name tells the two lists apart: "File1" becomes the file list, and a
                // list of any other name becomes the list of picks.
                auto* list = new QListWidget(this);
                list->setSelectionMode(QAbstractItemView::SingleSelection);
                (c.name == "File1" ? File1_ : AddList_) = list;
                widget = list;
                break;
            }
            case layout::Kind::FolderList:
                Dir1_ = new QTreeWidget(this);
                Dir1_->setHeaderHidden(true);
                Dir1_->setRootIsDecorated(false);
                // The tree always shows its rows fully expanded, so the user can neither collapse
                // nor expand a branch; a double-click is left to mean activation only.
                Dir1_->setItemsExpandable(false);
                Dir1_->setExpandsOnDoubleClick(false);
                Dir1_->setIndentation(twipsToPixels(120, dpi));
                Dir1_->setSelectionMode(QAbstractItemView::SingleSelection);
                // A double-click, or Enter, opens a folder.
                connect(Dir1_, &QTreeWidget::itemActivated, this,
                        [this](QTreeWidgetItem* item) { logic_.folderActivated(item->data(0, kRowRole).toInt()); });
                widget = Dir1_;
                break;
            case layout::Kind::DropDown: widget = Drive1_ = new QComboBox(this); break;
            case layout::Kind::Label: widget = new QLabel(text, this); break;
            case layout::Kind::Rule: {
                auto* line = new QFrame(this);
                // A box of zero width is a vertical rule; any other is drawn as a horizontal one.
                line->setFrameStyle((c.box.width == 0 ? QFrame::VLine : QFrame::HLine) | QFrame::Plain);
                line->setLineWidth(1);
                widget = line;
                break;
            }
            case layout::Kind::TextBox:
            // This must continue the loop rather than break out of the switch: widget is still
            // null and is dereferenced just below.
            case layout::Kind::Picture: continue;  // the main window's kinds
        }
        widget->setObjectName(QString::fromUtf8(c.name.data(), qsizetype(c.name.size())));
        widget->setGeometry(c.kind == layout::Kind::Rule ? ruleRect(c.box, dpi) : twipsRect(c.box, dpi));
        // A negative tab index leaves the control out of the explicit tab chain.
        if (c.tabIndex >= 0) tabOrder.emplace_back(c.tabIndex, widget);
    }
    // The pairs sort by tab index first, whatever the table's order. Linking each widget to the
    // next then builds the chain: indexes 2, 0, 1 are linked as 0 to 1 and 1 to 2.
    std::sort(tabOrder.begin(), tabOrder.end());
    for (std::size_t i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
}

void AddDialog::showVolumes(const std::vector<FolderBrowser::Volume>& volumes, int current) {
    // Clearing, filling and selecting can each emit currentIndexChanged; blocked here, they do not
    // reach Drive1_Change as if the user had chosen a volume.
    const QSignalBlocker quiet(Drive1_);
    Drive1_->clear();
    for (const FolderBrowser::Volume& v : volumes)
        Drive1_->addItem(QString::fromStdString(v.label), QString::fromStdString(v.root));
    Drive1_->setCurrentIndex(current);
}

void AddDialog::Drive1_Change() { logic_.Drive1_Change(Drive1_->currentIndex()); }

void AddDialog::showFolders(const std::vector<FolderRow>& rows, int current) {
    Dir1_->clear();
    const QStyle* look = style();
    const QIcon open = look->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = look->standardIcon(QStyle::SP_DirClosedIcon);
    // Each open folder holds the next row; the closed ones all sit in the last open one.
    QTreeWidgetItem* parent = nullptr;
    QTreeWidgetItem* currentItem = nullptr;
    // For the rows "/" (open), "a" (open), "b" and "c" (both closed), "a" goes under "/", and both
    // "b" and "c" go under "a". This relies on the open rows coming first, outermost folder first.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QString name = QString::fromStdString(rows[i].name);
        auto* item = parent ? new QTreeWidgetItem(parent, {name}) : new QTreeWidgetItem(Dir1_, {name});
        item->setIcon(0, rows[i].open ? open : closed);
        // The item carries its row number because its position in the tree counts only among
        // siblings; activation passes this number back to logic_.
        item->setData(0, kRowRole, int(i));
        if (rows[i].open) parent = item;
        if (int(i) == current) currentItem = item;
    }
    Dir1_->expandAll();
    // An index that matches no row, such as -1, leaves this null and nothing is selected or
    // scrolled to.
    if (currentItem) {
        Dir1_->setCurrentItem(currentItem);
        Dir1_->scrollToItem(currentItem);
    }
}

void AddDialog::showFiles(const std::vector<std::string>& names) {
    File1_->clear();
    QStringList texts;
    for (const std::string& name : names) texts.append(QString::fromStdString(name));
    File1_->addItems(texts);
}

int AddDialog::fileIndex() const {
    const QListWidgetItem* file = File1_->currentItem();
    // A list can have a current item that is not selected, for instance one that only has the
    // focus; that counts as no choice and gives -1.
    return file && file->isSelected() ? File1_->row(file) : -1;
}

void AddDialog::appendPick(const std::string& entry) { AddList_->addItem(QString::fromStdString(entry)); }

int AddDialog::pickIndex() const {
    const QListWidgetItem* entry = AddList_->currentItem();
    return entry && entry->isSelected() ? AddList_->row(entry) : -1;
}

// takeItem hands ownership to the caller, so the item must be deleted here. For an index outside
// the list it returns null, and the delete does nothing.
void AddDialog::removePick(int index) { delete AddList_->takeItem(index); }

// Returns every pick in the order of the list, whether or not it is highlighted.
QStringList AddDialog::selectedFiles() const {
    QStringList entries;
    for (int i = 0; i < AddList_->count(); ++i) entries.append(AddList_->item(i)->text());
    return entries;
}

void AddDialog::keyPressEvent(QKeyEvent* event) {
    // The dialog has no default and no cancel button: Escape closes nothing,
    // and Enter reaches only a focused button, which takes it itself.
    switch (event->key()) {
        // Accepting the event without passing it on keeps it from QDialog, whose own handling of
        // Escape would reject the dialog.
        case Qt::Key_Escape:
        case Qt::Key_Enter:
        case Qt::Key_Return: event->accept(); return;
        default: QDialog::keyPressEvent(event);
    }
}

}  // namespace zelto
