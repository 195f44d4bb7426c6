#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include "ports/expected.h"

namespace zelto {

// Reads the picture at `path` decoded at `size`, proportions not kept, ready
// for the preview box; on failure, the reader's description.
[[nodiscard]] Expected<QImage, QString> loadPreview(const QString& path, QSize size);

}  // namespace zelto
