#pragma once

#include <QFile>
#include <QString>

namespace zelto {

// Opens `path` into `file` for reading when it is a regular file (a link to
// one is followed). A FIFO, a device or a folder is refused at once, without
// waiting for a writer that never comes; `reason` then says what it is.
[[nodiscard]] bool openRegularFile(const QString& path, QFile& file, QString& reason);

}  // namespace zelto
