#include "platform/desktop/rowdecoders.h"

#include <gif_lib.h>

#include <QImageReader>
#include <QRgb>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace zelto::rootpixels::detail {

// A GIF's first frame, line by line, with its pixels as Qt's reader gives
// them over black: the frame's colour table (or the global one), the
// transparent index and any index past the table black. A frame smaller than
// the logical screen sits on it as Qt's reader puts it: over black where a
// colour is transparent, else over the global table's background colour
// (which Qt's reader takes from a local table it has not yet read, whatever
// its memory held; and past the table, white: both black here). Interlaced
// lines (four passes over the frame) are added up at the covering size.
// NotHere for pictures past Qt's allocation limit, which Qt's reader refuses.
Decode decodeGif(const QString& file, std::span<const Area> monitors, WallpaperStyle style, RowSink* sink) {
    std::FILE* in = openPicture(file);
    if (!in) return Decode::NotHere;
    char magic[3] = {};
    if (std::fread(magic, 1, 3, in) != 3 || std::memcmp(magic, "GIF", 3) != 0) {
        std::fclose(in);
        return Decode::NotHere;
    }
    std::rewind(in);
    const InputFunc read = [](GifFileType* g, GifByteType* to, int length) {
        return int(std::fread(to, 1, std::size_t(std::max(length, 0)), static_cast<std::FILE*>(g->UserData)));
    };
    int error = 0;
    GifFileType* gif = DGifOpen(in, read, &error);
    if (!gif) {
        std::fclose(in);
        return Decode::NotHere;
    }
    struct Closer {
        GifFileType* gif;
        std::FILE* in;
        ~Closer() {
            DGifCloseFile(gif, nullptr);
            std::fclose(in);
        }
    } closer{gif, in};
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK || record == TERMINATE_RECORD_TYPE) return Decode::NotHere;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return Decode::NotHere;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control{};
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
            }
            while (block)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) return Decode::NotHere;
            continue;
        }
        if (record == IMAGE_DESC_RECORD_TYPE) break;
    }
    if (DGifGetImageDesc(gif) != GIF_OK) return Decode::NotHere;
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0 || !map || !map->Colors)
        return Decode::NotHere;
    // The screen as Qt's reader sizes it: one far larger than its frame, or
    // none, is taken to end where the frame does.
    int screenWidth = gif->SWidth, screenHeight = gif->SHeight;
    if (screenWidth / 10 > std::max(frame.Width, 16384)) screenWidth = 0;
    if (screenHeight / 10 > std::max(frame.Height, 16384)) screenHeight = 0;
    if (screenWidth <= 0) screenWidth = frame.Left + frame.Width;
    if (screenHeight <= 0) screenHeight = frame.Top + frame.Height;
    const qint64 limit = qint64(QImageReader::allocationLimit()) << 20;
    if (limit > 0 && qint64(screenWidth) * qint64(screenHeight) * 4 > limit) return Decode::NotHere;
    std::array<std::uint32_t, 256> table{};
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
        const GifColorType& c = map->Colors[i];
        table[std::size_t(i)] = 0xff000000u | std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue;
    }
    if (transparent >= 0 && transparent < 256) table[std::size_t(transparent)] = 0;
    std::uint32_t background = 0xff000000u;
    if (transparent < 0 && gif->SColorMap && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
        background = 0xff000000u | std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue;
    }
    const int width = frame.Width, height = frame.Height;
    // The frame's columns and rows that the screen shows.
    const int left = std::min(frame.Left, screenWidth), right = std::min(frame.Left + width, screenWidth);
    const int top = frame.Top, shownRows = std::max(0, std::min(height, screenHeight - top));
    const QSize screen(screenWidth, screenHeight);
    std::vector<GifPixelType> indices(static_cast<std::size_t>(width));
    // Row y of the screen: the background around the frame's line, when that row has one.
    const auto fill = [&](std::uint32_t* line, bool framed) {
        std::fill(line, line + left, background);
        if (framed) {
            // Local pointers: through the frame's fields the compiler would
            // reload them at every pixel, as the line might overwrite them.
            const GifPixelType* from = indices.data() + (left - frame.Left);
            const std::uint32_t* colours = table.data();
            std::uint32_t* to = line + left;
            for (int x = 0, n = right - left; x < n; ++x) to[x] = colours[from[x]];
        } else
            std::fill(line + left, line + right, background);
        std::fill(line + right, line + screenWidth, background);
    };
    if (frame.Interlace) {
        const std::unique_ptr<PassSums> passes = passSums(screen, covering(screen, monitors, style));
        for (int y = 0; y < screenHeight; ++y)
            if (y < top || y >= top + shownRows) {
                fill(passes->line(), false);
                passes->add(y, 0, 1);
            }
        constexpr int kFirst[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kFirst[pass]; y < height; y += kStep[pass]) {
                if (DGifGetLine(gif, indices.data(), width) != GIF_OK) return Decode::Failed;
                if (y >= shownRows) continue;
                fill(passes->line(), true);
                passes->add(top + y, 0, 1);
            }
        passes->finish(sink);
        return Decode::Done;
    }
    sink->start(screen);
    for (int y = 0; y < screenHeight; ++y) {
        const bool framed = y >= top && y < top + shownRows;
        if (framed && DGifGetLine(gif, indices.data(), width) != GIF_OK) return Decode::Failed;
        fill(sink->line(y), framed);
        sink->done(y, y + 1);
    }
    sink->finish();
    return Decode::Done;
}

}  // namespace zelto::rootpixels::detail
