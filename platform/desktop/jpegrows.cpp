#include "platform/desktop/rowdecoders.h"

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/desktop/largebuffer.h"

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

// The whole-picture coefficient arrays of one decompressor (a progressive
// JPEG's, or one whose colours come in scans of their own), in huge pages.
// libjpeg keeps every coefficient of such a picture until its last scan, two
// bytes a sample; from the heap those are tens of thousands of new 4 KiB
// pages, each a fault, about a sixth of a 6000 x 4000 photo's decode under a
// hypervisor. libjpeg reaches the arrays only through its memory manager's
// methods, which this replaces for arrays of blocks; the arrays live as long
// as this object, which must outlive the decompressor's use.
class WholeCoefficients {
public:
    void install(jpeg_decompress_struct* info) {
        info->client_data = this;
        realizeOthers_ = info->mem->realize_virt_arrays;
        info->mem->request_virt_barray = request;
        info->mem->realize_virt_arrays = realize;
        info->mem->access_virt_barray = access;
    }

private:
    struct Array {
        JDIMENSION blocksPerRow = 0;
        JDIMENSION rows = 0;
        JDIMENSION maxAccess = 0;
        std::vector<JBLOCKROW> rowStarts;  // empty until realized
        LargeMapping large;
        std::unique_ptr<JBLOCK[]> small;
    };

    static WholeCoefficients& of(j_common_ptr info) { return *static_cast<WholeCoefficients*>(info->client_data); }
    // libjpeg's own way out: a longjmp, so only once nothing here holds memory to free.
    [[noreturn]] static void fail(j_common_ptr info, int code) {
        info->err->msg_code = code;
        (*info->err->error_exit)(info);
        std::abort();  // error_exit never returns
    }

    static jvirt_barray_ptr request(j_common_ptr info, int pool, boolean, JDIMENSION blocksPerRow, JDIMENSION rows,
                                    JDIMENSION maxAccess) {
        if (pool != JPOOL_IMAGE) fail(info, JERR_BAD_POOL_ID);
        Array* array = nullptr;
        try {
            auto made = std::make_unique<Array>();
            made->blocksPerRow = blocksPerRow, made->rows = rows, made->maxAccess = maxAccess;
            array = of(info).arrays_.emplace_back(std::move(made)).get();
        } catch (const std::bad_alloc&) {
        }
        if (!array) fail(info, JERR_OUT_OF_MEMORY);
        return reinterpret_cast<jvirt_barray_ptr>(array);
    }

    // Zeroed, as libjpeg's own are when asked to be: fresh pages are.
    static void realize(j_common_ptr info) {
        WholeCoefficients& self = of(info);
        self.realizeOthers_(info);
        bool made = true;
        for (const std::unique_ptr<Array>& a : self.arrays_) {
            if (!a->rowStarts.empty() || a->rows == 0) continue;
            try {
                const std::size_t row = std::size_t(a->blocksPerRow);
                const std::size_t blocks = row * std::size_t(a->rows);
                JBLOCKROW first = nullptr;
                if (blocks * sizeof(JBLOCK) >= kLarge) {
                    if (blocks > ~std::size_t(0) / sizeof(JBLOCK)) throw std::bad_alloc();
                    a->large = LargeMapping(blocks * sizeof(JBLOCK));
                    first = static_cast<JBLOCKROW>(a->large.data());
                } else {
                    a->small.reset(new JBLOCK[blocks]());
                    first = a->small.get();
                }
                a->rowStarts.resize(a->rows);
                for (JDIMENSION r = 0; r < a->rows; ++r) a->rowStarts[r] = first + std::size_t(r) * row;
            } catch (const std::bad_alloc&) {
                made = false;
                break;
            }
        }
        if (!made) fail(info, JERR_OUT_OF_MEMORY);
    }

    static JBLOCKARRAY access(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION start, JDIMENSION count, boolean) {
        Array* a = reinterpret_cast<Array*>(handle);
        if (a->rowStarts.empty() || count > a->maxAccess || start > a->rows || count > a->rows - start)
            fail(info, JERR_BAD_VIRTUAL_ACCESS);
        return a->rowStarts.data() + start;
    }

    // Below a huge page the heap serves as well.
    static constexpr std::size_t kLarge = std::size_t(2) << 20;

    void (*realizeOthers_)(j_common_ptr) = nullptr;
    std::vector<std::unique_ptr<Array>> arrays_;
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
// path; Failed when libjpeg gave up on it (perhaps after some rows). A picture
// turned by its Exif data is decoded at the scale that covers it upright.
Decode readScaled(jpeg_decompress_struct* info, JpegError* error, std::span<const Area> monitors, WallpaperStyle style,
                  RowSink* sink, std::unique_ptr<RowSink>* turning) {
    if (setjmp(error->jump) != 0) return Decode::Failed;
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(info, TRUE);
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
    info->scale_denom = 8;
    for (info->scale_num = 1; info->scale_num < 8; ++info->scale_num) {
        jpeg_calc_output_dimensions(info);
        if (int(info->output_width) >= cover.width() && int(info->output_height) >= cover.height()) break;
    }
    // libjpeg-turbo's inverse DCTs at 5/8, 6/8 and 7/8 are plain C (a 4:2:0
    // photo's colour at 10x10 to 14x14), slower than the whole picture's SIMD
    // one and scaling it after. 3/8 costs about what 1/2 does and leaves less
    // to scale, so it stays.
    if (info->scale_num > 4 && info->scale_num < 8) {
        info->scale_num = 8;
        jpeg_calc_output_dimensions(info);
    }
    // A progressive JPEG is the one kind held whole: libjpeg keeps every
    // coefficient (2 bytes a sample, about 72 MB for a 6000 x 4000 4:2:0
    // photo) until its last scan, whatever the scale (see WholeCoefficients).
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
    WholeCoefficients coefficients;
    coefficients.install(&info);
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
