#include "frontend/qt/preview.h"

#include <array>
#include <cstdint>

#include "platform/desktop/rootpixels.h"
#include "platform/qt/regularfile.h"

namespace zelto {

Expected<QImage, QString> loadPreview(const QString& path, QSize size) {
    // A FIFO or a device in the list must not freeze the window.
    QFile file;
    if (auto opened = openRegularFile(path, file); !opened) return unexpected(opened.error());
    file.close();
    // The wallpaper's own decoders at the box's size, as one monitor that the
    // picture is stretched over: a JPEG at the scale that covers the box,
    // the rest scaled row by row as it is decoded, never held whole.
    // Transparency shows black, as it does on the desktop.
    const QSize box = size.isValid() && !size.isEmpty() ? size : QSize(1, 1);
    QImage image(box, QImage::Format_RGB32);
    if (image.isNull()) return unexpected(QStringLiteral("Cannot read the picture %1").arg(path));
    const std::array<rootpixels::Area, 1> monitor{{{0, 0, box.width(), box.height()}}};
    const rootpixels::Rgb32Buffer canvas{reinterpret_cast<std::uint32_t*>(image.bits()), box.width(), box.height(),
                                         image.bytesPerLine() / 4};
    if (const Expected<void, QString> drawn = rootpixels::draw(path, monitor, WallpaperStyle::Stretch, canvas);
        !drawn) {
        QString reason = drawn.error();
        // The reader's own words, without the file name the setter puts in front.
        const QString prefix = path + QStringLiteral(": ");
        if (reason.startsWith(prefix)) reason = reason.mid(prefix.size());
        return unexpected(reason.isEmpty() ? QStringLiteral("Cannot read the picture %1").arg(path) : reason);
    }
    return image;
}

}  // namespace zelto
