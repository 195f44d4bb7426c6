#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace zelto {

// Reads the picture at `path` decoded at `size`, proportions not kept, ready
// for the preview box. A null image and the reader's description on failure.
[[nodiscard]] QImage loadPreview(const QString& path, QSize size, QString* error);

}  // namespace zelto
