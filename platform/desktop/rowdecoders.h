#pragma once

#include <QSize>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>

#include "platform/desktop/rootpixels.h"

// What the root's decoders share with the drawing: where their rows go, the
// size they are scaled to, and the scaled pictures built for rows that do not
// come once from top to bottom. Each format's decoder is in a file of its own.
namespace zelto::rootpixels::detail {

// Done when the picture was drawn; NotHere when the file needs Qt's reader
// (another format, or a kind this decoder leaves to it); Failed when the
// library gave up on it, perhaps after some rows; TooLarge when it must be
// held whole and is past Qt's allocation limit, which Qt's reader, holding
// it as whole, would not see: refused outright.
enum class Decode { Done, NotHere, Failed, TooLarge };

// Rows a decoder asks for at once, where its library hands out several.
constexpr int kRowBatch = 8;

// Where a decoder puts the rows of a picture, top to bottom.
class RowSink {
public:
    virtual ~RowSink() = default;
    // The picture's size, before its first row.
    virtual void start(QSize size) = 0;
    // Where row y goes: 0xffRRGGBB words (premultiplied where the picture has
    // transparency), at least the picture's width of them.
    virtual std::uint32_t* line(int y) = 0;
    // Rows [from, to) are written.
    virtual void done(int from, int to) = 0;
    // After start(): where the whole picture may be written at once, out of
    // order, for wholeDone() to be told of it after; none when rows must come
    // through line() one batch at a time.
    [[nodiscard]] virtual std::optional<Rgb32Buffer> wholeTarget() const { return std::nullopt; }
    // Rows [from, to) of wholeTarget() are written, every pixel opaque.
    virtual void wholeDone(int from, int to) { done(from, to); }
    // After the last row.
    virtual void finish() {}
};

// The size a picture of `full` size needs to be to cover every monitor, no larger than `full`.
[[nodiscard]] QSize covering(QSize full, std::span<const Area> monitors, WallpaperStyle style);

// Whether an Exif orientation swaps the picture's width and height.
[[nodiscard]] inline bool transposes(int orientation) { return orientation >= 5; }

// A picture stored turned (its Exif orientation 2 to 8): its rows scaled as
// they come to `upright`'s size in the stored frame, then handed on to
// `next` upright: turned straight into its wholeTarget() where it has one,
// else held at that size (never the decoded picture) until the last row.
[[nodiscard]] std::unique_ptr<RowSink> turnedRows(int orientation, QSize upright, RowSink* next);

// An interlaced picture of `full` size scaled to `size` pass by pass, each
// pass's pixels added with the weights the whole picture's would have.
class PassSums {
public:
    virtual ~PassSums() = default;
    // Where the next row's pixels go, one after another.
    virtual std::uint32_t* line() = 0;
    // Row y's pixels in line() are columns first, first + step, ...
    virtual void add(int y, int first, int step) = 0;
    // Hands the scaled picture to `next`, row by row.
    virtual void finish(RowSink* next) = 0;
};
[[nodiscard]] std::unique_ptr<PassSums> passSums(QSize full, QSize size);

// `file` opened for reading with a buffer far larger than stdio's own, so
// that a large picture costs tens of reads, not thousands: each read is a
// system call, dear on a virtual machine. The buffer is this thread's and
// stays for its next picture; null when the file cannot be opened.
[[nodiscard]] std::FILE* openPicture(const QString& file);

Decode decodeJpeg(const QString& file, std::span<const Area> monitors, WallpaperStyle style, RowSink* sink);
Decode decodePng(const QString& file, std::span<const Area> monitors, WallpaperStyle style, RowSink* sink);
Decode decodeBmp(const QString& file, RowSink* sink);
Decode decodeGif(const QString& file, std::span<const Area> monitors, WallpaperStyle style, RowSink* sink);

}  // namespace zelto::rootpixels::detail
