#pragma once

#include <QDialog>
#include <QStringList>

namespace zelto {

// The Add Files dialog ("Open Wallpapers..."): browse, collect, hand over.
class AddDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddDialog(QWidget* parent = nullptr);

signals:
    // "Add Files": the selected-files list, in its own order.
    void filesPicked(const QStringList& entries);
};

}  // namespace zelto
