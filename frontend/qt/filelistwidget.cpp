#include "frontend/qt/filelistwidget.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QSysInfo>
#include <QUrl>

namespace zelto {

QString localDropPath(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    // file://host/path is another machine's file unless the host is this one.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
        host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) != 0)
        return {};
    return url.path(QUrl::FullyDecoded);
}

FileListWidget::FileListWidget(QWidget* parent) : QListWidget(parent) {
    setAcceptDrops(true);
    // Drops are ours alone: the view's own drop handling would move entries.
    setDragDropMode(QAbstractItemView::DropOnly);

    // The current entry is set before the selection is announced, by mouse,
    // keys and code alike: one click per newly selected entry.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &FileListWidget::raiseClick);
    connect(this, &QListWidget::itemClicked, this, [this] {
        if (pressOnSelected_) raiseClick();
    });
}

void FileListWidget::raiseClick() {
    const QListWidgetItem* current = currentItem();
    if (current && current->isSelected()) emit entryClicked();
}

void FileListWidget::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // The view would select the next entry (and preview it); a list box leaves
    // nothing selected and the preview as it was.
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() >= start && current.row() <= end)
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    QListWidget::rowsAboutToBeRemoved(parent, start, end);
}

void FileListWidget::mousePressEvent(QMouseEvent* event) {
    pressPosition_ = event->position().toPoint();
    const QListWidgetItem* pressed = itemAt(pressPosition_);
    pressOnSelected_ = pressed && pressed == currentItem() && pressed->isSelected();
    QListWidget::mousePressEvent(event);
}

void FileListWidget::mouseMoveEvent(QMouseEvent* event) {
    // The left button drags entries out instead of sweeping the selection.
    if (event->buttons() == Qt::LeftButton) {
        lstFileList_MouseMove(event->buttons(), event->position().toPoint());
        return;
    }
    QListWidget::mouseMoveEvent(event);
}

void FileListWidget::lstFileList_MouseMove(Qt::MouseButtons buttons, QPoint position) {
    if (buttons != Qt::LeftButton) return;
    // A click that trembles is still a click.
    if ((position - pressPosition_).manhattanLength() < QApplication::startDragDistance()) return;
    const QListWidgetItem* current = currentItem();
    if (!current || !current->isSelected()) return;

    // The entry's text, as a list box drags it, and the file itself, as a
    // file manager does; the URL is made from the path's own bytes.
    auto* data = new QMimeData;
    data->setText(current->text());
    QByteArray bytes = current->data(kRawBytesRole).toByteArray();
    if (bytes.isEmpty()) bytes = QFile::encodeName(current->text());
    if (bytes.startsWith('/')) {
        const QString path = QFile::decodeName(bytes);
        const QUrl url = QFile::encodeName(path) == bytes ? QUrl::fromLocalFile(path)
                                                          : QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"));
        data->setUrls({url});
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

void FileListWidget::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void FileListWidget::dragMoveEvent(QDragMoveEvent* event) {
    // An entry dragged out and back adds nothing.
    if (event->mimeData()->hasUrls() && event->source() != this) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FileListWidget::dropEvent(QDropEvent* event) {
    // Text dragged out of the list itself, or anything else without a file
    // list, adds nothing.
    if (!event->mimeData()->hasUrls() || event->source() == this) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        const QString path = localDropPath(url);
        if (!path.isEmpty()) paths.append(path);
    }
    // Copy, never move: a file manager deletes what was moved.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (!paths.isEmpty()) emit filesDropped(paths);
}

}  // namespace zelto
