#pragma once

#include <QListWidget>
#include <QPoint>
#include <QStringList>

class QUrl;

namespace zelto {

// The collection list: takes files dropped from other programs and starts a
// drag of its selection when moved over with the left button held.
class FileListWidget : public QListWidget {
    Q_OBJECT
public:
    // Where an entry keeps its path's exact bytes (a name that is no UTF-8
    // shows with stand-ins).
    static constexpr int kRawBytesRole = Qt::UserRole;
    explicit FileListWidget(QWidget* parent = nullptr);

    // The mouse moved over the list: with the left button alone held past the
    // drag distance, the current entry's text is dragged out.
    void lstFileList_MouseMove(Qt::MouseButtons buttons, QPoint position);

signals:
    // The dropped files' local paths, in the drop's order.
    void filesDropped(const QStringList& paths);
    // An entry became the selected one (by mouse, keys or code), or the
    // selected entry was clicked again: the list's click.
    void entryClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    void raiseClick();

    QPoint pressPosition_;
    // The press landed on the entry that was already selected: only the
    // release can tell the click then.
    bool pressOnSelected_ = false;
};

// The local path a dropped URL names; empty for a URL of another machine or scheme.
[[nodiscard]] QString localDropPath(const QUrl& url);

}  // namespace zelto
