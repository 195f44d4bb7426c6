#include "platform/desktop/rootpixels.h"

#include <QFile>
#include <QImageReader>
#include <QRect>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "platform/desktop/largebuffer.h"
#include "platform/desktop/rowdecoders.h"
#include "platform/desktop/scalekernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelto::rootpixels {

using detail::covering;
using detail::Decode;
using detail::decodeBmp;
using detail::decodeGif;
using detail::decodeJpeg;
using detail::decodePng;
using detail::fitsPairs;
using detail::Kernel;
using detail::kRowBatch;
using detail::PairedTaps;
using detail::RowSink;
using detail::Taps;
using detail::tapsFor;
using detail::transposes;
using detail::widestKernel;

namespace detail {

QSize covering(QSize full, std::span<const Area> monitors, WallpaperStyle style) {
    // A side of 0 (a header that says so) leaves nothing to scale by.
    if (full.isEmpty()) return full;
    QSize scaled;
    if (style == WallpaperStyle::Stretch) {
        // Stretching drops the proportions anyway: each axis on its own.
        for (const Area& r : monitors) scaled = scaled.expandedTo(QSize(r.width, r.height));
    } else {
        double factor = 0;
        for (const Area& r : monitors)
            factor = std::max({factor, double(r.width) / full.width(), double(r.height) / full.height()});
        // Bounded before it is an int: a picture one pixel wide and millions
        // high, filled, would scale its height past what an int holds.
        const auto side = [factor](int length) {
            return int(std::min(double(length), std::ceil(length * factor - 1e-9)));
        };
        scaled = QSize(side(full.width()), side(full.height()));
    }
    return scaled.expandedTo(QSize(1, 1)).boundedTo(full);
}

}  // namespace detail

namespace {

// The part of a picture of `image` size that fills `target` with proportions
// kept; at least one pixel, however thin the picture.
QRect fillSource(QSize image, QSize target) {
    const QSize shown = target.scaled(image, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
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

// One monitor's share of the drawing. The picture's rows come top to bottom;
// each is narrowed to the target's width as it comes, and each target row is
// written as soon as the rows it is made of are in, so that only as many
// narrowed rows are kept as one target row is made of. Columns first, then
// rows: shrinking averages the source span each target pixel covers,
// enlarging is bilinear between pixel centres. Pixels that a later monitor
// covers are left to it.
class Scaler {
public:
    Scaler(int rowWidth, QRect from, Rgb32Buffer to, std::vector<QRect> hidden)
        : across_(tapsFor(from.x(), from.width(), to.width)), down_(tapsFor(from.y(), from.height(), to.height)),
          from_(from), to_(to), hidden_(std::move(hidden)) {
        if (!across_.identity) paired_ = pairedTaps(across_, rowWidth);
        for (int c : down_.count) ringRows_ = std::max(ringRows_, c);
        ring_.resize(std::size_t(ringRows_) * std::size_t(to.width));
        if (!hidden_.empty()) scratch_.resize(std::size_t(to.width));
    }

    // Where the picture's rows go as they are when nothing needs scaling or
    // leaving to another monitor; none otherwise.
    [[nodiscard]] std::optional<Rgb32Buffer> copyTarget(QSize size) const {
        if (!across_.identity || !down_.identity || !hidden_.empty() || from_ != QRect(QPoint(0, 0), size)) return {};
        return to_;
    }

    // Row y of the picture, its whole width.
    void push(int y, const std::uint32_t* row) {
        const int in = y - from_.y();
        if (in < 0 || in >= from_.height() || next_ >= to_.height) return;
        std::uint32_t* narrowed = slot(in);
        if (across_.identity)
            std::memcpy(narrowed, row + from_.x(), std::size_t(to_.width) * 4);
        else
            narrowRow(row, across_, paired_, to_.width, narrowed, kernel_);
        while (next_ < to_.height && last(next_) <= in) writeRow(next_++);
    }

    // Writes the target's pixel (x, y) at origin + x * across + y * down
    // instead of into its rows: the picture turned as it is scaled. Nothing
    // is left to later monitors then.
    void turnInto(std::uint32_t* origin, std::ptrdiff_t across, std::ptrdiff_t down) {
        turned_ = Turned{origin, across, down};
        // Where the target's rows become the root's columns, a row written
        // as it comes would touch a cache line for each pixel; a block of
        // rows written together fills each line it touches.
        blocked_ = down == 1 || down == -1;
        scratch_.resize(std::size_t(to_.width) * std::size_t(blocked_ ? kTurnedBlock : 1));
    }

    // The target's rows [0, rowsWritten()) are drawn.
    [[nodiscard]] int rowsWritten() const { return next_; }
    [[nodiscard]] bool finished() const { return next_ >= to_.height; }
    // The first `rows` were written straight into copyTarget().
    void copied(int rows) { next_ = std::max(next_, std::min(rows, to_.height)); }

private:
    std::uint32_t* slot(int in) { return ring_.data() + std::size_t(in % ringRows_) * std::size_t(to_.width); }
    int last(int y) const { return down_.first[std::size_t(y)] - from_.y() + down_.count[std::size_t(y)] - 1; }

    void writeRow(int y) {
        bool covered = false;
        for (const QRect& h : hidden_) covered = covered || (y >= h.top() && y <= h.bottom());
        std::uint32_t* const row = turned_ ? nullptr : to_.pixels + std::ptrdiff_t(y) * to_.stride;
        std::uint32_t* dst = covered || turned_ ? scratch_.data() : row;
        if (blocked_) dst += std::size_t(y - blockTop_) * std::size_t(to_.width);
        const int first = down_.first[std::size_t(y)] - from_.y();
        const int count = down_.count[std::size_t(y)];
        if (count == 1) {
            const std::uint32_t* src = slot(first);
            for (int x = 0; x < to_.width; ++x) dst[x] = src[x] | 0xff000000u;
        } else {
            const std::uint32_t* rows[16];
            const std::uint32_t** list = rows;
            std::vector<const std::uint32_t*> many;
            if (count > int(std::size(rows))) {
                many.resize(std::size_t(count));
                list = many.data();
            }
            for (int k = 0; k < count; ++k) list[k] = slot(first + k);
            const std::int32_t* w = down_.weights.data() + down_.offset[std::size_t(y)];
            blendRows(list, w, count, to_.width, dst, kernel_);
        }
        if (blocked_) {
            if (y + 1 - blockTop_ == kTurnedBlock || y + 1 == to_.height) writeTurnedBlock(y + 1);
            return;
        }
        if (turned_) {
            std::uint32_t* to = turned_->origin + std::ptrdiff_t(y) * turned_->down;
            for (int x = 0; x < to_.width; ++x, to += turned_->across) *to = dst[x];
            return;
        }
        if (!covered) return;
        // Only the spans no later monitor shows.
        std::vector<bool> shown(std::size_t(to_.width), true);
        for (const QRect& h : hidden_)
            if (y >= h.top() && y <= h.bottom())
                for (int x = h.left(); x <= h.right(); ++x) shown[std::size_t(x)] = false;
        for (int x = 0; x < to_.width; ++x)
            if (shown[std::size_t(x)]) row[x] = dst[x];
    }

    // The block's rows [blockTop_, end), each the next run of a column.
    void writeTurnedBlock(int end) {
        const int rows = end - blockTop_;
        const std::ptrdiff_t down = turned_->down;
        const std::uint32_t* const block = scratch_.data();
        std::uint32_t* to = turned_->origin + std::ptrdiff_t(blockTop_) * down;
        for (int x = 0; x < to_.width; ++x, to += turned_->across)
            for (int r = 0; r < rows; ++r)
                to[r * down] = block[std::size_t(r) * std::size_t(to_.width) + std::size_t(x)];
        blockTop_ = end;
    }

    static constexpr int kTurnedBlock = 16;  // a 64-byte line's worth of pixels

    Taps across_, down_;
    PairedTaps paired_;
    Kernel kernel_ = widestKernel();
    QRect from_;
    Rgb32Buffer to_;
    std::vector<QRect> hidden_;  // in the target's own coordinates
    int ringRows_ = 1;
    std::vector<std::uint32_t> ring_;
    std::vector<std::uint32_t> scratch_;
    struct Turned {
        std::uint32_t* origin;
        std::ptrdiff_t across, down;
    };
    std::optional<Turned> turned_;
    bool blocked_ = false;
    int blockTop_ = 0;  // the first target row in scratch_ when blocked_
    int next_ = 0;      // the first target row not yet written
};

// Draws a picture of `size` on the whole root, its rows pushed top to bottom:
// black where no monitor is, and the picture on each monitor.
class RowPainter {
public:
    RowPainter(QSize size, std::span<const Area> monitors, WallpaperStyle style, Rgb32Buffer root) {
        const QRect whole(0, 0, root.width, root.height);
        std::vector<QRect> targets;
        if (size.isValid() && !size.isEmpty())
            for (const Area& monitor : monitors)
                if (const QRect t = QRect(monitor.x, monitor.y, monitor.width, monitor.height) & whole; !t.isEmpty())
                    targets.push_back(t);
        blackOutside(targets, root);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const QRect& target = targets[i];
            std::vector<QRect> hidden;
            for (std::size_t j = i + 1; j < targets.size(); ++j)
                if (const QRect h = targets[j] & target; !h.isEmpty())
                    hidden.push_back(h.translated(-target.topLeft()));
            const QRect from = style == WallpaperStyle::Stretch ? QRect(QPoint(0, 0), size)
                                                                : fillSource(size, target.size());
            scalers_.emplace_back(size.width(), from,
                                  Rgb32Buffer{root.pixels + target.y() * root.stride + target.x(), target.width(),
                                              target.height(), root.stride},
                                  std::move(hidden));
            tops_.push_back(target.top());
        }
    }

    void push(int y, const std::uint32_t* row) {
        for (Scaler& s : scalers_) s.push(y, row);
    }

    // The root's rows where a picture of `size` can be decoded straight
    // into: it fills the one monitor at its own size.
    [[nodiscard]] std::optional<Rgb32Buffer> copyTarget(QSize size) const {
        if (scalers_.size() != 1) return {};
        return scalers_.front().copyTarget(size);
    }
    // The first `rows` of the picture went straight into copyTarget().
    void copied(int rows) { scalers_.front().copied(rows); }

    // The root's rows [0, n) that hold their final pixels: every monitor
    // across them has drawn its part (rows no monitor shows are black from
    // the start).
    [[nodiscard]] int rowsDone(int rootHeight) const {
        int done = rootHeight;
        for (std::size_t i = 0; i < scalers_.size(); ++i)
            if (!scalers_[i].finished()) done = std::min(done, tops_[i] + scalers_[i].rowsWritten());
        return done;
    }

private:
    // Black on every pixel that no monitor shows; the rest is drawn over anyway.
    static void blackOutside(const std::vector<QRect>& targets, Rgb32Buffer root) {
        std::vector<std::pair<int, int>> spans;
        for (int y = 0; y < root.height; ++y) {
            spans.clear();
            for (const QRect& t : targets)
                if (y >= t.top() && y <= t.bottom()) spans.emplace_back(t.left(), t.right() + 1);
            std::sort(spans.begin(), spans.end());
            std::uint32_t* row = root.pixels + std::ptrdiff_t(y) * root.stride;
            int x = 0;
            for (const auto& [left, right] : spans) {
                if (left > x) std::fill(row + x, row + left, 0xff000000u);
                x = std::max(x, right);
            }
            if (x < root.width) std::fill(row + x, row + root.width, 0xff000000u);
        }
    }

    std::vector<Scaler> scalers_;
    std::vector<int> tops_;  // each scaler's first row on the root
};

// The whole picture in one buffer, malloc'd so that it outlives a longjmp.
class Collector : public RowSink {
public:
    ~Collector() override { std::free(pixels_); }
    void start(QSize size) override {
        size_ = size;
        pixels_ = static_cast<std::uint32_t*>(std::malloc(std::size_t(size.width()) * std::size_t(size.height()) * 4));
        if (!pixels_) throw std::bad_alloc();
    }
    std::uint32_t* line(int y) override { return pixels_ + std::ptrdiff_t(y) * size_.width(); }
    void done(int, int) override {}
    // The picture as QImage::Format_RGB32; the buffer goes with it.
    QImage take() {
        QImage image(reinterpret_cast<uchar*>(pixels_), size_.width(), size_.height(), qsizetype(size_.width()) * 4,
                     QImage::Format_RGB32, std::free, pixels_);
        pixels_ = nullptr;
        return image;
    }

private:
    QSize size_;
    std::uint32_t* pixels_ = nullptr;
};

// Each row drawn on the root as it comes; only a few rows are ever held. A
// picture that fills its one monitor at its own size is decoded straight
// into the root, its rows then made opaque where they are.
class PaintingSink : public RowSink {
public:
    PaintingSink(std::span<const Area> monitors, WallpaperStyle style, Rgb32Buffer root, const RowsDrawn& drawn)
        : monitors_(monitors), style_(style), root_(root), drawn_(drawn) {}
    void start(QSize size) override {
        width_ = size.width();
        told_ = 0;
        painter_.emplace(size, monitors_, style_, root_);
        direct_ = painter_->copyTarget(size);
        // Two words more than a row: the SIMD kernels read whole pairs.
        if (!direct_) rows_.assign(std::size_t(kRowBatch) * std::size_t(width_ + 2), 0xff000000u);
    }
    std::uint32_t* line(int y) override {
        if (direct_) return direct_->pixels + std::ptrdiff_t(y) * direct_->stride;
        return rows_.data() + std::size_t(y % kRowBatch) * std::size_t(width_ + 2);
    }
    [[nodiscard]] std::optional<Rgb32Buffer> wholeTarget() const override { return direct_; }
    void done(int from, int to) override {
        for (int y = from; y < to; ++y)
            if (direct_) {
                std::uint32_t* row = line(y);
                for (int x = 0; x < width_; ++x) row[x] |= 0xff000000u;
            } else {
                painter_->push(y, line(y));
            }
        if (direct_) painter_->copied(to);
        tell(painter_->rowsDone(root_.height));
    }
    void wholeDone(int, int to) override {
        painter_->copied(to);
        tell(painter_->rowsDone(root_.height));
    }
    // The whole root is drawn: whatever rows were not yet told are.
    void finish() override { tell(root_.height); }

private:
    void tell(int done) {
        if (done <= told_) return;
        if (drawn_) drawn_(told_, done);
        told_ = done;
    }

    std::span<const Area> monitors_;
    WallpaperStyle style_;
    Rgb32Buffer root_;
    const RowsDrawn& drawn_;
    int told_ = 0;
    int width_ = 0;
    std::optional<RowPainter> painter_;
    std::optional<Rgb32Buffer> direct_;
    std::vector<std::uint32_t> rows_;
};

// A picture stored turned (its Exif orientation): its rows scaled as they
// come to `upright`'s size in the stored frame, and handed on upright. Where
// the next sink takes the whole upright picture at once (it fills its monitor
// on the root at that size), the scaled rows are turned straight into it;
// otherwise the scaled picture is held, never the decoded one, and handed on
// row by row at the end.
class TurningSink : public RowSink {
public:
    TurningSink(int orientation, QSize upright, RowSink* next)
        : orientation_(orientation), upright_(upright), next_(next) {}
    void start(QSize size) override {
        width_ = size.width();
        stored_ = transposes(orientation_) ? upright_.transposed() : upright_;
        next_->start(upright_);
        direct_ = next_->wholeTarget();
        if (direct_) {
            scaler_.emplace(width_, QRect(QPoint(0, 0), size),
                            Rgb32Buffer{nullptr, stored_.width(), stored_.height(), 0}, std::vector<QRect>{});
            turnStraightIn(*direct_);
        } else {
            pixels_ =
                LargeBuffer<std::uint32_t>(std::size_t(stored_.width()) * std::size_t(stored_.height()), Pages::Small);
            std::fill(pixels_.begin(), pixels_.end(), 0xff000000u);
            scaler_.emplace(width_, QRect(QPoint(0, 0), size),
                            Rgb32Buffer{pixels_.data(), stored_.width(), stored_.height(), stored_.width()},
                            std::vector<QRect>{});
        }
        rows_.assign(std::size_t(kRowBatch) * std::size_t(width_ + 2), 0xff000000u);
    }
    std::uint32_t* line(int y) override { return rows_.data() + std::size_t(y % kRowBatch) * std::size_t(width_ + 2); }
    void done(int from, int to) override {
        for (int y = from; y < to; ++y) scaler_->push(y, line(y));
    }
    void finish() override {
        if (direct_)
            next_->wholeDone(0, upright_.height());
        else
            turnHeld(upright_.width(), upright_.height());
        next_->finish();
    }

private:
    // Each scaled pixel (x, y) of the stored frame goes to its upright place in `to`.
    void turnStraightIn(Rgb32Buffer to) {
        const std::ptrdiff_t w = stored_.width(), h = stored_.height(), s = to.stride;
        std::uint32_t* const p = to.pixels;
        switch (orientation_) {
            case 2: scaler_->turnInto(p + (w - 1), -1, s); break;                 // (w-1-x, y)
            case 3: scaler_->turnInto(p + (h - 1) * s + (w - 1), -1, -s); break;  // (w-1-x, h-1-y)
            case 4: scaler_->turnInto(p + (h - 1) * s, 1, -s); break;             // (x, h-1-y)
            case 5: scaler_->turnInto(p, s, 1); break;                            // (y, x)
            case 6: scaler_->turnInto(p + (h - 1), s, -1); break;                 // (h-1-y, x)
            case 7: scaler_->turnInto(p + (w - 1) * s + (h - 1), -s, -1); break;  // (h-1-y, w-1-x)
            case 8: scaler_->turnInto(p + (w - 1) * s, -s, 1); break;             // (y, w-1-x)
            default: scaler_->turnInto(p, 1, s); break;
        }
    }

    // The held picture handed on upright, a batch of rows at a time, so that
    // a turned column is read a few neighbours at once.
    void turnHeld(int width, int height) {
        // Upright pixel (x, y) is stored at base + x * across + y * down.
        const std::ptrdiff_t w = stored_.width(), h = stored_.height();
        std::ptrdiff_t base = 0, across = 1, down = w;
        switch (orientation_) {
            case 2: base = w - 1, across = -1, down = w; break;
            case 3: base = w - 1 + (h - 1) * w, across = -1, down = -w; break;
            case 4: base = (h - 1) * w, across = 1, down = -w; break;
            case 5: base = 0, across = w, down = 1; break;
            case 6: base = (h - 1) * w, across = -w, down = 1; break;
            case 7: base = w - 1 + (h - 1) * w, across = -w, down = -1; break;
            case 8: base = w - 1, across = w, down = -1; break;
            default: break;
        }
        constexpr int kBatch = kRowBatch;
        for (int y = 0; y < height; y += kBatch) {
            const int rows = std::min(kBatch, height - y);
            std::uint32_t* lines[kBatch];
            for (int r = 0; r < rows; ++r) lines[r] = next_->line(y + r);
            const std::uint32_t* from = pixels_.data() + base + std::ptrdiff_t(y) * down;
            for (int x = 0; x < width; ++x, from += across)
                for (int r = 0; r < rows; ++r) lines[r][x] = from[std::ptrdiff_t(r) * down];
            next_->done(y, y + rows);
        }
    }

    int orientation_;
    QSize upright_, stored_;
    RowSink* next_;
    int width_ = 0;
    std::optional<Rgb32Buffer> direct_;
    LargeBuffer<std::uint32_t> pixels_;
    std::optional<Scaler> scaler_;
    std::vector<std::uint32_t> rows_;
};

// An interlaced picture scaled to `size` pass by pass, each pass's pixels
// added into the scaled picture with the weights the whole picture's would
// have: libpng only combines passes in a picture held whole. Sums are kept
// in 1/256ths of a level, three 16-bit words a pixel.
class PassAccumulator : public detail::PassSums {
public:
    PassAccumulator(QSize full, QSize size)
        : full_(full), size_(size), across_(inverse(tapsFor(0, full.width(), size.width()), full.width())),
          down_(inverse(tapsFor(0, full.height(), size.height()), full.height())),
          sums_(std::size_t(size.width()) * std::size_t(size.height()) * 3, Pages::Small),
          partial_(std::size_t(size.width()) * 3 + 1),  // a word more: SSE2 adds four at a time
          row_(std::size_t(full.width()) + 2), acrossFits16_(fitsPairs(across_.weight)) {}

    std::uint32_t* line() override { return row_.data(); }

    // Row y of the picture is in line(), its pixels one after another, for
    // columns first, first + step, ... (every column when step is 1).
    void add(int y, int first, int step) override {
        // Horizontal sums fit 32 bits: weights in 1/2^14ths that add up to one, levels to 255.
#if defined(__SSE2__)
        if (acrossFits16_) {
            gatherAcross(columnsOf(first, step));
        } else
#endif
        {
            std::fill(partial_.begin(), partial_.end(), 0);
            const std::uint32_t* p = row_.data();
            for (int x = first; x < full_.width(); x += step, ++p)
                addAcross(*p, across_.offset[std::size_t(x)], across_.offset[std::size_t(x) + 1]);
        }
        for (std::uint32_t k = down_.offset[std::size_t(y)]; k < down_.offset[std::size_t(y) + 1]; ++k)
            addDown(sums_.data() + std::size_t(down_.target[k]) * std::size_t(size_.width()) * 3, down_.weight[k]);
    }

    // The scaled picture, top to bottom.
    void finish(RowSink* next) override {
        next->start(size_);
        const auto level = [](std::uint16_t v) { return std::min<std::uint32_t>((v + 128u) >> 8, 255u); };
        for (int y = 0; y < size_.height(); ++y) {
            std::uint32_t* line = next->line(y);
            const std::uint16_t* sums = sums_.data() + std::size_t(y) * std::size_t(size_.width()) * 3;
            for (int x = 0; x < size_.width(); ++x, sums += 3)
                line[x] = 0xff000000u | level(sums[0]) << 16 | level(sums[1]) << 8 | level(sums[2]);
            next->done(y, y + 1);
        }
        next->finish();
    }

private:
    // For rows holding columns first, first + step, ...: each target pixel's
    // entries [offset[t], offset[t + 1]) name a pixel of the row and its
    // weight, the weight as pmaddwd takes it (w, 0).
    struct Columns {
        int first = 0, step = 0;
        std::vector<std::uint32_t> offset, pixel;
        std::vector<std::int32_t> weight;
    };

    const Columns& columnsOf(int first, int step) {
        for (const Columns& c : columns_)
            if (c.first == first && c.step == step) return c;
        Columns c;
        c.first = first, c.step = step;
        const std::size_t targets = std::size_t(size_.width());
        c.offset.assign(targets + 1, 0);
        for (int x = first; x < full_.width(); x += step)
            for (std::uint32_t k = across_.offset[std::size_t(x)]; k < across_.offset[std::size_t(x) + 1]; ++k)
                ++c.offset[std::size_t(across_.target[k]) + 1];
        for (std::size_t t = 0; t < targets; ++t) c.offset[t + 1] += c.offset[t];
        c.pixel.resize(c.offset.back());
        c.weight.resize(c.offset.back());
        std::vector<std::uint32_t> next(c.offset.begin(), c.offset.end() - 1);
        std::uint32_t j = 0;
        for (int x = first; x < full_.width(); x += step, ++j)
            for (std::uint32_t k = across_.offset[std::size_t(x)]; k < across_.offset[std::size_t(x) + 1]; ++k) {
                const std::uint32_t at = next[std::size_t(across_.target[k])]++;
                c.pixel[at] = j;
                c.weight[at] = across_.weight[k] & 0xffff;
            }
        columns_.push_back(std::move(c));
        return columns_.back();
    }

#if defined(__SSE2__)
    // Each target pixel's horizontal sum gathered from the row at once:
    // red, green, blue and a 0 as 16-bit pairs (v, 0), so that pmaddwd makes
    // w * v of each. The fourth word written is the next pixel's red, written
    // over in its turn (the last one is a word of its own).
    void gatherAcross(const Columns& c) {
        const __m128i zero = _mm_setzero_si128();
        const std::uint32_t* row = row_.data();
        const std::size_t targets = std::size_t(size_.width());
        for (std::size_t t = 0; t < targets; ++t) {
            __m128i sum = zero;
            for (std::uint32_t k = c.offset[t]; k < c.offset[t + 1]; ++k) {
                __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(row[c.pixel[k]] & 0xffffffu)), zero);
                v = _mm_unpacklo_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)), zero);
                sum = _mm_add_epi32(sum, _mm_madd_epi16(v, _mm_set1_epi32(c.weight[k])));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(partial_.data() + 3 * t), sum);
        }
    }
#endif

    // One pixel into the horizontal sums of its targets [begin, end).
    void addAcross(std::uint32_t p, std::uint32_t begin, std::uint32_t end) {
        const auto r = std::int32_t((p >> 16) & 0xff), g = std::int32_t((p >> 8) & 0xff), b = std::int32_t(p & 0xff);
        for (std::uint32_t k = begin; k < end; ++k) {
            std::int32_t* t = partial_.data() + 3 * std::size_t(across_.target[k]);
            const std::int32_t w = across_.weight[k];
            t[0] += w * r, t[1] += w * g, t[2] += w * b;
        }
    }

    // The horizontal sums (levels in 1/2^14ths) times the row's weight
    // w (in 1/2^14ths) into a target row's sums (1/2^8ths), clamped to 16 bits.
    void addDown(std::uint16_t* sums, std::int32_t w) {
        const std::size_t count = std::size_t(size_.width()) * 3;
        std::size_t i = 0;
#if defined(__SSE2__)
        // Eight at a time in 16 bits: a sum in 1/2^7ths (to 2^15) times w, exact in 32.
        if (w >= -32768 && w <= 32767) {
            const __m128i weight = _mm_set1_epi16(std::int16_t(w)), zero = _mm_setzero_si128();
            const __m128i half = _mm_set1_epi32(1 << 12), bias = _mm_set1_epi32(32768);
            const __m128i flip = _mm_set1_epi16(std::int16_t(0x8000));
            for (; i + 8 <= count; i += 8) {
                const __m128i a = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&partial_[i])), 7);
                const __m128i b =
                    _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&partial_[i + 4])), 7);
                const __m128i v = _mm_packs_epi32(a, b);
                const __m128i lo = _mm_mullo_epi16(v, weight), hi = _mm_mulhi_epi16(v, weight);
                const __m128i c0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), half), 13);
                const __m128i c1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), half), 13);
                auto* to = reinterpret_cast<__m128i*>(sums + i);
                const __m128i old = _mm_loadu_si128(to);
                // 0..65535 through signed saturation: shifted down by 32768 and back.
                const __m128i s0 = _mm_sub_epi32(_mm_add_epi32(_mm_unpacklo_epi16(old, zero), c0), bias);
                const __m128i s1 = _mm_sub_epi32(_mm_add_epi32(_mm_unpackhi_epi16(old, zero), c1), bias);
                _mm_storeu_si128(to, _mm_xor_si128(_mm_packs_epi32(s0, s1), flip));
            }
        }
#endif
        for (; i < count; ++i) {
            const std::int64_t v = sums[i] + ((std::int64_t(partial_[i]) * w + (std::int64_t(1) << 19)) >> 20);
            sums[i] = std::uint16_t(std::clamp<std::int64_t>(v, 0, 0xffff));
        }
    }

    // For each source pixel, the target pixels it goes into and its weight in each.
    struct Inverse {
        std::vector<std::uint32_t> offset;  // source pixel i's entries: [offset[i], offset[i + 1])
        std::vector<int> target;
        std::vector<std::int32_t> weight;
    };
    static Inverse inverse(const Taps& t, int length) {
        Inverse inv;
        inv.offset.assign(std::size_t(length) + 1, 0);
        for (std::size_t i = 0; i < t.first.size(); ++i)
            for (int k = 0; k < t.count[i]; ++k) ++inv.offset[std::size_t(t.first[i]) + std::size_t(k) + 1];
        for (std::size_t i = 1; i < inv.offset.size(); ++i) inv.offset[i] += inv.offset[i - 1];
        inv.target.resize(inv.offset.back());
        inv.weight.resize(inv.offset.back());
        std::vector<std::uint32_t> next(inv.offset.begin(), inv.offset.end() - 1);
        for (std::size_t i = 0; i < t.first.size(); ++i)
            for (int k = 0; k < t.count[i]; ++k) {
                const std::uint32_t at = next[std::size_t(t.first[i]) + std::size_t(k)]++;
                inv.target[at] = int(i);
                inv.weight[at] = t.weights[std::size_t(t.offset[i]) + std::size_t(k)];
            }
        return inv;
    }

    QSize full_, size_;
    Inverse across_, down_;
    LargeBuffer<std::uint16_t> sums_;
    std::vector<std::int32_t> partial_;
    std::vector<std::uint32_t> row_;
    bool acrossFits16_;             // pmaddwd takes 16-bit weights
    std::vector<Columns> columns_;  // one for each pass's columns
};

// Qt's readers, as decodeFor() has always used them for anything but its
// JPEGs. draw() comes here only for what its own decoders leave: BMPs with
// OS/2 headers or cut short, 16-bit PNGs with a tRNS colour, the other formats Qt's plugins
// read, and files a decoder gave up on. Those readers hold the whole picture
// (bounded by QImageReader's allocation limit): they have no row-by-row
// interface to scale through.
// Whether every chunk of a PNG fits in the file. Qt's reader has libpng
// allocate a text chunk's claimed length before reading it: gigabytes for a
// few hostile bytes. Anything not a PNG passes.
bool pngChunksFit(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return true;
    const qint64 size = in.size();
    QByteArray head = in.read(8);
    if (head != QByteArray("\x89PNG\r\n\x1a\n", 8)) return true;
    for (qint64 at = 8; at < size;) {
        if (!in.seek(at) || (head = in.read(8)).size() != 8) return true;  // a cut header is libpng's to refuse
        const auto* b = reinterpret_cast<const unsigned char*>(head.constData());
        const qint64 length = qint64(b[0]) << 24 | qint64(b[1]) << 16 | qint64(b[2]) << 8 | b[3];
        if (at + 12 + length > size + 4) return false;  // up to a missing IEND CRC, as the readers allow
        if (head.mid(4, 4) == "IEND") return true;
        at += 12 + length;
    }
    return true;
}

// Why a picture past Qt's allocation limit, whoever read it, is refused.
QString tooLarge(const QString& file) {
    return QStringLiteral("%1: The image is too large to be read: it would take more than the %2 MB allowed")
        .arg(file)
        .arg(QImageReader::allocationLimit());
}

Expected<QImage, QString> readWithQt(const QString& file, std::span<const Area> monitors, WallpaperStyle style) {
    QImageReader reader(file);
    if (!pngChunksFit(file))
        return unexpected(QStringLiteral("%1: %2").arg(file, QStringLiteral("Unable to read image data")));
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
    if (image.isNull()) return unexpected(QStringLiteral("%1: %2").arg(file, reader.errorString()));
    return image;
}

}  // namespace

namespace detail {

std::unique_ptr<RowSink> turnedRows(int orientation, QSize upright, RowSink* next) {
    return std::make_unique<TurningSink>(orientation, upright, next);
}

std::unique_ptr<PassSums> passSums(QSize full, QSize size) { return std::make_unique<PassAccumulator>(full, size); }

std::FILE* openPicture(const QString& file) {
    std::FILE* in = std::fopen(QFile::encodeName(file).constData(), "rbe");
    if (!in) return nullptr;
    constexpr std::size_t kBuffer = std::size_t(64) << 10;
    thread_local const std::unique_ptr<char[]> buffer(new char[kBuffer]);
    // Only one picture is open at a time on a thread: each decoder closes its file before it returns.
    std::setvbuf(in, buffer.get(), _IOFBF, kBuffer);
    return in;
}

}  // namespace detail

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
    // Premultiplied colour is the colour over black; RGB32 needs nothing done.
    const QImage source = picture.format() == QImage::Format_RGB32 ? picture
                          : picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                                      : picture.convertToFormat(QImage::Format_RGB32);
    RowPainter painter(source.isNull() ? QSize() : source.size(), monitors, style, root);
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(source.constBits());
    const std::ptrdiff_t stride = source.bytesPerLine() / 4;
    for (int y = 0; y < source.height(); ++y) painter.push(y, pixels + y * stride);
}

Expected<QImage, QString> decodeFor(const QString& file, std::span<const Area> monitors, WallpaperStyle style) {
    Collector collector;
    switch (decodeJpeg(file, monitors, style, &collector)) {
        case Decode::Done: return collector.take();
        case Decode::TooLarge: return unexpected(tooLarge(file));
        case Decode::NotHere:
        case Decode::Failed: break;
    }
    return readWithQt(file, monitors, style);
}

Expected<void, QString> draw(const QString& file, std::span<const Area> monitors, WallpaperStyle style,
                             Rgb32Buffer root, const RowsDrawn& drawn) {
    PaintingSink sink(monitors, style, root, drawn);
    switch (decodeJpeg(file, monitors, style, &sink)) {
        case Decode::Done: return {};
        case Decode::TooLarge: return unexpected(tooLarge(file));
        case Decode::NotHere:
        case Decode::Failed: break;
    }
    if (decodePng(file, monitors, style, &sink) == Decode::Done) return {};
    try {
        if (decodeBmp(file, &sink) == Decode::Done) return {};
        if (decodeGif(file, monitors, style, &sink) == Decode::Done) return {};
    } catch (const std::bad_alloc&) {
    }
    // Anything else, or a file one of them gave up on (perhaps halfway): Qt's
    // readers draw it whole, or say what is wrong with it.
    const Expected<QImage, QString> picture = readWithQt(file, monitors, style);
    if (!picture) return unexpected(picture.error());
    compose(*picture, monitors, style, root);
    if (drawn) drawn(0, root.height);
    return {};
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
