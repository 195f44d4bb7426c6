#include "platform/desktop/rootpixels.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <QRect>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "platform/desktop/largebuffer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace zelto::rootpixels {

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

// The size a picture of `full` size needs to be to cover every monitor, no larger than `full`.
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

// The taps of one axis for the SSE2 kernels: each target pixel reads `pairs`
// pairs of neighbouring source pixels from `first` on, their weights packed
// two to a word (the even tap's in the low half), 0 past the pixel's own taps.
// Where the pairs would run off the row's end, `first` moves left and the
// weights move with it. Empty when the row is narrower than the pairs.
struct PairedTaps {
    int pairs = 0;
    std::vector<int> first;
    std::vector<std::int32_t> weights;  // `pairs` words a target pixel
};

// Two weights as pmaddwd takes them. A weight may be negative: rounding many
// small taps can overshoot, and the biggest one takes the correction.
std::int32_t pairOf(std::int32_t even, std::int32_t odd) {
    return std::int32_t((std::uint32_t(even) & 0xffffu) | (std::uint32_t(odd) & 0xffffu) << 16);
}

bool fitsPairs(std::span<const std::int32_t> weights) {
    return std::all_of(weights.begin(), weights.end(), [](std::int32_t w) { return w >= -32768 && w <= 32767; });
}

PairedTaps pairedTaps(const Taps& t, int rowWidth) {
    PairedTaps p;
    int most = 1;
    for (int c : t.count) most = std::max(most, c);
    p.pairs = (most + 1) / 2;
    if (2 * p.pairs > rowWidth || !fitsPairs(t.weights)) return {};
    std::vector<std::int32_t> spread(std::size_t(2 * p.pairs));
    for (std::size_t i = 0; i < t.first.size(); ++i) {
        const int first = std::min(t.first[i], rowWidth - 2 * p.pairs);
        std::fill(spread.begin(), spread.end(), 0);
        const std::size_t shift = std::size_t(t.first[i] - first), from = std::size_t(t.offset[i]);
        for (std::size_t k = 0; k < std::size_t(t.count[i]); ++k) spread[shift + k] = t.weights[from + k];
        p.first.push_back(first);
        for (std::size_t k = 0; k < std::size_t(p.pairs); ++k)
            p.weights.push_back(pairOf(spread[2 * k], spread[2 * k + 1]));
    }
    return p;
}

// One row across: target pixel x from the source pixels its taps name.
void narrowRow(const std::uint32_t* src, const Taps& across, int width, std::uint32_t* dst) {
    for (int x = 0; x < width; ++x) {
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

// One target row down: the weighted sum of `count` narrowed rows.
void blendRows(const std::uint32_t* const* rows, const std::int32_t* w, int count, int from, int width,
               std::uint32_t* dst) {
    for (int x = from; x < width; ++x) {
        std::int32_t r = 0, g = 0, b = 0;
        for (int k = 0; k < count; ++k) {
            const std::uint32_t p = rows[k][x];
            r += w[k] * std::int32_t((p >> 16) & 0xff);
            g += w[k] * std::int32_t((p >> 8) & 0xff);
            b += w[k] * std::int32_t(p & 0xff);
        }
        dst[x] = pack(r, g, b);
    }
}

#if defined(__SSE2__)
// The same sums four channels at a time: pmaddwd multiplies 16-bit channel
// values (0..255) by 16-bit weights and adds each pair into 32 bits, exactly;
// the rounding and clamping are pack()'s. Used only where every weight fits
// in 16 bits, as it does unless one pixel averages tens of thousands. The alpha lane is
// summed too and then set to 0xff, as pack() sets it.
inline __m128i level4(__m128i sum) { return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(Taps::kOne / 2)), 14); }

inline __m128i packLevels(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_or_si128(_mm_packus_epi16(_mm_packs_epi32(level4(a), level4(b)), _mm_packs_epi32(level4(c), level4(d))),
                        _mm_set1_epi32(int(0xff000000u)));
}

void narrowRowSse2(const std::uint32_t* src, const PairedTaps& t, int width, std::uint32_t* dst) {
    const __m128i zero = _mm_setzero_si128();
    const int pairs = t.pairs;
    const auto sum = [&](int x) {
        const std::uint32_t* p = src + t.first[std::size_t(x)];
        const std::int32_t* w = t.weights.data() + std::ptrdiff_t(x) * pairs;
        __m128i s = zero;
        for (int k = 0; k < pairs; ++k, p += 2) {
            __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
            two = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));  // b0 b1 g0 g1 r0 r1 a0 a1
            s = _mm_add_epi32(s, _mm_madd_epi16(two, _mm_set1_epi32(w[k])));
        }
        return s;
    };
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i a = sum(x), b = sum(x + 1), c = sum(x + 2), d = sum(x + 3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), packLevels(a, b, c, d));
    }
    for (; x < width; ++x) {
        const __m128i a = sum(x);
        dst[x] = std::uint32_t(_mm_cvtsi128_si32(packLevels(a, a, a, a)));
    }
}

void blendRowsSse2(const std::uint32_t* const* rows, const std::int32_t* w, int count, int width, std::uint32_t* dst) {
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (int k = 0; k < count; k += 2) {
            const bool both = k + 1 < count;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
            const __m128i b = both ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + x)) : zero;
            const __m128i weights = _mm_set1_epi32(pairOf(w[k], both ? w[k + 1] : 0));
            const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
            const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi16(alo, blo), weights));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi16(alo, blo), weights));
            s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi16(ahi, bhi), weights));
            s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi16(ahi, bhi), weights));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), packLevels(s0, s1, s2, s3));
    }
    blendRows(rows, w, count, x, width, dst);
}
#endif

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
#if defined(__SSE2__)
        if (!across_.identity) paired_ = pairedTaps(across_, rowWidth);
#else
        (void)rowWidth;
#endif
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
        if (across_.identity) std::memcpy(narrowed, row + from_.x(), std::size_t(to_.width) * 4);
#if defined(__SSE2__)
        else if (paired_.pairs)
            narrowRowSse2(row, paired_, to_.width, narrowed);
#endif
        else
            narrowRow(row, across_, to_.width, narrowed);
        while (next_ < to_.height && last(next_) <= in) writeRow(next_++);
    }

private:
    std::uint32_t* slot(int in) { return ring_.data() + std::size_t(in % ringRows_) * std::size_t(to_.width); }
    int last(int y) const { return down_.first[std::size_t(y)] - from_.y() + down_.count[std::size_t(y)] - 1; }

    void writeRow(int y) {
        std::uint32_t* const row = to_.pixels + std::ptrdiff_t(y) * to_.stride;
        bool covered = false;
        for (const QRect& h : hidden_) covered = covered || (y >= h.top() && y <= h.bottom());
        std::uint32_t* dst = covered ? scratch_.data() : row;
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
#if defined(__SSE2__)
            if (fitsPairs({w, std::size_t(count)}))
                blendRowsSse2(list, w, count, to_.width, dst);
            else
#endif
                blendRows(list, w, count, 0, to_.width, dst);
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

    Taps across_, down_;
    PairedTaps paired_;
    QRect from_;
    Rgb32Buffer to_;
    std::vector<QRect> hidden_;  // in the target's own coordinates
    int ringRows_ = 1;
    std::vector<std::uint32_t> ring_;
    std::vector<std::uint32_t> scratch_;
    int next_ = 0;  // the first target row not yet written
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
};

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

// Whether an Exif orientation swaps the picture's width and height.
bool transposes(int orientation) { return orientation >= 5; }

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
    // After the last row.
    virtual void finish() {}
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
    static constexpr int kBatch = 8;
    PaintingSink(std::span<const Area> monitors, WallpaperStyle style, Rgb32Buffer root)
        : monitors_(monitors), style_(style), root_(root) {}
    void start(QSize size) override {
        width_ = size.width();
        painter_.emplace(size, monitors_, style_, root_);
        direct_ = painter_->copyTarget(size);
        // Two words more than a row: the SIMD kernels read whole pairs.
        if (!direct_) rows_.assign(std::size_t(kBatch) * std::size_t(width_ + 2), 0xff000000u);
    }
    std::uint32_t* line(int y) override {
        if (direct_) return direct_->pixels + std::ptrdiff_t(y) * direct_->stride;
        return rows_.data() + std::size_t(y % kBatch) * std::size_t(width_ + 2);
    }
    void done(int from, int to) override {
        for (int y = from; y < to; ++y)
            if (direct_) {
                std::uint32_t* row = line(y);
                for (int x = 0; x < width_; ++x) row[x] |= 0xff000000u;
            } else {
                painter_->push(y, line(y));
            }
    }

private:
    std::span<const Area> monitors_;
    WallpaperStyle style_;
    Rgb32Buffer root_;
    int width_ = 0;
    std::optional<RowPainter> painter_;
    std::optional<Rgb32Buffer> direct_;
    std::vector<std::uint32_t> rows_;
};

// A picture stored turned (its Exif orientation): its rows scaled as they
// come to `upright`'s size in the stored frame, then handed on upright. Holds
// that scaled picture only, never the decoded one.
class TurningSink : public RowSink {
public:
    TurningSink(int orientation, QSize upright, RowSink* next)
        : orientation_(orientation), upright_(upright), next_(next) {}
    void start(QSize size) override {
        width_ = size.width();
        stored_ = transposes(orientation_) ? upright_.transposed() : upright_;
        pixels_ = LargeBuffer<std::uint32_t>(std::size_t(stored_.width()) * std::size_t(stored_.height()));
        std::fill(pixels_.begin(), pixels_.end(), 0xff000000u);
        scaler_.emplace(width_, QRect(QPoint(0, 0), size),
                        Rgb32Buffer{pixels_.data(), stored_.width(), stored_.height(), stored_.width()},
                        std::vector<QRect>{});
        rows_.assign(std::size_t(PaintingSink::kBatch) * std::size_t(width_ + 2), 0xff000000u);
    }
    std::uint32_t* line(int y) override {
        return rows_.data() + std::size_t(y % PaintingSink::kBatch) * std::size_t(width_ + 2);
    }
    void done(int from, int to) override {
        for (int y = from; y < to; ++y) scaler_->push(y, line(y));
    }
    void finish() override {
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
        const int width = upright_.width(), height = upright_.height();
        next_->start(upright_);
        // A batch of rows at a time, so that a turned column is read a few neighbours at once.
        constexpr int kBatch = PaintingSink::kBatch;
        for (int y = 0; y < height; y += kBatch) {
            const int rows = std::min(kBatch, height - y);
            std::uint32_t* lines[kBatch];
            for (int r = 0; r < rows; ++r) lines[r] = next_->line(y + r);
            const std::uint32_t* from = pixels_.data() + base + std::ptrdiff_t(y) * down;
            for (int x = 0; x < width; ++x, from += across)
                for (int r = 0; r < rows; ++r) lines[r][x] = from[std::ptrdiff_t(r) * down];
            next_->done(y, y + rows);
        }
        next_->finish();
    }

private:
    int orientation_;
    QSize upright_, stored_;
    RowSink* next_;
    int width_ = 0;
    LargeBuffer<std::uint32_t> pixels_;
    std::optional<Scaler> scaler_;
    std::vector<std::uint32_t> rows_;
};

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

enum class Decode { Done, NotHere, Failed };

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
                  RowSink* sink, std::optional<TurningSink>* turning) {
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
    // photo) until its last scan, whatever the scale.
    jpeg_start_decompress(info);
    RowSink* const out = orientation != 1 ? &turning->emplace(orientation, upright, sink) : sink;
    out->start(QSize(int(info->output_width), int(info->output_height)));
    while (info->output_scanline < info->output_height) {
        const int y = int(info->output_scanline);
        JSAMPROW lines[PaintingSink::kBatch];
        const int wanted = std::min(PaintingSink::kBatch - y % PaintingSink::kBatch, int(info->output_height) - y);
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

// libjpeg-turbo straight into 0xffRRGGBB words at the smallest fast scale
// that still covers the monitors.
Decode decodeJpeg(const QString& file, std::span<const Area> monitors, WallpaperStyle style, RowSink* sink) {
    const QByteArray name = QFile::encodeName(file);
    std::FILE* in = std::fopen(name.constData(), "rbe");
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
    std::optional<TurningSink> turning;
    try {
        result = readScaled(&info, &error, monitors, style, sink, &turning);
    } catch (const std::bad_alloc&) {
        result = Decode::Failed;
    }
    jpeg_destroy_decompress(&info);
    std::fclose(in);
    return result;
}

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

// An interlaced picture scaled to `size` pass by pass, each pass's pixels
// added into the scaled picture with the weights the whole picture's would
// have: libpng only combines passes in a picture held whole. Sums are kept
// in 1/256ths of a level, three 16-bit words a pixel.
class PassAccumulator {
public:
    PassAccumulator(QSize full, QSize size)
        : full_(full), size_(size), across_(inverse(tapsFor(0, full.width(), size.width()), full.width())),
          down_(inverse(tapsFor(0, full.height(), size.height()), full.height())),
          sums_(std::size_t(size.width()) * std::size_t(size.height()) * 3),
          partial_(std::size_t(size.width()) * 3 + 1),  // a word more: SSE2 adds four at a time
          row_(std::size_t(full.width()) + 2), acrossFits16_(fitsPairs(across_.weight)) {}

    std::uint32_t* line() { return row_.data(); }

    // Row y of the picture is in line(), its pixels one after another, for
    // columns first, first + step, ... (every column when step is 1).
    void add(int y, int first, int step) {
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
    void finish(RowSink* next) {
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

struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;
    PngSetup setup;
    std::optional<PassAccumulator> passes;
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
        r->passes.emplace(full, covering(full, monitors, style));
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

Decode decodePng(const QString& file, std::span<const Area> monitors, WallpaperStyle style, RowSink* sink) {
    const QByteArray name = QFile::encodeName(file);
    PngFile in;
    in.file = std::fopen(name.constData(), "rbe");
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
    const QByteArray name = QFile::encodeName(file);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Decode::NotHere;
    char magic[3] = {};
    if (::pread(fd, magic, 3, 0) != 3 || std::memcmp(magic, "GIF", 3) != 0) {
        ::close(fd);
        return Decode::NotHere;
    }
    int error = 0;
    GifFileType* gif = DGifOpenFileHandle(fd, &error);  // closes fd, also when it fails
    if (!gif) return Decode::NotHere;
    struct Closer {
        GifFileType* gif;
        ~Closer() { DGifCloseFile(gif, nullptr); }
    } closer{gif};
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
        if (framed)
            for (int x = left; x < right; ++x) line[x] = table[indices[std::size_t(x - frame.Left)]];
        else
            std::fill(line + left, line + right, background);
        std::fill(line + right, line + screenWidth, background);
    };
    if (frame.Interlace) {
        PassAccumulator passes(screen, covering(screen, monitors, style));
        for (int y = 0; y < screenHeight; ++y)
            if (y < top || y >= top + shownRows) {
                fill(passes.line(), false);
                passes.add(y, 0, 1);
            }
        constexpr int kFirst[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kFirst[pass]; y < height; y += kStep[pass]) {
                if (DGifGetLine(gif, indices.data(), width) != GIF_OK) return Decode::Failed;
                if (y >= shownRows) continue;
                fill(passes.line(), true);
                passes.add(top + y, 0, 1);
            }
        passes.finish(sink);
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
    if (decodeJpeg(file, monitors, style, &collector) == Decode::Done) return collector.take();
    return readWithQt(file, monitors, style);
}

Expected<void, QString> draw(const QString& file, std::span<const Area> monitors, WallpaperStyle style,
                             Rgb32Buffer root) {
    PaintingSink sink(monitors, style, root);
    if (decodeJpeg(file, monitors, style, &sink) == Decode::Done) return {};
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
