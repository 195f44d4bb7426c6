#include "platform/desktop/rowdecoders.h"

#include <jpeglib.h>

#include <QImageReader>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace zelto::rootpixels::detail {

namespace {

// The Exif orientation of a JPEG's APP1 marker; 1 (as stored) when it has
// none or names none of the eight. Offsets are the file's: checked in 64 bits.
int exifOrientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        const JOCTET* d = m->data;
        const unsigned size = m->data_length;
        if (m->marker != JPEG_APP0 + 1 || size < 14 || std::memcmp(d, "Exif\0\0", 6) != 0) continue;
        const JOCTET* tiff = d + 6;
        const std::uint64_t length = size - 6;
        const bool intel = tiff[0] == 'I';
        const auto u16 = [&](std::uint64_t at) {
            return at + 2 > length ? 0u
                   : intel         ? unsigned(tiff[at] | tiff[at + 1] << 8)
                                   : unsigned(tiff[at] << 8 | tiff[at + 1]);
        };
        const auto u32 = [&](std::uint64_t at) {
            return at + 4 > length ? 0u : intel ? (u16(at) | u16(at + 2) << 16) : (u16(at) << 16 | u16(at + 2));
        };
        const std::uint64_t ifd = u32(4);
        const unsigned entries = u16(ifd);
        for (unsigned i = 0; i < entries; ++i) {
            const std::uint64_t entry = ifd + 2 + 12 * std::uint64_t(i);
            if (entry + 12 > length) break;
            if (u16(entry) == 0x0112) {
                const int value = int(u16(entry + 8));
                return value >= 1 && value <= 8 ? value : 1;
            }
        }
    }
    return 1;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// CMYK as Qt's reader turns it into colour: Adobe's inverted values (what
// Photoshop and ImageMagick write), each ink times the black over 255, rounded down.
void cmykToRgb(std::uint32_t* line, int width) {
    auto* p = reinterpret_cast<unsigned char*>(line);
    for (int x = 0; x < width; ++x, p += 4) {
        const std::uint32_t k = p[3];
        line[x] = 0xff000000u | (k * p[0] / 255) << 16 | (k * p[1] / 255) << 8 | k * p[2] / 255;
    }
}

// NotHere when the file needs Qt's reader: in a colour space without a fast
// path; Failed when libjpeg gave up on it (perhaps after some rows); TooLarge
// for one held whole past Qt's allocation limit. A picture
// turned by its Exif data is decoded at the scale that covers it upright.
Decode readScaled(jpeg_decompress_struct* info, JpegError* error, std::span<const Area> monitors, WallpaperStyle style,
                  RowSink* sink, std::unique_ptr<RowSink>* turning) {
    if (setjmp(error->jump) != 0) return Decode::Failed;
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(info, TRUE);
    // A JPEG in several scans (progressive, or its components each in a scan
    // of its own) is the one kind held whole: libjpeg keeps every coefficient
    // (2 bytes a sample, about 72 MB for a 6000 x 4000 4:2:0 photo, 144 MB at
    // 4:4:4) until its last scan, whatever the scale. So it is bounded as the
    // pictures Qt's reader holds whole are, by its pixels against Qt's
    // allocation limit; else a few hostile bytes could claim gigabytes, and
    // Qt's reader, scaling through libjpeg too, would take as much.
    const std::uint64_t limit = std::uint64_t(std::max(QImageReader::allocationLimit(), 0)) << 20;
    if (jpeg_has_multiple_scans(info) && limit > 0 && std::uint64_t(info->image_width) * info->image_height * 4 > limit)
        return Decode::TooLarge;
    // YCCK comes out of libjpeg as CMYK; four bytes a pixel, as the words it goes into.
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    if (info->jpeg_color_space != JCS_YCbCr && info->jpeg_color_space != JCS_GRAYSCALE &&
        info->jpeg_color_space != JCS_RGB && !cmyk)
        return Decode::NotHere;
    const int orientation = exifOrientation(*info);
    QSize full(int(info->image_width), int(info->image_height));
    if (transposes(orientation)) full.transpose();
    const QSize upright = covering(full, monitors, style);
    const QSize cover = transposes(orientation) ? upright.transposed() : upright;
    // 0xffRRGGBB words in memory order.
    info->out_color_space = cmyk ? JCS_CMYK : std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    // Only the scales whose inverse DCTs libjpeg-turbo has in SIMD: 1/8, 1/4,
    // 1/2 and whole. The others are plain C (3/8 and 5/8 to 7/8, a 4:2:0
    // photo's colour at 6x6 to 14x14), slower than the next of these and
    // scaling after it: 3/8 took a sixth longer than 1/2 for a 6000 x 4000 photo.
    info->scale_denom = 8;
    for (info->scale_num = 1;; info->scale_num *= 2) {
        jpeg_calc_output_dimensions(info);
        if (info->scale_num == 8 ||
            (int(info->output_width) >= cover.width() && int(info->output_height) >= cover.height()))
            break;
    }
    jpeg_start_decompress(info);
    RowSink* const out = orientation != 1 ? (*turning = turnedRows(orientation, upright, sink)).get() : sink;
    out->start(QSize(int(info->output_width), int(info->output_height)));
    while (info->output_scanline < info->output_height) {
        const int y = int(info->output_scanline);
        JSAMPROW lines[kRowBatch];
        const int wanted = std::min(kRowBatch - y % kRowBatch, int(info->output_height) - y);
        for (int i = 0; i < wanted; ++i) lines[i] = reinterpret_cast<JSAMPROW>(out->line(y + i));
        const int got = int(jpeg_read_scanlines(info, lines, JDIMENSION(wanted)));
        if (cmyk)
            for (int i = 0; i < got; ++i) cmykToRgb(out->line(y + i), int(info->output_width));
        out->done(y, y + got);
    }
    jpeg_finish_decompress(info);
    out->finish();
    return Decode::Done;
}

}  // namespace

// libjpeg-turbo straight into 0xffRRGGBB words at the smallest fast scale
// that still covers the monitors.
Decode decodeJpeg(const QString& file, std::span<const Area> monitors, WallpaperStyle style, RowSink* sink) {
    std::FILE* in = openPicture(file);
    if (!in) return Decode::NotHere;
    unsigned char magic[2] = {};
    if (std::fread(magic, 1, 2, in) != 2 || magic[0] != 0xff || magic[1] != 0xd8) {
        std::fclose(in);
        return Decode::NotHere;
    }
    std::rewind(in);
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
    error.manager.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    Decode result = Decode::Failed;
    // Out here, so that a longjmp out of libjpeg leaves nothing undestroyed.
    std::unique_ptr<RowSink> turning;
    try {
        result = readScaled(&info, &error, monitors, style, sink, &turning);
    } catch (const std::bad_alloc&) {
        result = Decode::Failed;
    }
    jpeg_destroy_decompress(&info);
    std::fclose(in);
    return result;
}

}  // namespace zelto::rootpixels::detail
