/*
 * Passes the parent to QListWidget, so a non-null parent deletes the list.
 */
#include "collections/filelistwidget.h"

namespace zelto {

FileListWidget::FileListWidget(QWidget* parent) : QListWidget(parent) {}

}  // namespace zelto
