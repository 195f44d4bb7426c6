/*
 * Times bare decodes of one JPEG, PNG or GIF file through libjpeg, libpng and giflib, throwing the
 * pixels away. Each function stands alone: it opens the file, starts the clock, decodes into a
 * small reused buffer and answers the milliseconds taken. A file that cannot be opened or decoded
 * gives nullopt rather than a time. libjpeg and libpng report fatal errors by a long jump back
 * into the function, giflib by return codes.
 */
#include "decoderfloor.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

namespace zelto::bench {

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// unique_ptr skips its deleter for null, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct JpegError {
    // Must stay the first member: error_exit gets a pointer to this manager and casts it back to
    // the whole JpegError to find the jump buffer.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

}  // namespace

std::optional<double> jpegFloorMs(const std::string& file, Cover cover, JpegScales scales) {
    const File in(std::fopen(file.c_str(), "rbe"));
    if (!in) return std::nullopt;
    const Clock::time_point start = Clock::now();
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    // libjpeg's default handler ends the process, and this one must not return either.
    error.manager.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
    jpeg_create_decompress(&info);
    // Declared before the jump is set, so that a jump back finds it as it was.
    std::vector<unsigned char> rows;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_stdio_src(&info, in.get());
    jpeg_read_header(&info, TRUE);
    // libjpeg has no conversion from CMYK or YCCK to BGRA. Both outputs take 4 bytes a pixel, so
    // the stride below fits either.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    info.scale_denom = 8;
    // For a 6000x4000 picture and a 1920x1080 cover, Eighths tries 750x500, 1500x1000, then stops
    // at 2250x1500 (3/8); Simd goes on from 2/8 to 4/8, 3000x2000. A picture too small to cover
    // ends at 8/8.
    for (info.scale_num = 1;; info.scale_num = scales == JpegScales::Simd ? info.scale_num * 2 : info.scale_num + 1) {
        jpeg_calc_output_dimensions(&info);
        if (info.scale_num == 8 || (int(info.output_width) >= cover.width && int(info.output_height) >= cover.height))
            break;
    }
    jpeg_start_decompress(&info);
    constexpr int kBatch = 16;
    const std::size_t stride = std::size_t(info.output_width) * 4;
    rows.resize(stride * kBatch);
    JSAMPROW lines[kBatch];
    for (int i = 0; i < kBatch; ++i) lines[i] = rows.data() + stride * std::size_t(i);
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, lines, kBatch);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return since(start);
}

std::optional<double> pngFloorMs(const std::string& file) {
    const File in(std::fopen(file.c_str(), "rbe"));
    if (!in) return std::nullopt;
    const Clock::time_point start = Clock::now();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    std::vector<unsigned char> row;
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_init_io(png, in.get());
    png_read_info(png, info);
    // Seven passes for an interlaced picture, otherwise one; asked before png_read_update_info,
    // which settles the row size used below.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    row.resize(png_get_rowbytes(png, info));
    const png_uint_32 height = png_get_image_height(png, info);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return since(start);
}

std::optional<double> gifFloorMs(const std::string& file) {
    // Started before the open, unlike the other two, because giflib opens the file and reads its
    // header in one call.
    const Clock::time_point start = Clock::now();
    int status = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &status);
    if (!gif) return std::nullopt;
    std::optional<double> result;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    while (!result && DGifGetRecordType(gif, &record) == GIF_OK && record != TERMINATE_RECORD_TYPE) {
        // Extensions may precede the first frame; their blocks are read through to reach the next
        // record.
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
            while (block && DGifGetExtensionNext(gif, &block) == GIF_OK) {
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
        std::vector<GifPixelType> line(std::size_t(gif->Image.Width));
        bool read = true;
        for (int y = 0; read && y < gif->Image.Height; ++y)
            read = DGifGetLine(gif, line.data(), gif->Image.Width) == GIF_OK;
        // A frame that breaks off part-way leaves the result empty.
        if (read) result = since(start);
        break;
    }
    DGifCloseFile(gif, &status);
    return result;
}

}  // namespace zelto::bench
