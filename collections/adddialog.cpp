#include "collections/adddialog.h"

namespace zelto {

AddDialog::AddDialog(QWidget* parent) : QDialog(parent) { setWindowTitle("Open Wallpapers..."); }

}  // namespace zelto
