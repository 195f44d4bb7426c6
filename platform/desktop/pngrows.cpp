#include "platform/desktop/rowdecoders.h"

#include <png.h>

#include <QImageReader>
#include <QRgb>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace zelto::rootpixels::detail {

namespace {

// The PNG reader reads through Qt's settings, so that its pixels are the ones
// QImageReader gives (after compose()'s conversion to RGB32 or premultiplied
// ARGB32): the same libpng transformations, the same colour tables, no gamma.
struct PngFile {
    std::FILE* file = nullptr;
    long size = 0;
    bool atEnd = false;  // reading what follows the image data
};

void readPng(png_structp png, png_bytep data, std::size_t length) {
    auto* in = static_cast<PngFile*>(png_get_io_ptr(png));
    // As Qt's reader does: a file that lacks the IEND chunk's CRC is read anyway.
    if (in->atEnd && length == 4 && in->size - std::ftell(in->file) < 4) {
        const png_byte crc[4] = {0xae, 0x42, 0x60, 0x82};
        std::memcpy(data, crc, 4);
        std::fseek(in->file, 0, SEEK_END);
        return;
    }
    if (std::fread(data, 1, length, in->file) != length) png_error(png, "Read Error");
}

// Rgb8 and Rgb16: plain RGB as libpng stores it, turned into words here.
enum class PngKind { Colour, Gray8, Table, Rgb8, Rgb16 };

// 8-bit RGB into 0xffRRGGBB words.
void rgb8ToWordsPlain(const std::uint8_t* p, std::uint32_t* line, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x, p += 3)
        line[x] = 0xff000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

#if defined(__x86_64__)
// Four pixels a shuffle, on every x86-64 but the first ones (SSSE3).
__attribute__((target("ssse3"))) void rgb8ToWordsSsse3(const std::uint8_t* p, std::uint32_t* line, std::size_t count) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    std::size_t x = 0;
    // Sixteen bytes are read for the twelve used: only while six pixels remain.
    for (; x + 6 <= count; x += 4, p += 12) {
        const __m128i rgb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), _mm_or_si128(_mm_shuffle_epi8(rgb, order), opaque));
    }
    rgb8ToWordsPlain(p, line + x, count - x);
}
#endif

void rgb8ToWords(const std::uint8_t* p, std::uint32_t* line, std::size_t count) {
#if defined(__x86_64__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return rgb8ToWordsSsse3(p, line, count);
#endif
    rgb8ToWordsPlain(p, line, count);
}

// 16-bit RGB (big-endian) into words, each channel rounded to 8 bits as
// libpng's png_set_scale_16 rounds it: v / 257 to the nearest, halves up.
void rgb16ToWords(const std::uint8_t* p, std::uint32_t* line, std::size_t count) {
    const auto narrow = [](const std::uint8_t* c) { return ((std::uint32_t(c[0]) << 8 | c[1]) * 255 + 32895) >> 16; };
    for (std::size_t x = 0; x < count; ++x, p += 6)
        line[x] = 0xff000000u | narrow(p) << 16 | narrow(p + 2) << 8 | narrow(p + 4);
}

// What libpng's rows are turned into; set up before the first row.
struct PngSetup {
    PngKind kind = PngKind::Colour;
    bool alpha = false;             // Colour: ARGB32, premultiplied here
    std::array<QRgb, 256> table{};  // Table: index to premultiplied colour
    std::size_t rowBytes = 0;
    png_bytep row = nullptr;  // malloc'd by the caller's PngRead
};

struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;
    PngSetup setup;
    std::unique_ptr<PassSums> passes;
    ~PngRead() {
        std::free(setup.row);
        if (png) png_destroy_read_struct(&png, &info, &end);
    }
};

// NotHere for what Qt's reader should have: a 16-bit transparent colour,
// Qt's 1-bit special cases, and
// pictures larger than Qt's allocation limit allows. 16 bits a channel are
// rounded to 8 as Qt rounds its 64-bit pixels (v / 257, to the nearest).
Decode readPngRows(PngRead* r, PngFile* in, std::span<const Area> monitors, WallpaperStyle style, RowSink* sink) {
    png_structp png = r->png;
    png_infop info = r->info;
    if (setjmp(png_jmpbuf(png)) != 0) return Decode::Failed;
    png_set_read_fn(png, in, readPng);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    const qint64 limit = qint64(QImageReader::allocationLimit()) << 20;
    if (width == 0 || height == 0 || width > 0x7fffffff / 4 || height > 0x7fffffff ||
        (limit > 0 && qint64(width) * qint64(height) * 4 > limit))
        return Decode::NotHere;
    PngSetup& setup = r->setup;
    png_bytep transAlpha = nullptr;
    int transCount = 0;
    png_color_16p transColour = nullptr;
    const bool trns = png_get_tRNS(png, info, &transAlpha, &transCount, &transColour) != 0;
    png_colorp palette = nullptr;
    int colours = 0;
    // A 16-bit transparent colour is Qt's: its reader's pixels there are not
    // the ones libpng's expansion gives, and people rarely save such files.
    if (depth == 16 && trns && type != PNG_COLOR_TYPE_PALETTE) return Decode::NotHere;
    // Plain RGB, as cameras and editors write it, is read as it is stored and
    // turned into words in one pass; libpng's transformations would take a
    // pass over each row for each of narrowing, filling and reordering.
    const bool plainRgb = type == PNG_COLOR_TYPE_RGB && !trns && (depth == 8 || depth == 16);
    if (depth == 16 && !plainRgb) png_set_scale_16(png);
    if (plainRgb) {
        setup.kind = depth == 8 ? PngKind::Rgb8 : PngKind::Rgb16;
    } else if (type == PNG_COLOR_TYPE_GRAY && depth == 8 && !png_get_valid(png, info, PNG_INFO_tRNS)) {
        setup.kind = PngKind::Gray8;
        png_set_expand(png);
    } else if (type == PNG_COLOR_TYPE_GRAY && depth < 16) {
        // Qt's Indexed8 (or Mono) with a table of evenly spaced greys; the
        // grey that tRNS names is transparent.
        setup.kind = PngKind::Table;
        if (depth < 8) png_set_packing(png);
        const int count = 1 << depth;
        for (int i = 0; i < 256; ++i) {
            const int c = i < count ? i * 255 / (count - 1) : 0;
            setup.table[std::size_t(i)] = qRgba(c, c, c, 0xff);
        }
        if (trns && transColour && transColour->gray < count) setup.table[transColour->gray] = 0;
    } else if (type == PNG_COLOR_TYPE_PALETTE) {
        if (!png_get_PLTE(png, info, &palette, &colours) || colours > 256 || colours < 1 || (depth == 1 && colours < 2))
            return Decode::NotHere;
        setup.kind = PngKind::Table;
        png_set_packing(png);
        for (int i = 0; i < colours; ++i) {
            const int a = trns && transAlpha && i < transCount ? transAlpha[i] : 0xff;
            setup.table[std::size_t(i)] = qPremultiply(qRgba(palette[i].red, palette[i].green, palette[i].blue, a));
        }
        // Qt's reader turns an index past the palette into 0.
        for (int i = colours; i < 256; ++i) setup.table[std::size_t(i)] = setup.table[0];
    } else {
        setup.kind = PngKind::Colour;
        png_set_expand(png);
        if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
        setup.alpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
        // 0xAARRGGBB words in memory order.
        const bool little = std::endian::native == std::endian::little;
        if (!setup.alpha) png_set_filler(png, 0xff, little ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
        if (little)
            png_set_bgr(png);
        else
            png_set_swap_alpha(png);
    }
    png_read_update_info(png, info);
    setup.rowBytes = png_get_rowbytes(png, info);
    const std::size_t perPixel = setup.kind == PngKind::Colour  ? 4
                                 : setup.kind == PngKind::Rgb8  ? 3
                                 : setup.kind == PngKind::Rgb16 ? 6
                                                                : 1;
    const std::size_t wanted = std::size_t(width) * perPixel;
    if (setup.rowBytes < wanted) return Decode::NotHere;
    setup.row = static_cast<png_bytep>(std::malloc(setup.rowBytes));
    if (!setup.row) return Decode::Failed;
    const QSize full{int(width), int(height)};
    const bool interlaced = interlace != PNG_INTERLACE_NONE;
    // `count` pixels of the next row libpng gives into `line`.
    const auto readRow = [&](std::uint32_t* line, png_uint_32 count) {
        if (setup.kind == PngKind::Colour) {
            png_read_row(png, reinterpret_cast<png_bytep>(line), nullptr);
            if (setup.alpha)
                for (png_uint_32 x = 0; x < count; ++x) line[x] = qPremultiply(line[x]);
        } else {
            png_read_row(png, setup.row, nullptr);
            const png_bytep p = setup.row;
            if (setup.kind == PngKind::Rgb8)
                rgb8ToWords(p, line, count);
            else if (setup.kind == PngKind::Rgb16)
                rgb16ToWords(p, line, count);
            else if (setup.kind == PngKind::Gray8)
                for (png_uint_32 x = 0; x < count; ++x) line[x] = 0xff000000u | 0x010101u * p[x];
            else
                for (png_uint_32 x = 0; x < count; ++x) line[x] = setup.table[p[x]];
        }
    };
    if (interlaced) {
        // Without libpng's interlace handling each pass comes as a picture of
        // its own, its rows only its pixels: nothing is spread to full rows.
        r->passes = passSums(full, covering(full, monitors, style));
        for (int pass = 0; pass < 7; ++pass) {
            const png_uint_32 columns = PNG_PASS_COLS(width, pass), rows = PNG_PASS_ROWS(height, pass);
            if (columns == 0 || rows == 0) continue;
            for (png_uint_32 k = 0; k < rows; ++k) {
                readRow(r->passes->line(), columns);
                r->passes->add(int(PNG_ROW_FROM_PASS_ROW(k, pass)), PNG_PASS_START_COL(pass),
                               1 << PNG_PASS_COL_SHIFT(pass));
            }
        }
    } else {
        sink->start(full);
        for (png_uint_32 y = 0; y < height; ++y) {
            readRow(sink->line(int(y)), width);
            sink->done(int(y), int(y) + 1);
        }
    }
    in->atEnd = true;
    png_read_end(png, r->end);
    if (interlaced)
        r->passes->finish(sink);
    else
        sink->finish();
    return Decode::Done;
}

}  // namespace

Decode decodePng(const QString& file, std::span<const Area> monitors, WallpaperStyle style, RowSink* sink) {
    PngFile in;
    in.file = openPicture(file);
    if (!in.file) return Decode::NotHere;
    png_byte magic[8] = {};
    if (std::fread(magic, 1, 8, in.file) != 8 || png_sig_cmp(magic, 0, 8) != 0 ||
        std::fseek(in.file, 0, SEEK_END) != 0 || (in.size = std::ftell(in.file)) < 0) {
        std::fclose(in.file);
        return Decode::NotHere;
    }
    std::rewind(in.file);
    Decode result = Decode::Failed;
    {
        PngRead read;
        read.png = png_create_read_struct(
            PNG_LIBPNG_VER_STRING, nullptr, [](png_structp png, png_const_charp) { png_longjmp(png, 1); },
            [](png_structp, png_const_charp) {});
        if (read.png) read.info = png_create_info_struct(read.png);
        if (read.info) read.end = png_create_info_struct(read.png);
        if (read.end) {
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
            png_set_option(read.png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
            // Chunks that libpng reads whole and the pixels do not need: one
            // that claims gigabytes is passed over rather than allocated.
            static const png_byte unused[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0hIST\0";
            png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_NEVER, unused, 7);
            try {
                result = readPngRows(&read, &in, monitors, style, sink);
            } catch (const std::bad_alloc&) {
                result = Decode::Failed;
            }
        }
    }
    std::fclose(in.file);
    return result;
}

}  // namespace zelto::rootpixels::detail
