#include "frontend/qt/preview.h"

#include <QImageReader>

#include "platform/qt/regularfile.h"

namespace zelto {

QImage loadPreview(const QString& path, QSize size, QString* error) {
    // A FIFO or a device in the list must not freeze the window.
    QFile file;
    QString reason;
    if (!openRegularFile(path, file, reason)) {
        if (error) *error = reason;
        return {};
    }
    QImageReader reader(&file);
    // Asked up front, a JPEG is decoded by libjpeg at 1/2, 1/4 or 1/8 of its
    // size before the last scaling step, never whole.
    if (size.isValid() && !size.isEmpty()) reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull() && error) {
        *error = reader.errorString();
        if (error->isEmpty()) *error = QStringLiteral("Cannot read the picture %1").arg(path);
    }
    return image;
}

}  // namespace zelto
