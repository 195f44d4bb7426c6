#pragma once

#include <QFile>
#include <QString>

#include "ports/expected.h"

namespace zelto {

// Opens `path` into `file` for reading when it is a regular file (a link to
// one is followed). A FIFO, a device or a folder is refused at once, without
// waiting for a writer that never comes; the reason then says what it is.
[[nodiscard]] Expected<void, QString> openRegularFile(const QString& path, QFile& file);

}  // namespace zelto
