#include "platform/desktop/rowdecoders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <QRgb>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace zelto::rootpixels::detail {

namespace {

// A file read through a buffer at any offset: a BMP's rows and runs.
class ChunkReader {
public:
    static constexpr std::int64_t kChunk = std::int64_t{64} * 1024;
    explicit ChunkReader(int fd) : fd_(fd), buffer_(std::size_t(kChunk)) {}
    // Goes to `at`, the bytes up to `until` wanted next. When they fit in a
    // chunk, the chunk read ends at `until`: the runs of a bottom-up picture
    // are visited from the file's end backwards.
    void seek(std::int64_t at, std::int64_t until) {
        pos_ = at;
        if (at >= start_ && at < start_ + length_) return;
        load(until - at <= kChunk ? std::max<std::int64_t>(0, until - kChunk) : at);
    }
    // The next byte; -1 at the end of the file, as at a failed read.
    int next() {
        if (pos_ < start_ || pos_ >= start_ + length_) {
            load(pos_);
            if (length_ == 0) return -1;
        }
        return buffer_[std::size_t(pos_++ - start_)];
    }
    // Passes over `count` bytes, read or not.
    void skip(std::int64_t count) { pos_ += count; }
    [[nodiscard]] std::int64_t pos() const { return pos_; }

private:
    void load(std::int64_t from) {
        start_ = from;
        const ssize_t got = ::pread(fd_, buffer_.data(), buffer_.size(), off_t(from));
        length_ = got > 0 ? got : 0;
    }

    int fd_;
    std::vector<unsigned char> buffer_;
    std::int64_t start_ = 0, length_ = 0, pos_ = 0;
};

// One colour of a 16- or 32-bit BMP pixel as Qt's reader takes out one of
// up to 8 bits: the field under the mask times 256 over the field's range
// (5 bits give 0..248). A wider field keeps its top 8 bits, where Qt's reader
// makes it 0: ten bits a channel would show black.
struct BmpChannel {
    std::uint32_t mask = 0;
    int shift = 0;
    int down = 0;
    std::uint32_t scale = 1;

    explicit BmpChannel(std::uint32_t m = 0) : mask(m), shift(m ? std::countr_zero(m) : 0) {
        const std::uint32_t range = m >> shift;
        if (std::bit_width(range) > 8)
            down = int(std::bit_width(range)) - 8;
        else
            scale = 256 / (range + 1);
    }
    // Qt's reader refuses a mask of all 32 bits.
    [[nodiscard]] bool valid() const { return mask != 0xffffffffu; }
    [[nodiscard]] std::uint32_t operator()(std::uint32_t pixel) const {
        return ((pixel & mask) >> shift >> down) * scale;
    }
};

enum BmpCompression : std::uint32_t { kBmpRgb = 0, kBmpRle8 = 1, kBmpRle4 = 2, kBmpBitFields = 3 };

// Where the runs of one row of an RLE picture start.
struct RleRowStart {
    std::int64_t offset = -1;  // -1: no run reaches the row
    std::int64_t end = 0;      // where the next row's runs start
    int x = 0;
};

// Follows RLE runs from row y's place x until they leave the row, writing the
// indices they give into `row` (when there is one, `width` wide; runs past
// its end are cut there). Answers the row they go on to, `height` when the
// picture ends; x is then that row's place.
int rleRow(ChunkReader& in, bool four, int width, int height, int y, int& x, unsigned char* row) {
    for (;;) {
        const int count = in.next();
        const int second = in.next();
        if (count < 0 || second < 0) return height;
        if (count > 0) {
            // `count` pixels of one index, or of two taking turns.
            const int end = std::min(x + count, width);
            if (row && !four) {
                std::memset(row + x, second, std::size_t(end - x));
            } else if (row) {
                for (int i = 0; x + i < end; ++i)
                    row[x + i] = static_cast<unsigned char>(i & 1 ? second & 15 : second >> 4);
            }
            x = end;
            continue;
        }
        if (second == 0) {
            x = 0;
            return y + 1;
        }
        if (second == 1) return height;
        if (second == 2) {
            const int right = std::max(in.next(), 0), up = std::max(in.next(), 0);
            x = std::min(x + right, width - 1);
            const int to = std::min(y + up, height - 1);
            if (to != y) return to;
            continue;
        }
        // Literal pixels, padded to a 16-bit boundary.
        const int bytes = four ? (second + 1) / 2 : second;
        if (!row) {
            in.skip(bytes + (bytes & 1));
            x = std::min(x + second, width);
            continue;
        }
        for (int i = 0; i < bytes; ++i) {
            const int b = in.next();
            if (b < 0) return height;
            if (!four) {
                if (x < width) row[x++] = static_cast<unsigned char>(b);
                continue;
            }
            if (x < width) row[x++] = static_cast<unsigned char>(b >> 4);
            if (2 * i + 1 < second && x < width) row[x++] = static_cast<unsigned char>(b & 15);
        }
        if (bytes & 1) in.next();
    }
}

}  // namespace

// A BMP as Qt's reader reads it, row by row: 1, 4 and 8 bits a pixel through
// the colour table (an index past it black), RLE8 and RLE4, 16 bits as 5-5-5
// or through bit fields, 24 bits, 32 bits (alpha only where bit fields or a
// v4 header's 0xff000000 name it); rows bottom-up unless the height is
// negative; the pixels from bfOffBits unless it points before the end of the
// header, masks and colour table. Qt's are: the OS/2 headers, a 1-bit
// picture of one colour, an uncompressed file shorter than its rows (Qt's
// reader draws those partly, with whatever its memory held), and what Qt's
// reader refuses, so that it says why. Pixels that RLE runs skip take index 0
// (Qt leaves them as its fresh memory has them, zero in practice); runs past a
// row's end are cut there (Qt's spill onto the row below).
Decode decodeBmp(const QString& file, RowSink* sink) {
    const QByteArray name = QFile::encodeName(file);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Decode::NotHere;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    unsigned char h[14 + 124 + 12] = {};
    struct stat info {};
    const ssize_t got = ::pread(fd, h, sizeof h, 0);
    if (got < 54 || h[0] != 'B' || h[1] != 'M' || ::fstat(fd, &info) != 0) return Decode::NotHere;
    const std::int64_t fileSize = info.st_size;
    const auto u16 = [&](int at) { return std::uint32_t(h[at] | h[at + 1] << 8); };
    const auto u32 = [&](int at) { return u16(at) | u16(at + 2) << 16; };
    const std::int32_t offset = std::int32_t(u32(10));
    const std::uint32_t headerSize = u32(14);
    const std::int64_t width = std::int32_t(u32(18)), height = std::int32_t(u32(22));
    const int bits = int(u16(28));
    const std::uint32_t compression = u32(30);
    const bool palette = bits == 1 || bits == 4 || bits == 8;
    const bool rle = (bits == 8 && compression == kBmpRle8) || (bits == 4 && compression == kBmpRle4);
    const bool fields = (bits == 16 || bits == 32) && compression == kBmpBitFields;
    if ((headerSize != 40 && headerSize != 108 && headerSize != 124) || got < 14 + std::int64_t(headerSize) ||
        u16(26) != 1 || !(palette || bits == 16 || bits == 24 || bits == 32) ||
        !(compression == kBmpRgb || rle || fields) || width <= 0 || height == 0 || height == INT32_MIN ||
        width * std::abs(height) > std::int64_t(16384) * 16384)
        return Decode::NotHere;
    const std::int64_t rows = std::abs(height);
    const qint64 limit = qint64(QImageReader::allocationLimit()) << 20;
    if (limit > 0 && width * rows * 4 > limit) return Decode::NotHere;

    // Masks: a v4 or v5 header's own, or the three after a v3 header with bit fields.
    std::int64_t pos = 14 + headerSize;
    std::uint32_t masks[4] = {};
    if (headerSize >= 108) {
        for (int i = 0; i < 4; ++i) masks[i] = u32(54 + 4 * i);
    } else if (fields) {
        if (got < 66) return Decode::NotHere;
        for (int i = 0; i < 3; ++i) masks[i] = u32(54 + 4 * i);
        pos += 12;
    }
    const bool alpha = masks[3] && (fields || (compression == kBmpRgb && bits == 32 && masks[3] == 0xff000000u));
    if (!fields) {
        if (bits == 16)
            masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f;
        else
            masks[0] = 0xff0000, masks[1] = 0x00ff00, masks[2] = 0x0000ff;
    }
    const BmpChannel red(masks[0]), green(masks[1]), blue(masks[2]), opacity(masks[3]);
    if (fields && !(red.valid() && green.valid() && blue.valid() && opacity.valid())) return Decode::NotHere;
    const auto colour = [&](std::uint32_t p) {
        const QRgb c = qRgba(int(red(p)), int(green(p)), int(blue(p)), alpha ? int(opacity(p)) : 0xff);
        return alpha ? qPremultiply(c) : c;
    };

    // Indices past the table are black, as Qt's conversion of the picture makes them.
    std::array<std::uint32_t, 256> table;
    table.fill(0xff000000u);
    if (palette) {
        const std::uint32_t colours = u32(46) ? u32(46) : 1u << bits;
        if (colours > 256 || (bits == 1 && colours < 2)) return Decode::NotHere;
        unsigned char entries[256 * 4];
        const std::size_t bytes = std::size_t(colours) * 4;
        // Qt's reader gives up on a file that ends with its table.
        if (::pread(fd, entries, bytes, off_t(pos)) != ssize_t(bytes) || pos + std::int64_t(bytes) >= fileSize)
            return Decode::NotHere;
        for (std::size_t i = 0; i < colours; ++i)
            table[i] = 0xff000000u | std::uint32_t(entries[4 * i + 2]) << 16 | std::uint32_t(entries[4 * i + 1]) << 8 |
                       entries[4 * i];
        pos += std::int64_t(bytes);
    }
    const std::int64_t start = offset > pos ? offset : pos;
    const int w = int(width);

    if (rle) {
        // First the place where each row's runs start, then the rows top to bottom from there.
        if (rows > (16 << 20) / std::int64_t(sizeof(RleRowStart)) || start >= fileSize) return Decode::NotHere;
        const bool four = bits == 4;
        std::vector<RleRowStart> starts(static_cast<std::size_t>(rows));
        ChunkReader in(fd);
        in.seek(start, start + ChunkReader::kChunk);
        for (int y = 0, x = 0; y < int(rows);) {
            RleRowStart& row = starts[std::size_t(y)];
            row.offset = in.pos(), row.x = x;
            y = rleRow(in, four, w, int(rows), y, x, nullptr);
            row.end = in.pos();
        }
        sink->start(QSize(w, int(rows)));
        std::vector<unsigned char> indices(static_cast<std::size_t>(width));
        for (int r = 0; r < int(rows); ++r) {
            const int y = height < 0 ? r : int(rows) - 1 - r;
            std::fill(indices.begin(), indices.end(), 0);
            if (const RleRowStart& at = starts[std::size_t(y)]; at.offset >= 0) {
                in.seek(at.offset, at.end);
                int x = at.x;
                (void)rleRow(in, four, w, int(rows), y, x, indices.data());
            }
            std::uint32_t* line = sink->line(r);
            for (int x = 0; x < w; ++x) line[x] = table[indices[std::size_t(x)]];
            sink->done(r, r + 1);
        }
        sink->finish();
        return Decode::Done;
    }

    const std::int64_t rowBytes = (width * bits + 31) / 32 * 4;
    if (start + rowBytes * rows > fileSize) return Decode::NotHere;
    // 16-bit pixels through a table of all 65536.
    std::vector<std::uint32_t> shorts;
    if (bits == 16) {
        shorts.resize(65536);
        for (std::uint32_t p = 0; p < 65536; ++p) shorts[p] = colour(p);
    }
    const bool plain = bits == 24 || (bits == 32 && !fields && !alpha);
    sink->start(QSize(w, int(rows)));
    std::vector<unsigned char> buffer(static_cast<std::size_t>(rowBytes));
    for (std::int64_t y = 0; y < rows; ++y) {
        const std::int64_t at = start + (height > 0 ? rows - 1 - y : y) * rowBytes;
        if (::pread(fd, buffer.data(), std::size_t(rowBytes), off_t(at)) != ssize_t(rowBytes)) return Decode::Failed;
        std::uint32_t* line = sink->line(int(y));
        const unsigned char* b = buffer.data();
        if (plain) {
            const int step = bits / 8;
            for (int x = 0; x < w; ++x, b += step)
                line[x] = 0xff000000u | std::uint32_t(b[2]) << 16 | std::uint32_t(b[1]) << 8 | b[0];
        } else if (bits == 32) {
            for (int x = 0; x < w; ++x, b += 4)
                line[x] = colour(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                 std::uint32_t(b[3]) << 24);
        } else if (bits == 16) {
            for (int x = 0; x < w; ++x, b += 2) line[x] = shorts[std::size_t(b[0] | b[1] << 8)];
        } else if (bits == 8) {
            for (int x = 0; x < w; ++x) line[x] = table[b[x]];
        } else if (bits == 4) {
            for (int x = 0; x < w; ++x) line[x] = table[x & 1 ? b[x / 2] & 15 : b[x / 2] >> 4];
        } else {
            for (int x = 0; x < w; ++x) line[x] = table[(b[x / 8] >> (7 - x % 8)) & 1];
        }
        sink->done(int(y), int(y) + 1);
    }
    sink->finish();
    return Decode::Done;
}

}  // namespace zelto::rootpixels::detail
