#include "platform/desktop/rootpixels.h"

#include <QPainter>
#include <QRect>
#include <algorithm>
#include <bit>
#include <cstring>

namespace zelto::rootpixels {

namespace {

// The part of a picture of `image` size that fills `target` with proportions kept.
QRect fillSource(QSize image, QSize target) {
    const QSize shown = target.scaled(image, Qt::KeepAspectRatio);
    return QRect(QPoint((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2), shown);
}

// Puts one channel (0..255) into the place its mask gives. A mask wider than
// 8 bits (depth 30) gets the value in its low bits.
std::uint32_t place(std::uint32_t value, std::uint32_t mask) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    return ((value >> (8 - std::min(bits, 8))) << shift) & mask;
}

}  // namespace

bool canConvert(const ServerFormat& format) {
    return format.redMask && format.greenMask && format.blueMask &&
           (format.bitsPerPixel == 16 || format.bitsPerPixel == 24 || format.bitsPerPixel == 32) &&
           format.scanlinePad >= 8 && format.scanlinePad % 8 == 0;
}

bool isNativeRgb32(const ServerFormat& format) {
    return format.bitsPerPixel == 32 && format.scanlinePad <= 32 && format.byteOrder == ByteOrder::LsbFirst &&
           std::endian::native == std::endian::little && format.redMask == 0xff0000 && format.greenMask == 0x00ff00 &&
           format.blueMask == 0x0000ff;
}

std::size_t bytesPerLine(const ServerFormat& format, int width) {
    if (!canConvert(format)) return 0;
    const std::size_t pad = std::size_t(format.scanlinePad / 8);
    return (std::size_t(width) * std::size_t(format.bitsPerPixel / 8) + pad - 1) / pad * pad;
}

std::size_t imageBytes(const ServerFormat& format, int width, int height) {
    return bytesPerLine(format, width) * std::size_t(height);
}

void compose(const QImage& picture, std::span<const Area> monitors, WallpaperStyle style, Rgb32Buffer root) {
    // The painter draws straight into the caller's memory.
    QImage canvas(reinterpret_cast<uchar*>(root.pixels), root.width, root.height,
                  qsizetype(root.stride) * qsizetype(sizeof(std::uint32_t)), QImage::Format_RGB32);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Area& monitor : monitors) {
        const QRect r(monitor.x, monitor.y, monitor.width, monitor.height);
        if (style == WallpaperStyle::Stretch && picture.size() == r.size() && picture.format() == canvas.format())
            painter.drawImage(r.topLeft(), picture);
        else if (style == WallpaperStyle::Stretch)
            painter.drawImage(r, picture);
        else
            painter.drawImage(r, picture, fillSource(picture.size(), r.size()));
    }
}

bool convert(Rgb32View image, const ServerFormat& format, std::span<std::uint8_t> out) {
    if (!canConvert(format) || out.size() < imageBytes(format, image.width, image.height)) return false;
    const std::size_t stride = bytesPerLine(format, image.width);
    const int bytes = format.bitsPerPixel / 8;
    const bool lsbFirst = format.byteOrder == ByteOrder::LsbFirst;
    const bool native = isNativeRgb32(format);
    for (int y = 0; y < image.height; ++y) {
        const std::uint32_t* line = image.pixels + std::ptrdiff_t(y) * image.stride;
        std::uint8_t* dst = out.data() + std::size_t(y) * stride;
        std::uint8_t* const end = dst + stride;
        if (native) {
            std::memcpy(dst, line, std::size_t(image.width) * 4);
            dst += std::size_t(image.width) * 4;
        } else {
            for (int x = 0; x < image.width; ++x, dst += bytes) {
                const std::uint32_t rgb = line[x];
                const std::uint32_t p = place((rgb >> 16) & 0xff, format.redMask) |
                                        place((rgb >> 8) & 0xff, format.greenMask) | place(rgb & 0xff, format.blueMask);
                for (int b = 0; b < bytes; ++b) dst[lsbFirst ? b : bytes - 1 - b] = std::uint8_t(p >> (8 * b));
            }
        }
        std::fill(dst, end, std::uint8_t(0));
    }
    return true;
}

std::vector<std::uint8_t> convert(Rgb32View image, const ServerFormat& format) {
    if (!canConvert(format)) return {};
    std::vector<std::uint8_t> out(imageBytes(format, image.width, image.height));
    (void)convert(image, format, out);
    return out;
}

}  // namespace zelto::rootpixels
