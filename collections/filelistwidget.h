#pragma once

#include <QListWidget>
#include <QStringList>

namespace zelto {

// The collection list: takes files dropped from other programs and starts a
// drag of its selection when moved over with the left button held.
class FileListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit FileListWidget(QWidget* parent = nullptr);

signals:
    // The dropped files' local paths, in the drop's order.
    void filesDropped(const QStringList& paths);
};

}  // namespace zelto
