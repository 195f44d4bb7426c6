#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ports/expected.h"
#include "ports/wallpapersetter.h"

// The root-window setter's pixel work, apart from any X connection: the
// picture drawn at the root's size, then put into the server's image format.
namespace zelto::rootpixels {

enum class ByteOrder { LsbFirst, MsbFirst };

// How the X server lays out a Z-format image of the root's depth: its pixmap
// format for that depth, its image byte order and the root visual's masks.
struct ServerFormat {
    int depth = 0;
    int bitsPerPixel = 0;
    int scanlinePad = 0;  // in bits: every row starts on a multiple of this
    ByteOrder byteOrder = ByteOrder::LsbFirst;
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
};

// A true-colour format of 16, 24 or 32 bits per pixel: the ones convert() writes.
[[nodiscard]] bool canConvert(const ServerFormat& format);
// True when the server's image is byte for byte what this machine keeps in
// QImage::Format_RGB32 (0xffRRGGBB words): the canvas can then be sent as it is.
[[nodiscard]] bool isNativeRgb32(const ServerFormat& format);
// Bytes from one row of the server's image to the next, padding included;
// 0 for a format canConvert() refuses.
[[nodiscard]] std::size_t bytesPerLine(const ServerFormat& format, int width);
[[nodiscard]] std::size_t imageBytes(const ServerFormat& format, int width, int height);

// Rows of 32-bit words 0xffRRGGBB, `stride` words apart (QImage::Format_RGB32's layout).
struct Rgb32View {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
};

// The same over memory the caller owns and lets us write.
struct Rgb32Buffer {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;

    operator Rgb32View() const { return {pixels, width, height, stride}; }
};

// A monitor's place on the root, in pixels.
struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Paints the whole root: black, then the picture once on each monitor,
// stretched (WallpaperStyle::Stretch) or scaled to cover the monitor with its
// proportions kept and centred (the bitmap route's Keep on a bare root).
// A picture with transparency shows black behind it. Shrinking averages the
// pixels each one covers; enlarging is bilinear between pixel centres, the
// edge pixels held beyond the picture.
void compose(const QImage& picture, std::span<const Area> monitors, WallpaperStyle style, Rgb32Buffer root);

// Decodes `file` no larger than compose() needs for these monitors: a JPEG
// at the smallest of libjpeg's scales 1/8, 1/4, 1/2 or whole that still
// covers them (one turned by its Exif orientation at the covering size,
// upright), anything else through Qt's readers; why not, when it cannot be read.
[[nodiscard]] Expected<QImage, QString> decodeFor(const QString& file, std::span<const Area> monitors,
                                                  WallpaperStyle style);

// Told during draw() that rows [from, to) of the root hold their final
// pixels, so that they can be sent on while the rest is still decoded. Rows
// come top to bottom, each once, and the last call ends at the root's height;
// only when a decoder gives up part-way are rows told again from the top, as
// Qt's reader then draws the whole root anew.
using RowsDrawn = std::function<void(int from, int to)>;

// Draws `file` on the whole root: the same pixels as compose() of decodeFor()'s
// picture (16-bit PNGs within a level, as Qt rounds its own), but these are
// scaled row by row as they are decoded, never held whole: a JPEG that
// decodeFor() decodes itself (a turned one held only at the covering size),
// a PNG of any depth, a BMP of any depth Qt reads (colour tables, RLE, bit
// fields; 10-bit fields keep their top bits, which Qt's reader drops), a
// CMYK or YCCK JPEG (Adobe's inverted inks, as Qt's reader takes them), and
// a GIF's first frame on its logical screen. Interlaced PNGs and GIFs are added
// up pass by pass at the covering size, within smoothing of the same picture
// in order. Anything else, or a file a decoder gives up on, goes through
// decodeFor()'s Qt readers and compose(). Why not, when the file cannot be
// read; the root may be partly drawn then.
[[nodiscard]] Expected<void, QString> draw(const QString& file, std::span<const Area> monitors, WallpaperStyle style,
                                           Rgb32Buffer root, const RowsDrawn& drawn = {});

// Writes `image` in the server's format into `out` (a buffer of the
// caller's), padding at the end of each row zeroed.
// A channel keeps as many of its top bits as its mask holds (a mask wider
// than 8 bits gets the 8 at its low end); bits outside the masks are 0, except
// on a native RGB32 server, where the words are copied as they are. False, with nothing written, when the format is not
// one canConvert() accepts or `out` is shorter than imageBytes().
[[nodiscard]] bool convert(Rgb32View image, const ServerFormat& format, std::span<std::uint8_t> out);
// The same into a buffer of its own; empty when the format cannot be converted to.
[[nodiscard]] std::vector<std::uint8_t> convert(Rgb32View image, const ServerFormat& format);

}  // namespace zelto::rootpixels
