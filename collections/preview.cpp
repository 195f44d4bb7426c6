/*
 * Reads a picture scaled to exactly `size`, proportions not kept; a null image means failure,
 * explained in `error` unless that is null.
 */
#include "collections/preview.h"

#include <QImageReader>

namespace zelto {

QImage loadPreview(const QString& path, QSize size, QString* error) {
    QImageReader reader(path);
    reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull() && error) *error = reader.errorString();
    return image;
}

}  // namespace zelto
