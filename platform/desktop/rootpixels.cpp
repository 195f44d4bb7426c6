#include "platform/desktop/rootpixels.h"

#include <jpeglib.h>

#include <QFile>
#include <QImageReader>
#include <QRect>
#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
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

// The size a picture of `full` size needs to be to cover every monitor, no larger than `full`.
QSize covering(QSize full, std::span<const Area> monitors, WallpaperStyle style) {
    if (!full.isValid()) return full;
    QSize scaled;
    if (style == WallpaperStyle::Stretch) {
        // Stretching drops the proportions anyway: each axis on its own.
        for (const Area& r : monitors) scaled = scaled.expandedTo(QSize(r.width, r.height));
    } else {
        double factor = 0;
        for (const Area& r : monitors)
            factor = std::max({factor, double(r.width) / full.width(), double(r.height) / full.height()});
        scaled = QSize(int(std::ceil(full.width() * factor - 1e-9)), int(std::ceil(full.height() * factor - 1e-9)));
    }
    return scaled.expandedTo(QSize(1, 1)).boundedTo(full);
}

// Which source pixels make each target pixel along one axis, in 1/2^14ths.
struct Taps {
    static constexpr int kOne = 1 << 14;
    std::vector<int> first;   // per target pixel, its first source pixel
    std::vector<int> count;   // how many follow
    std::vector<int> offset;  // where its weights start in `weights`
    std::vector<std::int32_t> weights;
    bool identity = false;
};

// Shrinking averages the source span each target pixel covers; enlarging is
// bilinear between pixel centres. Either way only [start, start + length) is read.
Taps tapsFor(int start, int length, int target) {
    Taps t;
    t.identity = length == target;
    const double ratio = double(length) / target;
    std::vector<double> w;
    for (int i = 0; i < target; ++i) {
        w.clear();
        int first = 0;
        if (ratio >= 1) {
            const double lo = i * ratio, hi = (i + 1) * ratio;
            first = int(std::floor(lo));
            for (int j = first; j < hi && j < length; ++j) w.push_back(std::min(hi, j + 1.0) - std::max(lo, double(j)));
        } else {
            const double c = (i + 0.5) * ratio - 0.5;
            const int j0 = int(std::floor(c));
            const double f = c - j0;
            first = std::clamp(j0, 0, length - 1);
            if (j0 < 0 || j0 + 1 >= length)
                w.push_back(1);
            else
                w.insert(w.end(), {1 - f, f});
        }
        double sum = 0;
        for (double v : w) sum += v;
        t.first.push_back(start + first);
        t.count.push_back(int(w.size()));
        t.offset.push_back(int(t.weights.size()));
        std::int32_t total = 0;
        std::size_t biggest = 0;
        for (std::size_t k = 0; k < w.size(); ++k) {
            t.weights.push_back(std::int32_t(std::lround(w[k] / sum * Taps::kOne)));
            total += t.weights.back();
            if (w[k] > w[biggest]) biggest = k;
        }
        // Rounding must not brighten or darken a flat colour.
        t.weights[std::size_t(t.offset.back()) + biggest] += Taps::kOne - total;
    }
    return t;
}

inline std::uint32_t pack(std::int32_t r, std::int32_t g, std::int32_t b) {
    const auto level = [](std::int32_t v) { return std::uint32_t(std::clamp((v + Taps::kOne / 2) >> 14, 0, 255)); };
    return 0xff000000u | level(r) << 16 | level(g) << 8 | level(b);
}

// Scales `from` of the picture onto the whole of `to`: columns first into
// rows of the target's width, then rows.
void resample(Rgb32View picture, QRect from, Rgb32Buffer to) {
    const Taps across = tapsFor(from.x(), from.width(), to.width);
    const Taps down = tapsFor(from.y(), from.height(), to.height);
    std::vector<std::uint32_t> rows;
    const std::uint32_t* narrowed = nullptr;
    std::ptrdiff_t narrowedStride = 0;
    int narrowedTop = 0;
    if (across.identity) {
        narrowed = picture.pixels + from.x();
        narrowedStride = picture.stride;
    } else {
        rows.resize(std::size_t(to.width) * std::size_t(from.height()));
        for (int y = 0; y < from.height(); ++y) {
            const std::uint32_t* src = picture.pixels + std::ptrdiff_t(from.y() + y) * picture.stride;
            std::uint32_t* dst = rows.data() + std::size_t(y) * std::size_t(to.width);
            for (int x = 0; x < to.width; ++x) {
                const std::int32_t* w = across.weights.data() + across.offset[std::size_t(x)];
                const std::uint32_t* p = src + across.first[std::size_t(x)];
                std::int32_t r = 0, g = 0, b = 0;
                for (int k = 0; k < across.count[std::size_t(x)]; ++k) {
                    r += w[k] * std::int32_t((p[k] >> 16) & 0xff);
                    g += w[k] * std::int32_t((p[k] >> 8) & 0xff);
                    b += w[k] * std::int32_t(p[k] & 0xff);
                }
                dst[x] = pack(r, g, b);
            }
        }
        narrowed = rows.data();
        narrowedStride = to.width;
        narrowedTop = from.y();
    }
    const auto row = [&](int y) { return narrowed + std::ptrdiff_t(y - narrowedTop) * narrowedStride; };

    std::vector<std::int32_t> sums(std::size_t(to.width) * 3);
    for (int y = 0; y < to.height; ++y) {
        std::uint32_t* dst = to.pixels + std::ptrdiff_t(y) * to.stride;
        const int first = down.first[std::size_t(y)];
        if (down.count[std::size_t(y)] == 1) {
            const std::uint32_t* src = row(first);
            for (int x = 0; x < to.width; ++x) dst[x] = src[x] | 0xff000000u;
            continue;
        }
        std::fill(sums.begin(), sums.end(), 0);
        const std::int32_t* w = down.weights.data() + down.offset[std::size_t(y)];
        for (int k = 0; k < down.count[std::size_t(y)]; ++k) {
            const std::uint32_t* src = row(first + k);
            const std::int32_t wk = w[k];
            std::int32_t* sum = sums.data();
            for (int x = 0; x < to.width; ++x, sum += 3) {
                sum[0] += wk * std::int32_t((src[x] >> 16) & 0xff);
                sum[1] += wk * std::int32_t((src[x] >> 8) & 0xff);
                sum[2] += wk * std::int32_t(src[x] & 0xff);
            }
        }
        const std::int32_t* sum = sums.data();
        for (int x = 0; x < to.width; ++x, sum += 3) dst[x] = pack(sum[0], sum[1], sum[2]);
    }
}

// The Exif orientation of a JPEG's APP1 marker; 1 (as stored) when it has none.
int exifOrientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        const JOCTET* d = m->data;
        const unsigned size = m->data_length;
        if (m->marker != JPEG_APP0 + 1 || size < 14 || std::memcmp(d, "Exif\0\0", 6) != 0) continue;
        const JOCTET* tiff = d + 6;
        const unsigned length = size - 6;
        const bool intel = tiff[0] == 'I';
        const auto u16 = [&](unsigned at) {
            return at + 2 > length ? 0u
                   : intel         ? unsigned(tiff[at] | tiff[at + 1] << 8)
                                   : unsigned(tiff[at] << 8 | tiff[at + 1]);
        };
        const auto u32 = [&](unsigned at) {
            return at + 4 > length ? 0u : intel ? (u16(at) | u16(at + 2) << 16) : (u16(at) << 16 | u16(at + 2));
        };
        const unsigned ifd = u32(4);
        const unsigned entries = u16(ifd);
        for (unsigned i = 0; i < entries; ++i) {
            const unsigned entry = ifd + 2 + 12 * i;
            if (entry + 12 > length) break;
            if (u16(entry) == 0x0112) return int(u16(entry + 8));
        }
    }
    return 1;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Where a decode puts its picture; in memory, so it survives a longjmp out of libjpeg.
struct Decoded {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// False when libjpeg gave up on the file, or it needs Qt's reader: turned by
// its Exif data, or in a colour space without a fast path.
bool readScaled(jpeg_decompress_struct* info, JpegError* error, std::span<const Area> monitors, WallpaperStyle style,
                Decoded* out) {
    if (setjmp(error->jump) != 0) return false;
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(info, TRUE);
    if ((info->jpeg_color_space != JCS_YCbCr && info->jpeg_color_space != JCS_GRAYSCALE &&
         info->jpeg_color_space != JCS_RGB) ||
        exifOrientation(*info) != 1)
        return false;
    const QSize cover = covering(QSize(int(info->image_width), int(info->image_height)), monitors, style);
    info->out_color_space = JCS_EXT_BGRA;
    info->scale_denom = 8;
    for (info->scale_num = 1; info->scale_num < 8; ++info->scale_num) {
        jpeg_calc_output_dimensions(info);
        if (int(info->output_width) >= cover.width() && int(info->output_height) >= cover.height()) break;
    }
    jpeg_start_decompress(info);
    out->width = int(info->output_width);
    out->height = int(info->output_height);
    out->pixels = static_cast<unsigned char*>(std::malloc(std::size_t(out->width) * std::size_t(out->height) * 4));
    if (!out->pixels) return false;
    while (info->output_scanline < info->output_height) {
        JSAMPROW line = out->pixels + std::size_t(info->output_scanline) * std::size_t(out->width) * 4;
        jpeg_read_scanlines(info, &line, 1);
    }
    jpeg_finish_decompress(info);
    return true;
}

// libjpeg-turbo straight into 0xffRRGGBB words at the smallest eighth that
// still covers the monitors; a null image whenever Qt's reader should have
// the file instead.
QImage decodeJpeg(const QString& file, std::span<const Area> monitors, WallpaperStyle style) {
    const QByteArray name = QFile::encodeName(file);
    std::FILE* in = std::fopen(name.constData(), "rbe");
    if (!in) return {};
    unsigned char magic[2] = {};
    if (std::fread(magic, 1, 2, in) != 2 || magic[0] != 0xff || magic[1] != 0xd8) {
        std::fclose(in);
        return {};
    }
    std::rewind(in);
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
    error.manager.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    Decoded decoded;
    const bool ok = readScaled(&info, &error, monitors, style, &decoded);
    jpeg_destroy_decompress(&info);
    std::fclose(in);
    if (!ok) {
        std::free(decoded.pixels);
        return {};
    }
    return QImage(decoded.pixels, decoded.width, decoded.height, qsizetype(decoded.width) * 4, QImage::Format_RGB32,
                  std::free, decoded.pixels);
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
    for (int y = 0; y < root.height; ++y) std::fill_n(root.pixels + y * root.stride, root.width, 0xff000000u);
    // Premultiplied colour is the colour over black; RGB32 needs nothing done.
    const QImage source = picture.format() == QImage::Format_RGB32 ? picture
                          : picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                                      : picture.convertToFormat(QImage::Format_RGB32);
    const Rgb32View view{reinterpret_cast<const std::uint32_t*>(source.constBits()), source.width(), source.height(),
                         source.bytesPerLine() / 4};
    const QRect whole(0, 0, root.width, root.height);
    for (const Area& monitor : monitors) {
        const QRect target = QRect(monitor.x, monitor.y, monitor.width, monitor.height) & whole;
        if (target.isEmpty() || source.isNull()) continue;
        const QRect from = style == WallpaperStyle::Stretch ? source.rect() : fillSource(source.size(), target.size());
        resample(view, from,
                 {root.pixels + target.y() * root.stride + target.x(), target.width(), target.height(), root.stride});
    }
}

QImage decodeFor(const QString& file, std::span<const Area> monitors, WallpaperStyle style, QString& reason) {
    if (QImage fast = decodeJpeg(file, monitors, style); !fast.isNull()) return fast;

    QImageReader reader(file);
    reader.setAutoTransform(true);
    QSize full = reader.size();
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (turned) full.transpose();
    const QSize scaled = covering(full, monitors, style);
    // Qt's JPEG reader decodes at a reduced size; other readers would only add a scaling of their own.
    if (full.isValid() && scaled != full && reader.format() == "jpeg") {
        QSize asked = scaled;
        if (turned) asked.transpose();
        reader.setScaledSize(asked);
    }
    QImage image = reader.read();
    if (image.isNull()) reason = QStringLiteral("%1: %2").arg(file, reader.errorString());
    return image;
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
