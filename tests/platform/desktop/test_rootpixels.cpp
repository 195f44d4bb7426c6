// The root-window setter's pixel work: the picture drawn at the root's size,
// and the server's image formats, byte for byte.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/desktop/largebuffer.h"
#include "platform/desktop/rootpixels.h"
#include "platform/desktop/scalekernels.h"

using namespace zelto;
using namespace zelto::rootpixels;

namespace {

// Passes when the call answered; else fails with the reason it gave.
template <class T>
testing::AssertionResult answered(const Expected<T, QString>& answer) {
    if (answer) return testing::AssertionSuccess();
    return testing::AssertionFailure() << answer.error().toStdString();
}

std::string hex(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    char b[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(b, sizeof b, " %02x", bytes[i]);
        out += b;
    }
    return out;
}

// Three pixels a row, two rows: A=(12,34,56) B=(ff,80,01) C=(00,ff,7f) / D=(a5,5a,c3) white black.
// Each row carries a fourth word that is not part of the picture.
const std::uint32_t kPicture[] = {0xff123456, 0xffff8001, 0xff00ff7f, 0xdeadbeef,
                                  0xffa55ac3, 0xffffffff, 0xff000000, 0xdeadbeef};
const Rgb32View kView{kPicture, 3, 2, 4};

constexpr auto Lsb = ByteOrder::LsbFirst;
constexpr auto Msb = ByteOrder::MsbFirst;

struct ConvertCase {
    const char* name;
    ServerFormat format;
    std::vector<std::uint8_t> expected;
    bool native = false;  // the canvas's own layout on a little-endian machine
};

void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class ConvertTest : public testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertTest, WritesTheServersBytes) {
    const ConvertCase& c = GetParam();
    if (c.native && std::endian::native != std::endian::little) GTEST_SKIP();
    ASSERT_TRUE(canConvert(c.format));
    // The setter sends the canvas unconverted when this says so.
    EXPECT_EQ(isNativeRgb32(c.format), c.native);
    ASSERT_EQ(imageBytes(c.format, 3, 2), c.expected.size());
    EXPECT_EQ(bytesPerLine(c.format, 3) * 2, c.expected.size());

    // A buffer of the caller's, stale bytes in it and more room than needed.
    std::vector<std::uint8_t> out(c.expected.size() + 4, 0xee);
    ASSERT_TRUE(convert(kView, c.format, out));
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + std::ptrdiff_t(c.expected.size())), c.expected)
        << "got" << hex(out.data(), c.expected.size()) << "\nnot" << hex(c.expected.data(), c.expected.size());
    EXPECT_EQ(std::vector<std::uint8_t>(out.end() - 4, out.end()), std::vector<std::uint8_t>(4, 0xee))
        << "wrote past the image";
    EXPECT_EQ(convert(kView, c.format), c.expected);
}

// Expected bytes worked out by hand; 5-6-5 keeps the top 5, 6 and 5 bits:
// A=0x11aa B=0xfc00 C=0x07ef D=0xa2d8; 5-5-5: A=0x08ca B=0x7e00 C=0x03ef D=0x5178.
const ConvertCase kConvertCases[] = {
    {"Bpp16Depth16LsbFirstPadded",
     {16, 16, 32, Lsb, 0xf800, 0x07e0, 0x001f},
     {0xaa, 0x11, 0x00, 0xfc, 0xef, 0x07, 0x00, 0x00,  //
      0xd8, 0xa2, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00}},
    {"Bpp16Depth16MsbFirstPadded",
     {16, 16, 32, Msb, 0xf800, 0x07e0, 0x001f},
     {0x11, 0xaa, 0xfc, 0x00, 0x07, 0xef, 0x00, 0x00,  //
      0xa2, 0xd8, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00}},
    {"Bpp16Depth15MasksLsbFirstUnpadded",
     {15, 16, 16, Lsb, 0x7c00, 0x03e0, 0x001f},
     {0xca, 0x08, 0x00, 0x7e, 0xef, 0x03,  //
      0x78, 0x51, 0xff, 0x7f, 0x00, 0x00}},
    {"Bpp24LsbFirstPadded",
     {24, 24, 32, Lsb, 0xff0000, 0x00ff00, 0x0000ff},
     {0x56, 0x34, 0x12, 0x01, 0x80, 0xff, 0x7f, 0xff, 0x00, 0x00, 0x00, 0x00,  //
      0xc3, 0x5a, 0xa5, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"Bpp24MsbFirstPadded",
     {24, 24, 32, Msb, 0xff0000, 0x00ff00, 0x0000ff},
     {0x12, 0x34, 0x56, 0xff, 0x80, 0x01, 0x00, 0xff, 0x7f, 0x00, 0x00, 0x00,  //
      0xa5, 0x5a, 0xc3, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"Bpp24LsbFirstBytePadUnpadded",
     {24, 24, 8, Lsb, 0xff0000, 0x00ff00, 0x0000ff},
     {0x56, 0x34, 0x12, 0x01, 0x80, 0xff, 0x7f, 0xff, 0x00,  //
      0xc3, 0x5a, 0xa5, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00}},
    // The canvas's own words, their 0xff top byte included.
    {"Bpp32Depth24LsbFirstNative",
     {24, 32, 32, Lsb, 0xff0000, 0x00ff00, 0x0000ff},
     {0x56, 0x34, 0x12, 0xff, 0x01, 0x80, 0xff, 0xff, 0x7f, 0xff, 0x00, 0xff,  //
      0xc3, 0x5a, 0xa5, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0xff},
     true},
    {"Bpp32Depth24MsbFirst",
     {24, 32, 32, Msb, 0xff0000, 0x00ff00, 0x0000ff},
     {0x00, 0x12, 0x34, 0x56, 0x00, 0xff, 0x80, 0x01, 0x00, 0x00, 0xff, 0x7f,  //
      0x00, 0xa5, 0x5a, 0xc3, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00}},
    {"Bpp32Depth32MsbFirst",
     {32, 32, 32, Msb, 0xff0000, 0x00ff00, 0x0000ff},
     {0x00, 0x12, 0x34, 0x56, 0x00, 0xff, 0x80, 0x01, 0x00, 0x00, 0xff, 0x7f,  //
      0x00, 0xa5, 0x5a, 0xc3, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00}},
    {"Bpp32Depth32BgrMasksLsbFirst",
     {32, 32, 32, Lsb, 0x0000ff, 0x00ff00, 0xff0000},
     {0x12, 0x34, 0x56, 0x00, 0xff, 0x80, 0x01, 0x00, 0x00, 0xff, 0x7f, 0x00,  //
      0xa5, 0x5a, 0xc3, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00}},
};

INSTANTIATE_TEST_SUITE_P(Formats, ConvertTest, testing::ValuesIn(kConvertCases),
                         [](const testing::TestParamInfo<ConvertCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    ServerFormat format;
    std::size_t shortBy = 0;  // the caller's buffer is this much smaller than the image
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, WritesNothing) {
    const RefusedCase& c = GetParam();
    std::vector<std::uint8_t> out(c.shortBy ? imageBytes(c.format, 3, 2) - c.shortBy : 64, 0xee);
    EXPECT_FALSE(convert(kView, c.format, out));
    EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 0xee));
    if (!c.shortBy) {
        EXPECT_FALSE(canConvert(c.format));
        EXPECT_EQ(imageBytes(c.format, 3, 2), 0u);
        EXPECT_TRUE(convert(kView, c.format).empty());
    }
}

const RefusedCase kRefusedCases[] = {
    {"EightBitsPerPixel", {8, 8, 32, Lsb, 0xe0, 0x1c, 0x03}},
    {"NotTrueColour", {24, 32, 32, Lsb, 0, 0, 0}},
    {"PadNotWholeBytes", {24, 32, 4, Lsb, 0xff0000, 0x00ff00, 0x0000ff}},
    {"BufferOneByteShort", {24, 24, 32, Lsb, 0xff0000, 0x00ff00, 0x0000ff}, 1},
    {"NativeBufferOneByteShort", {24, 32, 32, Lsb, 0xff0000, 0x00ff00, 0x0000ff}, 1},
};

INSTANTIATE_TEST_SUITE_P(Formats, RefusedTest, testing::ValuesIn(kRefusedCases),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Pixels row by row.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<QRgb> rows;
};

struct ComposeCase {
    const char* name;
    Pixels picture;  // ARGB32 when any alpha is below 0xff
    std::vector<Area> monitors;
    WallpaperStyle style;
    Pixels root;        // what the root must show
    int tolerance = 0;  // per channel
};

QImage imageOf(const Pixels& p) {
    bool alpha = false;
    for (QRgb c : p.rows) alpha = alpha || qAlpha(c) != 0xff;
    QImage image(p.width, p.height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            image.setPixel(x, y, p.rows[std::size_t(y) * std::size_t(p.width) + std::size_t(x)]);
    return image;
}

bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

std::string rgb(const std::vector<QRgb>& pixels) {
    std::string out;
    char b[8];
    for (QRgb p : pixels) {
        std::snprintf(b, sizeof b, " %06x", p & 0xffffffu);
        out += b;
    }
    return out;
}

void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.name; }

class ComposeTest : public testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeTest, DrawsThePictureOnEachMonitor) {
    const ComposeCase& c = GetParam();
    const int width = c.root.width, height = c.root.height;
    // Rows one word longer than the root, as a caller's buffer may have them.
    const int stride = width + 1;
    std::vector<std::uint32_t> buffer(std::size_t(stride * height), 0xdeadbeef);
    compose(imageOf(c.picture), c.monitors, c.style, {buffer.data(), width, height, stride});

    std::vector<QRgb> shown;
    bool matches = true;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            shown.push_back(buffer[std::size_t(y) * std::size_t(stride) + std::size_t(x)]);
            matches = matches && near(shown.back(), c.root.rows[shown.size() - 1], c.tolerance);
        }
        EXPECT_EQ(buffer[std::size_t(y * stride + width)], 0xdeadbeefu) << "wrote past row " << y;
    }
    EXPECT_TRUE(matches) << "got" << rgb(shown) << "\nnot" << rgb(c.root.rows);
}

constexpr QRgb A = 0xff123456, B = 0xffff8001, C = 0xff00ff7f, D = 0xffa55ac3;
constexpr QRgb K = 0xff000000;  // black
constexpr QRgb R1 = 0xff100000, R2 = 0xff200000, R3 = 0xff300000, R4 = 0xff400000;
constexpr auto Stretch = WallpaperStyle::Stretch, Keep = WallpaperStyle::Keep;

// Stretched and filled by hand with a bilinear filter that samples at pixel
// centres and holds the edge pixels beyond the picture (or its cropped part).
// The painter's filter works in 8-bit fixed point and rounds down, so where
// it blends it may land up to two levels off the exact value.
const ComposeCase kComposeCases[] = {
    {"SameSizeIsCopied", {2, 2, {A, B, C, D}}, {{0, 0, 2, 2}}, Stretch, {2, 2, {A, B, C, D}}},
    {"OnePixelCoversTheScreen", {1, 1, {A}}, {{0, 0, 3, 2}}, Stretch, {3, 2, {A, A, A, A, A, A}}},
    {"StretchedAcross",
     {2, 1, {K, 0xff804020}},
     {{0, 0, 4, 1}},
     Stretch,
     {4, 1, {K, 0xff201008, 0xff603018, 0xff804020}},
     2},
    {"StretchedDown",
     {1, 2, {K, 0xff808080}},
     {{0, 0, 1, 4}},
     Stretch,
     {1, 4, {K, 0xff202020, 0xff606060, 0xff808080}},
     2},
    {"ShrunkToHalf",
     {4, 1, {K, 0xff808080, 0xff404040, 0xffc0c0c0}},
     {{0, 0, 2, 1}},
     Stretch,
     {2, 1, {0xff404040, 0xff808080}},
     2},
    // 2:1 on a square monitor: the middle half of the columns, at their size.
    {"FillCropsTheSides", {4, 2, {R1, R2, R3, R4, R1, R2, R3, R4}}, {{0, 0, 2, 2}}, Keep, {2, 2, {R2, R3, R2, R3}}},
    // The same middle half doubled: only its own two columns are blended.
    {"FillScalesTheCroppedPart",
     {4, 2, {R1, R2, R3, R4, R1, R2, R3, R4}},
     {{0, 0, 4, 4}},
     Keep,
     {4,
      4,
      {R2, 0xff240000, 0xff2c0000, R3, R2, 0xff240000, 0xff2c0000, R3,  //
       R2, 0xff240000, 0xff2c0000, R3, R2, 0xff240000, 0xff2c0000, R3}},
     2},
    // 1:4 on a square monitor: one row, the upper of the two middle ones.
    {"FillCropsTopAndBottom", {1, 4, {R1, R2, R3, R4}}, {{0, 0, 2, 2}}, Keep, {2, 2, {R2, R2, R2, R2}}},
    {"EachMonitorBlackBetween",
     {2, 2, {A, B, C, D}},
     {{0, 0, 2, 2}, {3, 0, 2, 2}},
     Stretch,
     {5, 2, {A, B, K, A, B, C, D, K, C, D}}},
    {"TransparencyShowsBlack", {2, 1, {0x80ff0000, 0x00ffffff}}, {{0, 0, 2, 1}}, Stretch, {2, 1, {0xff800000, K}}},
    // Where monitors overlap, the later one shows.
    {"LaterMonitorOverlapsEarlier",
     {2, 2, {A, B, C, D}},
     {{0, 0, 2, 2}, {1, 0, 2, 2}},
     Stretch,
     {3, 2, {A, A, B, C, C, D}}},
    // A picture too thin to crop to the monitor's shape keeps one pixel: the
    // upper of the two middle ones.
    {"FillOfAOnePixelWidePicture",
     {1, 4, {R1, R2, R3, R4}},
     {{0, 0, 4, 2}},
     Keep,
     {4, 2, {R2, R2, R2, R2, R2, R2, R2, R2}}},
};

INSTANTIATE_TEST_SUITE_P(Pictures, ComposeTest, testing::ValuesIn(kComposeCases),
                         [](const testing::TestParamInfo<ComposeCase>& info) { return std::string(info.param.name); });

// A photo-like picture: soft light over several scales, a fine grain, and
// hard antialiased edges, which are what a poor filter gets wrong.
QImage photo(QSize size) {
    QImage soft(size / 16, QImage::Format_RGB32);
    for (int y = 0; y < soft.height(); ++y)
        for (int x = 0; x < soft.width(); ++x) {
            const double u = double(x) / soft.width(), v = double(y) / soft.height();
            soft.setPixel(x, y,
                          qRgb(int(128 + 90 * std::sin(6.1 * u + 2.3 * v) + 30 * std::sin(41 * u * v)),
                               int(120 + 80 * std::cos(4.7 * v - 1.9 * u) + 25 * std::sin(57 * v)),
                               int(110 + 70 * std::sin(3.3 * (u + v)) + 35 * std::cos(37 * u))));
        }
    QImage image = soft.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 40; ++i) {
            painter.setBrush(QColor::fromHsv(i * 37 % 360, 160, 90 + i * 4 % 160));
            painter.setPen(QPen(QColor(20, 20, 20), size.width() / 800.0));
            const QPointF centre(size.width() * ((i * 0.618) - int(i * 0.618)),
                                 size.height() * ((i * 0.414) - int(i * 0.414)));
            painter.drawEllipse(centre, size.width() / (30.0 + i), size.height() / (25.0 + i));
        }
    }
    std::uint32_t seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 28) - 8;
            const auto add = [grain](int c) { return std::clamp(c + grain, 0, 255); };
            line[x] = qRgb(add(qRed(line[x])), add(qGreen(line[x])), add(qBlue(line[x])));
        }
    }
    return image;
}

struct QualityCase {
    const char* name;
    const char* file;  // its suffix picks the format
    QSize picture;
    std::vector<Area> monitors;
    WallpaperStyle style;
    QSize decoded;  // JPEGs at the smallest of 1/8, 1/4 and 1/2 that covers every monitor, else whole
};

void PrintTo(const QualityCase& c, std::ostream* os) { *os << c.name; }

class QualityTest : public testing::TestWithParam<QualityCase> {};

// Against a full decode scaled by Qt's smooth filter: the mean difference of
// each channel stays within 2 levels.
TEST_P(QualityTest, MatchesAFullQualityScaling) {
    const QualityCase& c = GetParam();
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QString::fromLatin1(c.file));
    ASSERT_TRUE(photo(c.picture).save(file, nullptr, 90));

    const Expected<QImage, QString> decodedRead = decodeFor(file, c.monitors, c.style);
    ASSERT_TRUE(answered(decodedRead));
    const QImage& decoded = *decodedRead;
    EXPECT_EQ(decoded.size(), c.decoded);

    int width = 0, height = 0;
    for (const Area& m : c.monitors) width = std::max(width, m.x + m.width), height = std::max(height, m.y + m.height);
    QImage ours(width, height, QImage::Format_RGB32);
    compose(decoded, c.monitors, c.style,
            {reinterpret_cast<std::uint32_t*>(ours.bits()), width, height, ours.bytesPerLine() / 4});

    QImageReader reader(file);
    const QImage full = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(full.size(), c.picture);
    for (const Area& m : c.monitors) {
        const QSize target(m.width, m.height);
        QRect from = full.rect();
        if (c.style == WallpaperStyle::Keep) {
            const QSize shown = target.scaled(full.size(), Qt::KeepAspectRatio);
            from = QRect(QPoint((full.width() - shown.width()) / 2, (full.height() - shown.height()) / 2), shown);
        }
        const QImage reference = full.copy(from).scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double error[3] = {};
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) {
                const QRgb a = ours.pixel(m.x + x, m.y + y), b = reference.pixel(x, y);
                error[0] += std::abs(qRed(a) - qRed(b));
                error[1] += std::abs(qGreen(a) - qGreen(b));
                error[2] += std::abs(qBlue(a) - qBlue(b));
            }
        for (double& e : error) e /= double(m.width) * m.height;
        EXPECT_LE(std::max({error[0], error[1], error[2]}), 2.0)
            << "mean errors " << error[0] << " " << error[1] << " " << error[2] << " on the monitor at " << m.x;
    }
}

const QualityCase kQualityCases[] = {
    // 3/8 would cover them, but decodes more slowly than 1/2 does.
    {"LargeJpegStretched", "photo.jpg", {6000, 4000}, {{0, 0, 1920, 1080}}, Stretch, {3000, 2000}},
    {"LargeJpegFilled", "photo.jpg", {6000, 4000}, {{0, 0, 1920, 1080}}, Keep, {3000, 2000}},
    // 6/8 would cover it, but decodes more slowly than the whole picture does.
    {"JpegBetweenHalfAndWhole", "photo.jpg", {3000, 2000}, {{0, 0, 1920, 1080}}, Stretch, {3000, 2000}},
    {"ScreenSizedJpeg", "photo.jpeg", {1920, 1080}, {{0, 0, 1920, 1080}}, Stretch, {1920, 1080}},
    {"LargePng", "photo.png", {4000, 3000}, {{0, 0, 1920, 1080}}, Stretch, {4000, 3000}},
    {"JpegOnTwoMonitors",
     "photo.jpg",
     {4000, 3000},
     {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}},
     Stretch,
     {2000, 1500}},
    {"SmallJpegEnlarged", "photo.jpg", {800, 600}, {{0, 0, 1920, 1080}}, Stretch, {800, 600}},
};

INSTANTIATE_TEST_SUITE_P(Pictures, QualityTest, testing::ValuesIn(kQualityCases),
                         [](const testing::TestParamInfo<QualityCase>& info) { return std::string(info.param.name); });

// A PNG written with libpng itself, in kinds Qt never writes.
struct PngKind {
    int type = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool transparency = false;  // tRNS: one colour or grey, or the palette's first entries
    bool interlaced = false;
    bool gamma = false;  // gAMA and cHRM, which Qt's reader does not apply
    int colours = 0;     // palette entries; indices run to the depth's top
};

bool writePng(const QString& file, QSize size, const PngKind& kind) {
    std::FILE* out = std::fopen(QFile::encodeName(file).constData(), "wb");
    if (!out) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, png_uint_32(size.width()), png_uint_32(size.height()), kind.depth, kind.type,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const int top = (1 << kind.depth) - 1;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    for (int i = 0; i < kind.colours; ++i) {
        palette.push_back({png_byte(i * 97 % 256), png_byte(255 - i * 41 % 256), png_byte(i * 13 % 256)});
        alphas.push_back(png_byte(i * 60 % 256));
    }
    if (kind.type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), kind.colours);
    png_color_16 trans{};
    trans.red = png_uint_16(7 % (top + 1)), trans.green = png_uint_16(20 % (top + 1));
    trans.blue = png_uint_16(33 % (top + 1)), trans.gray = png_uint_16(1 % (top + 1));
    if (kind.transparency)
        png_set_tRNS(png, info, alphas.data(), kind.type == PNG_COLOR_TYPE_PALETTE ? kind.colours / 2 : 0, &trans);
    if (kind.gamma) {
        png_set_gAMA(png, info, 1 / 1.8);
        png_set_cHRM(png, info, 0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06);
    }
    png_write_info(png, info);
    if (kind.depth < 8) png_set_packing(png);
    if (kind.depth == 16) png_set_swap(png);
    const int channels = png_get_channels(png, info);
    const int bytes = kind.depth == 16 ? 2 : 1;
    std::vector<png_byte> rows(std::size_t(size.width() * size.height() * channels * bytes));
    std::vector<png_bytep> pointers;
    std::uint32_t seed = 99;
    for (int y = 0; y < size.height(); ++y) {
        png_bytep row = rows.data() + std::size_t(y * size.width() * channels * bytes);
        pointers.push_back(row);
        for (int x = 0; x < size.width(); ++x)
            for (int c = 0; c < channels; ++c) {
                seed = seed * 1664525u + 1013904223u;
                // Smooth colour with some grain, a sharp edge, and the transparent colour now and then.
                int v = (x * 5 + y * 3 + c * 70 + (x > size.width() / 2 ? 90 : 0) + int(seed >> 29)) * top / 255;
                if ((x + y) % 7 == 0) v = c == 0 ? trans.red : c == 1 ? trans.green : trans.blue;
                if (kind.type == PNG_COLOR_TYPE_GRAY && (x + y) % 7 == 0) v = trans.gray;
                if (kind.type == PNG_COLOR_TYPE_PALETTE) v = (x / 3 + y) % (top + 1);
                if (c == 3 || (c == 1 && kind.type == PNG_COLOR_TYPE_GRAY_ALPHA)) v = (x * 11 + y * 7) % (top + 1);
                v = std::clamp(v, 0, top);
                if (bytes == 2)
                    reinterpret_cast<std::uint16_t*>(row)[x * channels + c] = std::uint16_t(v);
                else
                    row[x * channels + c] = png_byte(v);
            }
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0;
}

// A BMP with a header of `headerSize` bytes (40, 108 or 124), its rows from
// the top when `topDown`, `gap` bytes between the header (and its masks and
// colour table) and the rows that bfOffBits skips; a negative gap points
// bfOffBits that far back into them.
struct BmpKind {
    std::uint32_t headerSize = 40;
    bool topDown = false;
    int bits = 24;
    std::int32_t gap = 0;
    std::uint32_t compression = 0;  // 1: RLE8, 2: RLE4, 3: bit fields
    // Bit fields, red, green, blue and alpha; also written into a v4 or v5
    // header without bit fields, where only an alpha of 0xff000000 counts.
    std::array<std::uint32_t, 4> masks{};
    std::uint32_t colours = 0;  // biClrUsed: a shorter table than the depth's
};

// A channel (0..255) in a mask's place, cut to the mask's width.
std::uint32_t intoMask(int value, std::uint32_t mask) {
    if (!mask) return 0;
    const int width = std::popcount(mask), shift = std::countr_zero(mask);
    const std::uint32_t field = width >= 8 ? std::uint32_t(value) << (width - 8) : std::uint32_t(value) >> (8 - width);
    return (field << shift) & mask;
}

// RLE runs of one row of indices: repeats as runs, the rest literally,
// padded to 16 bits; then the end of the line.
QByteArray rleRow(const std::vector<int>& row, bool four) {
    QByteArray out;
    std::size_t i = 0;
    const auto same = [&](std::size_t at) {
        std::size_t n = 1;
        while (at + n < row.size() && row[at + n] == row[at] && n < 255) ++n;
        return n;
    };
    while (i < row.size()) {
        std::size_t n = same(i);
        if (n >= 3 || row.size() - i < 3) {
            out.append(char(n)).append(char(four ? row[i] << 4 | row[i] : row[i]));
            i += n;
            continue;
        }
        std::size_t end = i;
        while (end < row.size() && end - i < 255 && (same(end) < 3)) ++end;
        n = end - i;
        if (n < 3) n = std::min<std::size_t>(3, row.size() - i);
        out.append('\0').append(char(n));
        QByteArray literal;
        for (std::size_t k = 0; k < n; ++k) {
            if (!four)
                literal.append(char(row[i + k]));
            else if (k % 2 == 0)
                literal.append(char(row[i + k] << 4));
            else
                literal[literal.size() - 1] = char(literal.back() | row[i + k]);
        }
        if (literal.size() % 2) literal.append('\0');
        out.append(literal);
        i += n;
    }
    return out.append('\0').append('\0');
}

bool writeBmp(const QString& file, const QImage& image, const BmpKind& kind) {
    QByteArray out;
    const auto put16 = [&](std::uint32_t v) { out.append(char(v & 0xff)).append(char(v >> 8 & 0xff)); };
    const auto put32 = [&](std::uint32_t v) { put16(v & 0xffff), put16(v >> 16); };
    const int width = image.width(), height = image.height();
    const bool indexed = kind.bits <= 8;
    const bool rle = kind.compression == 1 || kind.compression == 2;
    const std::uint32_t colours = !indexed ? 0 : kind.colours ? kind.colours : 1u << kind.bits;
    const bool separateMasks = kind.compression == 3 && kind.headerSize == 40;
    const std::uint32_t tables = (separateMasks ? 12 : 0) + colours * 4;
    const auto offset = std::uint32_t(std::int32_t(14 + kind.headerSize + tables) + kind.gap);
    // Indices run over the whole depth, past a short table too.
    const auto index = [&](int x, int y) {
        const int top = (1 << kind.bits) - 1;
        return rle ? (x / 9 + y / 4) % (top + 1) : (x / 3 + y * 5 + (x * y) % 7) % (top + 1);
    };
    QByteArray pixels;
    for (int r = 0; r < height; ++r) {
        const int y = kind.topDown ? r : height - 1 - r;
        QByteArray row;
        if (rle) {
            std::vector<int> indices;
            for (int x = 0; x < width; ++x) indices.push_back(index(x, y));
            pixels.append(rleRow(indices, kind.bits == 4));
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const QRgb c = image.pixel(x, y);
            if (indexed) {
                const int perByte = 8 / kind.bits, shift = 8 - kind.bits * (x % perByte + 1);
                if (x % perByte == 0) row.append('\0');
                row[row.size() - 1] = char(row.back() | index(x, y) << shift);
            } else if (kind.compression == 3 || kind.bits == 16) {
                const std::array<std::uint32_t, 4> m =
                    kind.compression == 3 ? kind.masks : std::array<std::uint32_t, 4>{0x7c00, 0x03e0, 0x001f, 0};
                const std::uint32_t p = intoMask(qRed(c), m[0]) | intoMask(qGreen(c), m[1]) | intoMask(qBlue(c), m[2]) |
                                        intoMask((x * 7 + y * 3) & 0xff, m[3]);
                for (int b = 0; b < kind.bits / 8; ++b) row.append(char(p >> (8 * b)));
            } else {
                row.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
                if (kind.bits == 32) row.append(char((x * 5 + y) & 0xff));
            }
        }
        row.append(QByteArray(qsizetype((width * kind.bits + 31) / 32 * 4) - row.size(), '\0'));
        pixels.append(row);
    }
    if (rle) pixels.append('\0').append('\1');
    out.append("BM");
    put32(std::uint32_t(14 + kind.headerSize + tables + std::uint32_t(std::max(kind.gap, 0)) + pixels.size()));
    put32(0), put32(offset);
    put32(kind.headerSize), put32(std::uint32_t(width)), put32(std::uint32_t(kind.topDown ? -height : height));
    put16(1), put16(std::uint32_t(kind.bits)), put32(kind.compression), put32(std::uint32_t(pixels.size()));
    put32(2835), put32(2835), put32(kind.colours), put32(0);
    if (kind.headerSize >= 108)
        for (std::uint32_t m : kind.masks) put32(m);
    // v4 and v5: colour space, endpoints and gammas; v5: intent, profile, reserved.
    while (out.size() < qsizetype{14} + qsizetype{kind.headerSize}) out.append('\0');
    if (separateMasks)
        for (int i = 0; i < 3; ++i) put32(kind.masks[std::size_t(i)]);
    // Colour 0 light and 1 dark, as Qt's reader swaps in a 1-bit picture.
    for (std::uint32_t i = 0; i < colours; ++i)
        put32(0x5a000000u | (255 - i * 37 % 256) << 16 | (i * 91 % 256) << 8 | (200 - i * 13 % 200));
    out.append(QByteArray(qsizetype(std::max(kind.gap, 0)), '\x5a'));
    out.append(pixels);
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
}

// A GIF written with giflib: one frame of 256 colours over the logical
// screen, or inside it; two more frames follow that must not be drawn.
struct GifKind {
    bool transparent = false;  // a graphic control block naming index 5
    bool local = false;        // the frame's own table instead of the global one
    bool inset = false;        // the frame leaves a border of the screen
    bool interlaced = false;
};

bool writeGif(const QString& file, QSize size, const GifKind& kind) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(QFile::encodeName(file).constData(), false, &error);
    if (!gif) return false;
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {GifByteType(i * 37 % 256), GifByteType(255 - i), GifByteType(kind.local ? i / 2 : i * 11 % 256)};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    bool ok = EGifPutScreenDesc(gif, size.width(), size.height(), 8, 0, kind.local ? nullptr : map) == GIF_OK;
    if (kind.transparent) {
        const GraphicsControlBlock control{0, false, 0, 5};
        GifByteType block[4];
        const std::size_t length = EGifGCBToExtension(&control, block);
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), block) == GIF_OK;
    }
    const int border = kind.inset ? 3 : 0;
    std::vector<GifPixelType> line(std::size_t(size.width()));
    for (int frame = 0; frame < 3 && ok; ++frame) {
        const int w = size.width() - 2 * border, h = size.height() - 2 * border;
        ok = EGifPutImageDesc(gif, border, border, w, h, kind.interlaced, kind.local ? map : nullptr) == GIF_OK;
        // Interlaced lines go in their passes' order: every 8th from 0, from 4, every 4th from 2, every 2nd from 1.
        std::vector<int> rows;
        if (kind.interlaced) {
            for (const auto& [first, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
                for (int y = first; y < h; y += step) rows.push_back(y);
        } else {
            for (int y = 0; y < h; ++y) rows.push_back(y);
        }
        for (int y : rows) {
            if (!ok) break;
            for (int x = 0; x < w; ++x) line[std::size_t(x)] = GifPixelType((x / 2 + y * 3 + frame * 100) % 256);
            line[std::size_t(y % w)] = 5;
            ok = EGifPutLine(gif, line.data(), w) == GIF_OK;
        }
    }
    GifFreeMapObject(map);
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// What draw() tells of its rows: each row as it stood when it was last told,
// and whether rows were told while the root's last row was still undrawn.
class RowsTold {
public:
    static constexpr std::uint32_t kUndrawn = 0xdeadbeef;

    explicit RowsTold(Rgb32Buffer root) : root_(root), rows_(std::size_t(root.height)) {}
    [[nodiscard]] RowsDrawn callback() {
        return [this](int from, int to) { told(from, to); };
    }

    // Told top to bottom (again from the top only after a restart), to the
    // root's last row, every row then as it is now.
    [[nodiscard]] testing::AssertionResult heldTheirFinalPixels() const {
        if (!order_.empty()) return testing::AssertionFailure() << order_;
        if (end_ != root_.height) return testing::AssertionFailure() << "told up to row " << end_;
        for (int y = 0; y < root_.height; ++y)
            if (rows_[std::size_t(y)] != row(y)) return testing::AssertionFailure() << "row " << y << " changed after";
        return testing::AssertionSuccess();
    }
    [[nodiscard]] bool toldBeforeTheLastRow() const { return early_; }
    [[nodiscard]] int restarts() const { return restarts_; }

private:
    [[nodiscard]] std::vector<std::uint32_t> row(int y) const {
        const std::uint32_t* p = root_.pixels + std::ptrdiff_t(y) * root_.stride;
        return {p, p + root_.width};
    }
    void told(int from, int to) {
        if (order_.empty() && (from >= to || (from != end_ && from != 0) || to > root_.height))
            order_ =
                "told [" + std::to_string(from) + ", " + std::to_string(to) + ") after row " + std::to_string(end_);
        if (from == 0 && end_ > 0) ++restarts_;
        if (end_ == 0) early_ = row(root_.height - 1) == std::vector<std::uint32_t>(std::size_t(root_.width), kUndrawn);
        for (int y = std::max(from, 0); y < std::min(to, root_.height); ++y) rows_[std::size_t(y)] = row(y);
        end_ = to;
    }

    Rgb32Buffer root_;
    std::vector<std::vector<std::uint32_t>> rows_;
    int end_ = 0;
    bool early_ = false;
    int restarts_ = 0;
    std::string order_;
};

struct DrawCase {
    const char* name;
    const char* file;  // its suffix picks the format Qt writes, when `png` is not given
    QSize picture;
    std::optional<PngKind> png;
    WallpaperStyle style = Stretch;
    std::optional<BmpKind> bmp = std::nullopt;
    int tolerance = 0;  // per channel: 0 where both paths share a decoder
    std::optional<GifKind> gif = std::nullopt;
};

void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class DrawTest : public testing::TestWithParam<DrawCase> {};

// Drawing row by row as the file is decoded gives the very pixels that
// decoding it whole and composing the picture gives, on monitors that
// overlap and leave black between them.
TEST_P(DrawTest, DrawsWhatComposingTheWholePictureDraws) {
    const DrawCase& c = GetParam();
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QString::fromLatin1(c.file));
    if (c.png)
        ASSERT_TRUE(writePng(file, c.picture, *c.png));
    else if (c.bmp)
        ASSERT_TRUE(writeBmp(file, photo(c.picture), *c.bmp));
    else if (c.gif)
        ASSERT_TRUE(writeGif(file, c.picture, *c.gif));
    else
        ASSERT_TRUE(photo(c.picture).save(file, nullptr, 90));

    const std::vector<Area> monitors{{0, 0, 120, 90}, {100, 20, 70, 50}};
    const int width = 200, height = 120, stride = width + 3;
    std::vector<std::uint32_t> drawn(std::size_t(stride * height), 0xdeadbeef);
    std::vector<std::uint32_t> composed = drawn;
    RowsTold told({drawn.data(), width, height, stride});
    ASSERT_TRUE(answered(draw(file, monitors, c.style, {drawn.data(), width, height, stride}, told.callback())));
    EXPECT_TRUE(told.heldTheirFinalPixels());
    const Expected<QImage, QString> wholeRead = decodeFor(file, monitors, c.style);
    ASSERT_TRUE(answered(wholeRead));
    const QImage& whole = *wholeRead;
    compose(whole, monitors, c.style, {composed.data(), width, height, stride});
    int wrong = 0;
    std::string first;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(stride) + std::size_t(x);
            if (!near(drawn[i], composed[i], c.tolerance) && wrong++ == 0)
                first =
                    std::to_string(x) + "," + std::to_string(y) + ": " + rgb({drawn[i]}) + " not" + rgb({composed[i]});
        }
    EXPECT_EQ(wrong, 0) << "first at " << first;
    for (int y = 0; y < height; ++y) EXPECT_EQ(drawn[std::size_t(y * stride + width)], 0xdeadbeefu);
}

const DrawCase kDrawCases[] = {
    {"Jpeg", "photo.jpg", {1601, 1203}, std::nullopt},
    {"JpegFilled", "photo.jpg", {1601, 1203}, std::nullopt, Keep},
    {"SmallJpegEnlarged", "photo.jpg", {57, 41}, std::nullopt},
    {"QtsPng", "photo.png", {331, 207}, std::nullopt},
    {"QtsPngFilled", "photo.png", {331, 207}, std::nullopt, Keep},
    {"SmallPngEnlarged", "photo.png", {57, 41}, std::nullopt},
    {"RgbPng", "rgb.png", {331, 207}, PngKind{}, Stretch},
    {"RgbPngWithTransparentColour", "rgbt.png", {331, 207}, PngKind{PNG_COLOR_TYPE_RGB, 8, true}, Stretch},
    {"RgbaPng", "rgba.png", {331, 207}, PngKind{PNG_COLOR_TYPE_RGB_ALPHA}, Stretch},
    {"GreyPng", "grey.png", {331, 207}, PngKind{PNG_COLOR_TYPE_GRAY}, Stretch},
    {"GreyAlphaPng", "greya.png", {331, 207}, PngKind{PNG_COLOR_TYPE_GRAY_ALPHA}, Stretch},
    {"GreyPngWithTransparentGrey", "greyt.png", {331, 207}, PngKind{PNG_COLOR_TYPE_GRAY, 8, true}, Stretch},
    {"TwoBitGreyPngWithTransparentGrey", "grey2.png", {331, 207}, PngKind{PNG_COLOR_TYPE_GRAY, 2, true}, Stretch},
    {"OneBitGreyPng", "grey1.png", {331, 207}, PngKind{PNG_COLOR_TYPE_GRAY, 1}, Stretch},
    {"PalettePngWithTransparency",
     "palette.png",
     {331, 207},
     PngKind{PNG_COLOR_TYPE_PALETTE, 8, true, false, false, 200},
     Stretch},
    {"FourBitPalettePngIndexPastPalette",
     "palette4.png",
     {331, 207},
     PngKind{PNG_COLOR_TYPE_PALETTE, 4, false, false, false, 10},
     Stretch},
    {"OneBitPalettePng",
     "palette1.png",
     {331, 207},
     PngKind{PNG_COLOR_TYPE_PALETTE, 1, false, false, false, 2},
     Stretch},
    {"PngWithGamma", "gamma.png", {331, 207}, PngKind{PNG_COLOR_TYPE_RGB, 8, false, false, true}, Stretch},
    // 16 bits a channel against Qt's reader, which keeps all 16 until composing.
    {"SixteenBitRgbaPng", "rgba16.png", {331, 207}, PngKind{PNG_COLOR_TYPE_RGB_ALPHA, 16}, Stretch, {}, 1},
    {"SixteenBitRgbPngFilled", "rgb16.png", {331, 207}, PngKind{PNG_COLOR_TYPE_RGB, 16}, Keep, {}, 1},
    {"SixteenBitGreyPng", "grey16.png", {331, 207}, PngKind{PNG_COLOR_TYPE_GRAY, 16}, Stretch, {}, 1},
    {"SixteenBitGreyAlphaPng", "greya16.png", {331, 207}, PngKind{PNG_COLOR_TYPE_GRAY_ALPHA, 16}, Stretch, {}, 1},
    // Qt's reader has this one.
    {"SixteenBitRgbPngWithTransparentColour", "rgbt16.png", {331, 207}, PngKind{PNG_COLOR_TYPE_RGB, 16, true}, Keep},
    // Rows padded to whole words.
    {"QtsBmp", "photo.bmp", {331, 207}, std::nullopt},
    {"BmpFromTheTopWithAV5Header", "v5.bmp", {331, 207}, std::nullopt, Stretch, BmpKind{124, true}},
    {"BmpWithAV4HeaderAndAGap", "v4.bmp", {331, 207}, std::nullopt, Keep, BmpKind{108, false, 24, 10}},
    {"ThirtyTwoBitBmp", "rgb32.bmp", {331, 207}, std::nullopt, Stretch, BmpKind{40, false, 32}},
    {"ThirtyTwoBitBmpFromTheTop", "rgb32t.bmp", {331, 207}, std::nullopt, Keep, BmpKind{124, true, 32}},
    // Indices through the colour table; past a short table black.
    {"OneBitBmp", "mono.bmp", {331, 207}, std::nullopt, Stretch, BmpKind{40, false, 1}},
    {"FourBitBmpWithAShortTable", "four.bmp", {331, 207}, std::nullopt, Keep, BmpKind{40, false, 4, 0, 0, {}, 10}},
    {"EightBitBmp", "eight.bmp", {331, 207}, std::nullopt, Stretch, BmpKind{40, false, 8}},
    {"EightBitBmpFromTheTopWithAV5Header", "eightt.bmp", {331, 207}, std::nullopt, Stretch, BmpKind{124, true, 8}},
    {"Rle8Bmp", "rle8.bmp", {331, 207}, std::nullopt, Stretch, BmpKind{40, false, 8, 0, 1, {}, 200}},
    {"Rle8BmpFromTheTop", "rle8t.bmp", {331, 207}, std::nullopt, Keep, BmpKind{40, true, 8, 0, 1}},
    {"Rle4Bmp", "rle4.bmp", {331, 207}, std::nullopt, Stretch, BmpKind{108, false, 4, 6, 2}},
    {"SixteenBitBmp", "rgb555.bmp", {331, 207}, std::nullopt, Stretch, BmpKind{40, false, 16}},
    {"SixteenBitBmpRgb565",
     "rgb565.bmp",
     {331, 207},
     std::nullopt,
     Keep,
     BmpKind{40, false, 16, 0, 3, {0xf800, 0x07e0, 0x001f, 0}}},
    {"SixteenBitBmpArgb4444FromTheTop",
     "argb4444.bmp",
     {331, 207},
     std::nullopt,
     Stretch,
     BmpKind{124, true, 16, 0, 3, {0x0f00, 0x00f0, 0x000f, 0xf000}}},
    {"ThirtyTwoBitBmpWithAlphaFields",
     "argb32.bmp",
     {331, 207},
     std::nullopt,
     Stretch,
     BmpKind{108, false, 32, 0, 3, {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}}},
    // Without bit fields a v4 header's alpha counts only as 0xff000000.
    {"ThirtyTwoBitBmpWithAV4Alpha",
     "rgba32.bmp",
     {331, 207},
     std::nullopt,
     Stretch,
     BmpKind{108, false, 32, 0, 0, {0, 0, 0, 0xff000000}}},
    {"ThirtyTwoBitBmpWithAnotherV4Alpha",
     "rgbx32.bmp",
     {331, 207},
     std::nullopt,
     Stretch,
     BmpKind{108, false, 32, 0, 0, {0, 0, 0, 0x00ff0000}}},
    // bfOffBits pointing back into the colour table: the rows follow it.
    {"EightBitBmpWithAnOffsetIntoItsTable", "back.bmp", {331, 207}, std::nullopt, Stretch, BmpKind{108, false, 8, -40}},
    // The first frame only, against Qt's reader.
    {"Gif", "plain.gif", {331, 207}, std::nullopt, Stretch, std::nullopt, 0, GifKind{}},
    {"GifWithTransparency", "clear.gif", {331, 207}, std::nullopt, Keep, std::nullopt, 0, GifKind{true}},
    {"GifWithItsFramesOwnColours",
     "local.gif",
     {331, 207},
     std::nullopt,
     Stretch,
     std::nullopt,
     0,
     GifKind{false, true}},
    // A frame smaller than the screen: over black where transparent, else over the background colour.
    {"GifFrameInsideTheScreen",
     "inset.gif",
     {331, 207},
     std::nullopt,
     Stretch,
     std::nullopt,
     0,
     GifKind{true, false, true}},
    {"GifFrameInsideTheScreenOverItsBackground",
     "insetb.gif",
     {331, 207},
     std::nullopt,
     Keep,
     std::nullopt,
     0,
     GifKind{false, false, true}},
    {"GifFrameWithItsOwnColoursInsideTheScreen",
     "insetl.gif",
     {331, 207},
     std::nullopt,
     Stretch,
     std::nullopt,
     0,
     GifKind{true, true, true}},
};

INSTANTIATE_TEST_SUITE_P(Files, DrawTest, testing::ValuesIn(kDrawCases),
                         [](const testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

// Ten bits a channel, in an unusual order, show what the same picture in 24
// bits shows: their top 8 bits. (Qt's reader makes such channels black.)
TEST(DrawTest, BmpChannelsWiderThanEightBitsKeepTheirTopBits) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QImage picture = photo({331, 207});
    const QString plain = folder.filePath(QStringLiteral("rgb24.bmp"));
    const QString wide = folder.filePath(QStringLiteral("rgb30.bmp"));
    ASSERT_TRUE(writeBmp(plain, picture, BmpKind{}));
    ASSERT_TRUE(writeBmp(wide, picture, BmpKind{40, false, 32, 0, 3, {0x000003ff, 0x000ffc00, 0x3ff00000, 0}}));
    const std::vector<Area> monitors{{0, 0, 120, 90}, {100, 20, 70, 50}};
    const int width = 200, height = 120;
    std::vector<std::uint32_t> expected(std::size_t(width * height)), drawn = expected;
    ASSERT_TRUE(answered(draw(plain, monitors, Stretch, {expected.data(), width, height, width})));
    ASSERT_TRUE(answered(draw(wide, monitors, Stretch, {drawn.data(), width, height, width})));
    EXPECT_EQ(drawn, expected);
}

// RLE8 runs by hand, 4 x 3 from the bottom row up, with a table of three
// colours: a jump skips pixels (colour 0, as fresh memory gives Qt's reader),
// a run past the row's end is cut there, an index past the table is black
// and the file ends without its end-of-picture mark.
TEST(DrawTest, DrawsRleRunsThatJumpOrOverrunTheRow) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray runs(
        "\x02\x01"                  // bottom row: two of colour 1
        "\x00\x02\x01\x01"          // jump right 1, up 1: to x 3 of the middle row
        "\x01\x02"                  // one of colour 2
        "\x00\x00"                  // end of line
        "\x00\x03\x03\x01\x02\x00"  // top row: 3, 1, 2 literally, padded
        "\x05\x02",                 // five of colour 2, where one fits
        18);
    QByteArray file("BM", 2);
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) file.append(char(v >> (8 * i)));
    };
    put(14 + 40 + 12 + std::uint32_t(runs.size()), 4), put(0, 4), put(14 + 40 + 12, 4);
    put(40, 4), put(4, 4), put(3, 4), put(1, 2), put(8, 2), put(1, 4), put(std::uint32_t(runs.size()), 4);
    put(0, 4), put(0, 4), put(3, 4), put(0, 4);
    put(0x00102030, 4), put(0x00a1b2c3, 4), put(0x00d4e5f6, 4);
    file.append(runs);
    const QString path = folder.filePath(QStringLiteral("runs.bmp"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();

    std::vector<std::uint32_t> root(12, 0xdeadbeef);
    ASSERT_TRUE(answered(draw(path, std::vector<Area>{{0, 0, 4, 3}}, Stretch, {root.data(), 4, 3, 4})));
    constexpr QRgb Z = 0xff102030, O = 0xffa1b2c3, T = 0xffd4e5f6;
    const std::vector<std::uint32_t> expected{K, O, T, T,  //
                                              Z, Z, Z, T,  //
                                              O, O, Z, Z};
    EXPECT_EQ(root, expected) << "got" << rgb(root) << "\nnot" << rgb(expected);
}

struct InterlacedCase {
    const char* name;
    PngKind png;  // written twice: interlaced and not
    QSize picture;
    WallpaperStyle style;
};

void PrintTo(const InterlacedCase& c, std::ostream* os) { *os << c.name; }

class InterlacedPngTest : public testing::TestWithParam<InterlacedCase> {};

// The passes of an interlaced PNG, each added into the scaled picture, draw
// what its rows in order draw.
TEST_P(InterlacedPngTest, DrawsWhatTheSamePictureNotInterlacedDraws) {
    const InterlacedCase& c = GetParam();
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString plain = folder.filePath(QStringLiteral("plain.png"));
    const QString interlaced = folder.filePath(QStringLiteral("interlaced.png"));
    PngKind kind = c.png;
    ASSERT_TRUE(writePng(plain, c.picture, kind));
    kind.interlaced = true;
    ASSERT_TRUE(writePng(interlaced, c.picture, kind));

    const std::vector<Area> monitors{{0, 0, 120, 90}, {100, 20, 70, 50}};
    const int width = 200, height = 120;
    std::vector<std::uint32_t> expected(std::size_t(width * height)), drawn = expected;
    ASSERT_TRUE(answered(draw(plain, monitors, c.style, {expected.data(), width, height, width})));
    RowsTold told({drawn.data(), width, height, width});
    ASSERT_TRUE(answered(draw(interlaced, monitors, c.style, {drawn.data(), width, height, width}, told.callback())));
    EXPECT_TRUE(told.heldTheirFinalPixels());
    // Scaled to the covering size first and then to each monitor, sharp grain
    // comes out a little softer: the mean stays within the quality test's 2.
    double error[3] = {};
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        error[0] += std::abs(qRed(drawn[i]) - qRed(expected[i]));
        error[1] += std::abs(qGreen(drawn[i]) - qGreen(expected[i]));
        error[2] += std::abs(qBlue(drawn[i]) - qBlue(expected[i]));
    }
    for (double& e : error) e /= double(drawn.size());
    EXPECT_LE(std::max({error[0], error[1], error[2]}), 2.0)
        << "mean errors " << error[0] << " " << error[1] << " " << error[2];
}

const InterlacedCase kInterlacedCases[] = {
    {"Rgb", PngKind{}, {331, 207}, Stretch},
    {"Rgba", PngKind{PNG_COLOR_TYPE_RGB_ALPHA}, {331, 207}, Stretch},
    {"SixteenBitRgb", PngKind{PNG_COLOR_TYPE_RGB, 16}, {331, 207}, Stretch},
    {"PaletteWithTransparency", PngKind{PNG_COLOR_TYPE_PALETTE, 8, true, false, false, 200}, {331, 207}, Stretch},
    {"TwoBitGrey", PngKind{PNG_COLOR_TYPE_GRAY, 2}, {331, 207}, Stretch},
    // Fewer pixels than the passes' steps, and a picture the monitors enlarge.
    // (A larger picture filled is cut on the covering picture's grid, half a
    // source pixel from where the rows in order are cut: this picture's
    // seven-pixel diagonals then differ by more than smoothing.)
    {"Tiny", PngKind{}, {5, 3}, Stretch},
    {"SmallerThanTheMonitors", PngKind{}, {97, 61}, Keep},
};

INSTANTIATE_TEST_SUITE_P(Kinds, InterlacedPngTest, testing::ValuesIn(kInterlacedCases),
                         [](const testing::TestParamInfo<InterlacedCase>& info) {
                             return std::string(info.param.name);
                         });

// An interlaced GIF's passes, added up at the covering size, draw what the
// same frame's lines in order draw, whether it fills its screen or not.
TEST(InterlacedGifTest, DrawsWhatTheSameFrameNotInterlacedDraws) {
    for (const GifKind kind : {GifKind{true}, GifKind{false, false, true}}) {
        const QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString plain = folder.filePath(QStringLiteral("plain.gif"));
        const QString interlaced = folder.filePath(QStringLiteral("interlaced.gif"));
        ASSERT_TRUE(writeGif(plain, {331, 207}, kind));
        GifKind passes = kind;
        passes.interlaced = true;
        ASSERT_TRUE(writeGif(interlaced, {331, 207}, passes));
        const std::vector<Area> monitors{{0, 0, 120, 90}, {100, 20, 70, 50}};
        const int width = 200, height = 120;
        std::vector<std::uint32_t> expected(std::size_t(width * height)), drawn = expected;
        ASSERT_TRUE(answered(draw(plain, monitors, Stretch, {expected.data(), width, height, width})));
        ASSERT_TRUE(answered(draw(interlaced, monitors, Stretch, {drawn.data(), width, height, width})));
        double error = 0;
        for (std::size_t i = 0; i < drawn.size(); ++i)
            error += std::abs(qRed(drawn[i]) - qRed(expected[i])) + std::abs(qGreen(drawn[i]) - qGreen(expected[i])) +
                     std::abs(qBlue(drawn[i]) - qBlue(expected[i]));
        EXPECT_LE(error / double(3 * drawn.size()), 2.0) << "inset " << kind.inset;
        // Qt's reader agrees on what the interlaced file holds.
        const QImage qts(interlaced);
        const QImage ours(plain);
        ASSERT_FALSE(qts.isNull());
        EXPECT_EQ(qts.convertToFormat(QImage::Format_ARGB32), ours.convertToFormat(QImage::Format_ARGB32));
    }
}

// A PNG cut short fails, with Qt's reason, whether it ends in the header or
// halfway through the rows.
// Every 16-bit value comes out as the 8 bits libpng's own narrowing gives
// it, the pixels Qt's reader shows.
TEST(DrawTest, NarrowsEverySixteenBitValueAsLibpngDoes) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("all16.png"));
    constexpr int kSide = 256;  // kSide * kSide values: all of them in red
    const auto channels = [](int x, int y) {
        const int red = y * kSide + x;
        return std::array<int, 3>{red, 65535 - red, (red * 7) & 0xffff};
    };
    {
        std::FILE* out = std::fopen(QFile::encodeName(file).constData(), "wb");
        ASSERT_NE(out, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, out);
        png_set_IHDR(png, info, kSide, kSide, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(std::size_t(kSide) * 6);
        for (int y = 0; y < kSide; ++y) {
            png_bytep at = row.data();
            for (int x = 0; x < kSide; ++x)
                for (const int value : channels(x, y)) {
                    *at++ = png_byte(value >> 8);
                    *at++ = png_byte(value & 0xff);
                }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        ASSERT_EQ(std::fclose(out), 0);
    }
    // What libpng's own transform makes of the file, as words.
    std::vector<std::uint32_t> expected(std::size_t(kSide) * kSide);
    {
        std::FILE* in = std::fopen(QFile::encodeName(file).constData(), "rb");
        ASSERT_NE(in, nullptr);
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, in);
        png_read_info(png, info);
        png_set_scale_16(png);
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        png_set_bgr(png);
        png_read_update_info(png, info);
        for (int y = 0; y < kSide; ++y)
            png_read_row(png, reinterpret_cast<png_bytep>(expected.data() + std::size_t(y) * kSide), nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
    }
    std::vector<std::uint32_t> drawn(expected.size());
    const std::vector<Area> monitor{{0, 0, kSide, kSide}};
    ASSERT_TRUE(answered(draw(file, monitor, Stretch, {drawn.data(), kSide, kSide, kSide})));
    EXPECT_EQ(drawn, expected);
}

TEST(DrawTest, SaysWhyACutPngCannotBeRead) {
    const QTemporaryDir folder;
    const QString whole = folder.filePath(QStringLiteral("whole.png"));
    ASSERT_TRUE(writePng(whole, {300, 200}, PngKind{}));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    for (const qsizetype length : {qsizetype(30), bytes.size() / 2}) {
        const QString file = folder.filePath(QStringLiteral("cut-%1.png").arg(length));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes.left(length));
        out.close();
        std::vector<std::uint32_t> root(std::size_t{64} * 64);
        const Expected<void, QString> refused =
            draw(file, std::vector<Area>{{0, 0, 64, 64}}, Stretch, {root.data(), 64, 64, 64});
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().startsWith(file)) << refused.error().toStdString();
    }
}

// A JPEG as a camera writes it: an APP1 Exif segment right after SOI whose
// one IFD entry is the orientation.
QByteArray withOrientation(const QByteArray& jpeg, int orientation) {
    QByteArray exif(
        "\xff\xe1\x00\x22"
        "Exif\0\0"
        "MM\x00\x2a\x00\x00\x00\x08"
        "\x00\x01"
        "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x00\x00\x00"
        "\x00\x00\x00\x00",
        36);
    exif[4 + 6 + 8 + 2 + 9] = char(orientation);
    return jpeg.left(2) + exif + jpeg.mid(2);
}

struct TurnedCase {
    const char* name;
    int orientation;
    WallpaperStyle style;
    QSize decoded;  // the covering size, upright
};

void PrintTo(const TurnedCase& c, std::ostream* os) { *os << c.name; }

class TurnedJpegTest : public testing::TestWithParam<TurnedCase> {};

// A photo stored turned shows upright as Qt's reader turns it, decoded no
// larger than covers the monitors upright.
TEST_P(TurnedJpegTest, DrawsThePictureUpright) {
    const TurnedCase& c = GetParam();
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString plain = folder.filePath(QStringLiteral("plain.jpg"));
    ASSERT_TRUE(photo({640, 400}).save(plain, nullptr, 95));
    QFile in(plain);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString file = folder.filePath(QStringLiteral("turned.jpg"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(withOrientation(in.readAll(), c.orientation));
    out.close();

    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QImage upright = reader.read();
    ASSERT_FALSE(upright.isNull());

    const std::vector<Area> monitors{{0, 0, 150, 100}, {150, 0, 60, 100}};
    const int width = 210, height = 100;
    std::vector<std::uint32_t> drawn(std::size_t(width * height)), expected = drawn;
    compose(upright, monitors, c.style, {expected.data(), width, height, width});
    RowsTold told({drawn.data(), width, height, width});
    ASSERT_TRUE(answered(draw(file, monitors, c.style, {drawn.data(), width, height, width}, told.callback())));
    EXPECT_TRUE(told.heldTheirFinalPixels());
    double error = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i)
        error += std::abs(qRed(drawn[i]) - qRed(expected[i])) + std::abs(qGreen(drawn[i]) - qGreen(expected[i])) +
                 std::abs(qBlue(drawn[i]) - qBlue(expected[i]));
    EXPECT_LE(error / double(3 * drawn.size()), 2.0);
    EXPECT_EQ(decodeFor(file, monitors, c.style).value_or(QImage()).size(), c.decoded);
}

const TurnedCase kTurnedCases[] = {
    {"PhoneHeldUpright", 6, Stretch, {150, 100}},
    {"PhoneHeldUprightFilled", 6, Keep, {150, 240}},
    {"UpsideDown", 3, Keep, {160, 100}},
    {"TurnedLeft", 8, Stretch, {150, 100}},
    {"Mirrored", 2, Stretch, {150, 100}},
    {"Transposed", 5, Keep, {150, 240}},
    {"Transversed", 7, Stretch, {150, 100}},
    {"MirroredUpsideDown", 4, Stretch, {150, 100}},
    // Values outside the eight mean as stored.
    {"UnknownOrientation", 9, Stretch, {160, 100}},
};

INSTANTIATE_TEST_SUITE_P(Orientations, TurnedJpegTest, testing::ValuesIn(kTurnedCases),
                         [](const testing::TestParamInfo<TurnedCase>& info) { return std::string(info.param.name); });

// A JPEG written through libjpeg from samples of `components` each in
// `space`: `setUp` chooses what it stores, after the defaults at quality 90;
// `fill` gives row y's samples.
bool writeWithLibjpeg(const QString& file, QSize size, int components, J_COLOR_SPACE space,
                      const std::function<void(jpeg_compress_struct&)>& setUp,
                      const std::function<void(int, JSAMPLE*)>& fill) {
    std::FILE* out = std::fopen(QFile::encodeName(file).constData(), "wb");
    if (!out) return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr error{};
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = JDIMENSION(size.width());
    c.image_height = JDIMENSION(size.height());
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    setUp(c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(std::size_t(size.width()) * std::size_t(components));
    for (int y = 0; y < size.height(); ++y) {
        fill(y, row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(out) == 0;
}

// A CMYK JPEG as Photoshop writes it (inverted inks, an Adobe marker), or
// the same stored as YCCK.
bool writeCmykJpeg(const QString& file, const QImage& image, bool ycck) {
    return writeWithLibjpeg(
        file, image.size(), 4, JCS_CMYK,
        [&](jpeg_compress_struct& c) { jpeg_set_colorspace(&c, ycck ? JCS_YCCK : JCS_CMYK); },
        [&](int y, JSAMPLE* row) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                JSAMPLE* i = row + std::size_t(x) * 4;
                i[0] = JSAMPLE(qRed(p)), i[1] = JSAMPLE(qGreen(p)), i[2] = JSAMPLE(qBlue(p));
                i[3] = JSAMPLE(255 - (x * y) % 97);
            }
        });
}

// CMYK and YCCK JPEGs show the colours Qt's reader gives them: the very
// pixels at their own size, and within smoothing decoded at an eighth.
TEST(DrawTest, CmykJpegsShowWhatQtsReaderShows) {
    const std::vector<Area> monitors{{0, 0, 120, 90}, {100, 20, 70, 50}};
    const int width = 200, height = 120;
    for (const bool ycck : {false, true})
        for (const QSize size : {QSize(97, 61), QSize(1201, 803)}) {
            const QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            const QString file = folder.filePath(QStringLiteral("cmyk.jpg"));
            ASSERT_TRUE(writeCmykJpeg(file, photo(size), ycck));
            QImageReader reader(file);
            const QImage qts = reader.read();
            ASSERT_FALSE(qts.isNull()) << reader.errorString().toStdString();
            std::vector<std::uint32_t> expected(std::size_t(width * height)), drawn = expected;
            compose(qts, monitors, Stretch, {expected.data(), width, height, width});
            ASSERT_TRUE(answered(draw(file, monitors, Stretch, {drawn.data(), width, height, width})));
            double error = 0;
            for (std::size_t i = 0; i < drawn.size(); ++i)
                error += std::abs(qRed(drawn[i]) - qRed(expected[i])) +
                         std::abs(qGreen(drawn[i]) - qGreen(expected[i])) +
                         std::abs(qBlue(drawn[i]) - qBlue(expected[i]));
            if (size.width() < 120)
                EXPECT_EQ(drawn, expected) << "ycck " << ycck;
            else
                EXPECT_LE(error / double(3 * drawn.size()), 2.0) << "ycck " << ycck;
            // Decoded at the eighth that covers the monitors, not whole.
            EXPECT_EQ(decodeFor(file, monitors, Stretch).value_or(QImage()).width(), size.width() < 120 ? 97 : 151);
        }
}

// A picture the size of its one monitor goes straight onto the root: the
// same pixels as composing it, opaque, black around the monitor, and nothing
// written past its rows.
TEST(DrawTest, DrawsAPictureOfItsMonitorsSizeAsItIs) {
    const QSize size(160, 100);
    const int width = 200, height = 120, stride = width + 3;
    const std::vector<Area> monitor{{30, 12, 160, 100}};
    for (const char* name : {"photo.jpg", "rgba.png", "eight.bmp", "turned.jpg"}) {
        const QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString file = folder.filePath(QString::fromLatin1(name));
        const QString kind = QString::fromLatin1(name);
        if (kind == QStringLiteral("rgba.png")) {
            ASSERT_TRUE(writePng(file, size, PngKind{PNG_COLOR_TYPE_RGB_ALPHA}));
        } else if (kind == QStringLiteral("eight.bmp")) {
            ASSERT_TRUE(writeBmp(file, photo(size), BmpKind{40, false, 8}));
        } else if (kind == QStringLiteral("turned.jpg")) {
            // Stored on its side, upright the monitor's size.
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
            ASSERT_TRUE(photo(size.transposed()).save(&buffer, "JPEG", 90));
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(withOrientation(jpeg, 6));
        } else {
            ASSERT_TRUE(photo(size).save(file, nullptr, 90));
        }
        std::vector<std::uint32_t> drawn(std::size_t(stride * height), 0xdeadbeef);
        std::vector<std::uint32_t> composed = drawn;
        RowsTold told({drawn.data(), width, height, stride});
        ASSERT_TRUE(answered(draw(file, monitor, Stretch, {drawn.data(), width, height, stride}, told.callback())));
        EXPECT_TRUE(told.heldTheirFinalPixels()) << name;
        const QImage whole = decodeFor(file, monitor, Stretch).value_or(QImage());
        ASSERT_EQ(whole.size(), size) << name;
        compose(whole, monitor, Stretch, {composed.data(), width, height, stride});
        EXPECT_EQ(drawn, composed) << name;
        EXPECT_EQ(drawn[0], K) << name;
        EXPECT_EQ(drawn[std::size_t(12 * stride + 30)] >> 24, 0xffu) << name;
    }
}

// A photo stored turned that fills its monitor upright is turned straight
// into the root as its rows are scaled: the very pixels of the turned picture
// held whole and handed on, in each orientation, at its own size or scaled.
// The monitor is 157 wide: turned rows go to the root in blocks of columns,
// the last of them short.
TEST(DrawTest, TurnsAPictureStraightIntoTheMonitorItFills) {
    const int width = 200, height = 120, stride = width + 3;
    const std::vector<Area> monitor{{30, 12, 157, 100}};
    for (const QSize upright : {QSize(157, 100), QSize(411, 263)})
        for (int orientation = 2; orientation <= 8; ++orientation) {
            const QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            const QString file = folder.filePath(QStringLiteral("turned.jpg"));
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
            ASSERT_TRUE(photo(orientation >= 5 ? upright.transposed() : upright).save(&buffer, "JPEG", 90));
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(withOrientation(jpeg, orientation));
            out.close();

            std::vector<std::uint32_t> drawn(std::size_t(stride * height), RowsTold::kUndrawn);
            std::vector<std::uint32_t> composed = drawn;
            RowsTold told({drawn.data(), width, height, stride});
            ASSERT_TRUE(answered(draw(file, monitor, Stretch, {drawn.data(), width, height, stride}, told.callback())));
            EXPECT_TRUE(told.heldTheirFinalPixels()) << orientation;
            const QImage whole = decodeFor(file, monitor, Stretch).value_or(QImage());
            ASSERT_EQ(whole.size(), QSize(157, 100)) << orientation;
            compose(whole, monitor, Stretch, {composed.data(), width, height, stride});
            EXPECT_EQ(drawn, composed) << "orientation " << orientation << ", upright " << upright.width();
        }
}

// A progressive JPEG holds the very coefficients of the same picture written
// in one scan, so it draws the very same pixels through the arrays it keeps whole.
TEST(DrawTest, ProgressiveJpegDrawsWhatTheSameJpegInOneScanDraws) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QImage picture = photo({1601, 1203});
    const QString baseline = folder.filePath(QStringLiteral("baseline.jpg"));
    const QString progressive = folder.filePath(QStringLiteral("progressive.jpg"));
    for (const QString& file : {baseline, progressive}) {
        QImageWriter writer(file, "jpeg");
        writer.setQuality(90);
        writer.setProgressiveScanWrite(file == progressive);
        ASSERT_TRUE(writer.write(picture)) << writer.errorString().toStdString();
    }
    const std::vector<Area> monitors{{0, 0, 120, 90}, {100, 20, 70, 50}};
    for (const WallpaperStyle style : {Stretch, Keep}) {
        const int width = 200, height = 120;
        std::vector<std::uint32_t> expected(std::size_t(width * height)), drawn = expected;
        ASSERT_TRUE(answered(draw(baseline, monitors, style, {expected.data(), width, height, width})));
        ASSERT_TRUE(answered(draw(progressive, monitors, style, {drawn.data(), width, height, width})));
        EXPECT_EQ(drawn, expected);
    }
    // The whole picture too, as the preview decodes it.
    const std::vector<Area> large{{0, 0, 1601, 1203}};
    const QImage whole = decodeFor(progressive, large, Stretch).value_or(QImage());
    EXPECT_EQ(whole, decodeFor(baseline, large, Stretch).value_or(QImage()));
    EXPECT_EQ(whole.size(), QSize(1601, 1203));
}

// A JPEG in one scan, or with each of its components in a sequential scan of
// its own, which libjpeg must hold whole as it holds a progressive one's.
bool writeJpegInScans(const QString& file, const QImage& image, bool scanEach) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::array<jpeg_scan_info, 3> scans{};
    for (int i = 0; i < 3; ++i) scans[std::size_t(i)] = {1, {i, 0, 0, 0}, 0, 63, 0, 0};
    return writeWithLibjpeg(
        file, rgb.size(), 3, JCS_RGB,
        [&](jpeg_compress_struct& c) {
            if (!scanEach) return;
            c.scan_info = scans.data();
            c.num_scans = 3;
        },
        [&](int y, JSAMPLE* row) { std::copy_n(rgb.constScanLine(y), std::size_t(rgb.width()) * 3, row); });
}

// A JPEG held whole (progressive, or its components in scans of their own)
// is bounded by its pixels against Qt's allocation limit, as the pictures
// Qt's reader holds whole are: past it, it is refused with a reason before
// its coefficients are allocated, however few bytes claim them. A JPEG in
// one scan, decoded row by row, is not.
TEST(DrawTest, RefusesAJpegHeldWholePastTheAllocationLimit) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QImage picture = photo({1024, 768});
    const QString baseline = folder.filePath(QStringLiteral("baseline.jpg"));
    const QString scans = folder.filePath(QStringLiteral("scans.jpg"));
    const QString progressive = folder.filePath(QStringLiteral("progressive.jpg"));
    ASSERT_TRUE(writeJpegInScans(baseline, picture, false));
    ASSERT_TRUE(writeJpegInScans(scans, picture, true));
    QImageWriter writer(progressive, "jpeg");
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(picture)) << writer.errorString().toStdString();
    // The progressive file claiming 20000 x 20000: 1.2 GB of coefficients.
    QFile in(progressive);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray claimed = in.readAll();
    const qsizetype frame = claimed.indexOf("\xff\xc2");
    ASSERT_GT(frame, 0);
    claimed.replace(frame + 5, 4, QByteArray("\x4e\x20\x4e\x20", 4));
    const QString hostile = folder.filePath(QStringLiteral("hostile.jpg"));
    QFile out(hostile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(claimed);
    out.close();

    // 1024 x 768 pixels are 3 MiB; 0 is Qt's "no limit".
    struct Case {
        QString file;
        int limit;
        bool drawn;
    };
    const std::vector<Case> cases{{progressive, 2, false}, {progressive, 3, true}, {scans, 2, false},
                                  {scans, 0, true},        {baseline, 2, true},    {hostile, 256, false}};
    const std::vector<Area> monitor{{0, 0, 64, 48}};
    std::vector<std::uint32_t> inOneScan(std::size_t{64} * 48);
    ASSERT_TRUE(answered(draw(baseline, monitor, Stretch, {inOneScan.data(), 64, 48, 64})));
    const int before = QImageReader::allocationLimit();
    for (const Case& c : cases) {
        QImageReader::setAllocationLimit(c.limit);
        std::vector<std::uint32_t> root(std::size_t{64} * 48);
        const Expected<void, QString> drawn = draw(c.file, monitor, Stretch, {root.data(), 64, 48, 64});
        const Expected<QImage, QString> decoded = decodeFor(c.file, monitor, Stretch);
        EXPECT_EQ(bool(drawn), c.drawn) << c.file.toStdString() << " at " << c.limit;
        EXPECT_EQ(bool(decoded), c.drawn) << c.file.toStdString() << " at " << c.limit;
        // The same coefficients in three scans draw the same pixels.
        if (c.file == scans && drawn) {
            EXPECT_EQ(root, inOneScan);
        }
        if (!c.drawn && !drawn && !decoded) {
            EXPECT_TRUE(drawn.error().startsWith(c.file) && drawn.error().contains(QStringLiteral("too large")))
                << drawn.error().toStdString();
            EXPECT_EQ(decoded.error(), drawn.error());
        }
    }
    QImageReader::setAllocationLimit(before);
}

// Each kind that is decoded row by row tells its first rows while the root's
// last row is still to be drawn, so that they can go to the X server meanwhile.
TEST(DrawTest, TellsRowsWhileTheRestIsDecoded) {
    const int width = 200, height = 120;
    const std::vector<Area> monitor{{0, 0, width, height}};
    for (const char* name : {"photo.jpg", "own-size.jpg", "rgba.png", "eight.bmp", "rle8.bmp", "plain.gif"}) {
        const QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString file = folder.filePath(QString::fromLatin1(name));
        const QString kind = QString::fromLatin1(name);
        if (kind == QStringLiteral("rgba.png"))
            ASSERT_TRUE(writePng(file, {331, 207}, PngKind{PNG_COLOR_TYPE_RGB_ALPHA}));
        else if (kind == QStringLiteral("eight.bmp"))
            ASSERT_TRUE(writeBmp(file, photo({331, 207}), BmpKind{40, false, 8}));
        else if (kind == QStringLiteral("rle8.bmp"))
            ASSERT_TRUE(writeBmp(file, photo({331, 207}), BmpKind{40, false, 8, 0, 1, {}, 200}));
        else if (kind == QStringLiteral("plain.gif"))
            ASSERT_TRUE(writeGif(file, {331, 207}, GifKind{}));
        else
            ASSERT_TRUE(photo(kind == QStringLiteral("own-size.jpg") ? QSize(width, height) : QSize(640, 400))
                            .save(file, nullptr, 90));
        std::vector<std::uint32_t> drawn(std::size_t(width * height), RowsTold::kUndrawn);
        RowsTold told({drawn.data(), width, height, width});
        ASSERT_TRUE(answered(draw(file, monitor, Stretch, {drawn.data(), width, height, width}, told.callback())));
        EXPECT_TRUE(told.heldTheirFinalPixels()) << name;
        EXPECT_TRUE(told.toldBeforeTheLastRow()) << name;
        EXPECT_EQ(told.restarts(), 0) << name;
    }
}

// A GIF cut short halfway through its frame: giflib gives up after the rows
// it had, and Qt's reader draws the root anew, so its rows are told again.
TEST(DrawTest, TellsEveryRowAgainWhenQtsReaderTakesOver) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString whole = folder.filePath(QStringLiteral("whole.gif"));
    ASSERT_TRUE(writeGif(whole, {331, 207}, GifKind{}));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString cut = folder.filePath(QStringLiteral("cut.gif"));
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The first of the three frames is about a third of the file.
    out.write(bytes.left(bytes.size() / 5));
    out.close();
    ASSERT_FALSE(QImage(cut).isNull()) << "Qt's reader shows what the file holds";

    const int width = 200, height = 120;
    const std::vector<Area> monitor{{0, 0, width, height}};
    std::vector<std::uint32_t> drawn(std::size_t(width * height), RowsTold::kUndrawn);
    RowsTold told({drawn.data(), width, height, width});
    ASSERT_TRUE(answered(draw(cut, monitor, Stretch, {drawn.data(), width, height, width}, told.callback())));
    EXPECT_TRUE(told.heldTheirFinalPixels());
    EXPECT_EQ(told.restarts(), 1);
}

// A header that claims a picture one pixel wide and forty million high,
// filled onto a monitor: its scaled height is past what an int holds, and is
// bounded before it becomes one (the sanitizer builds fail otherwise). Past
// the allocation limit, the picture is refused with Qt's reason.
TEST(DecodeTest, RefusesAThinPictureTooTallToFillAMonitor) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QByteArray file("BM", 2);
    const auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) file.append(char(v >> (8 * i)));
    };
    put(14 + 40 + 8 + 4, 4), put(0, 4), put(14 + 40 + 8, 4);
    put(40, 4), put(1, 4), put(40'000'000, 4), put(1, 2), put(8, 2), put(1, 4), put(4, 4);
    put(0, 4), put(0, 4), put(2, 4), put(0, 4);
    put(0x00ffffff, 4), put(0x00000000, 4);
    put(0x01000101, 4);  // one pixel of colour 1, then the end
    const QString path = folder.filePath(QStringLiteral("thin.bmp"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(16);
    std::vector<std::uint32_t> root(std::size_t{64} * 48);
    const Expected<void, QString> refused =
        draw(path, std::vector<Area>{{0, 0, 64, 48}}, Keep, {root.data(), 64, 48, 64});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().startsWith(path)) << refused.error().toStdString();
    QImageReader::setAllocationLimit(limit);
}

TEST(DecodeTest, SaysWhyAFileCannotBeRead) {
    const QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("broken.jpg"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("\xff\xd8 not really a JPEG");
    out.close();
    const Expected<QImage, QString> refused = decodeFor(file, std::vector<Area>{{0, 0, 64, 64}}, Stretch);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().startsWith(file)) << refused.error().toStdString();
}

// A screen's canvas: zeros, every word of it writable, owned by one buffer
// at a time, and a size past what can be addressed is refused as memory, not a crash.
TEST(LargeBufferTest, IsAZeroedArrayThatMovesAndRefusesTheImpossible) {
    for (const Pages pages : {Pages::Huge, Pages::Small}) {
        constexpr std::size_t kWords = std::size_t(3840) * 2160 + 7;  // not a whole number of huge pages
        LargeBuffer<std::uint32_t> buffer(kWords, pages);
        ASSERT_EQ(buffer.size(), kWords);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint32_t w) { return w == 0; }));
        for (std::size_t i = 0; i < kWords; ++i) buffer[i] = std::uint32_t(i);
        std::uint32_t* const words = buffer.data();
        LargeBuffer<std::uint32_t> moved = std::move(buffer);
        EXPECT_EQ(moved.data(), words);
        EXPECT_EQ(moved[kWords - 1], std::uint32_t(kWords - 1));
        moved = LargeBuffer<std::uint32_t>(16, pages);
        EXPECT_EQ(moved.size(), 16U);
        EXPECT_EQ(moved[15], 0U);
        EXPECT_TRUE(LargeBuffer<std::uint32_t>().empty());
        EXPECT_THROW(LargeBuffer<std::uint32_t>(~std::size_t(0) / 2, pages), std::bad_alloc);
    }
}

// A picture must look the same on every machine: each vector loop this CPU
// runs makes the plain loop's sums, for shrinking and enlarging, rows too
// short for a whole vector, a row's last pixels, and sums of many rows.
TEST(ScaleKernelsTest, EveryLoopMakesThePlainLoopsSums) {
    using detail::Kernel;
    const struct {
        int length, target;
    } kAxes[] = {{2000, 1920}, {4000, 1920}, {1500, 1080}, {6000, 1920}, {800, 1920},
                 {7, 3},       {5, 9},       {3, 1},       {17, 17 * 3}, {1920, 97}};
    std::mt19937 random(7);
    std::vector<Kernel> kernels;
    for (Kernel k : {Kernel::Ssse3, Kernel::Avx2})
        if (k <= detail::widestKernel()) kernels.push_back(k);
    if (kernels.empty()) GTEST_SKIP() << "this CPU runs the plain loop only";
    for (const auto& axis : kAxes) {
        SCOPED_TRACE(std::to_string(axis.length) + " to " + std::to_string(axis.target));
        // Across: a row starting one pixel in, as a filled picture's cropped part does.
        const detail::Taps across = detail::tapsFor(1, axis.length, axis.target);
        const detail::PairedTaps paired = detail::pairedTaps(across, axis.length + 1);
        std::vector<std::uint32_t> row(std::size_t(axis.length) + 1);
        for (std::uint32_t& p : row) p = random();
        std::vector<std::uint32_t> plain(std::size_t(axis.target)), vector(plain.size());
        detail::narrowRow(row.data(), across, paired, axis.target, plain.data(), Kernel::Plain);
        for (Kernel k : kernels) {
            detail::narrowRow(row.data(), across, paired, axis.target, vector.data(), k);
            EXPECT_EQ(vector, plain) << "across, loop " << int(k);
        }
        // Down: each target row from its source rows, of widths around a vector's.
        const detail::Taps down = detail::tapsFor(0, axis.length, axis.target);
        for (int width : {1, 3, 8, 13, 1920}) {
            std::vector<std::vector<std::uint32_t>> rows(std::size_t(axis.length), std::vector<std::uint32_t>(width));
            for (auto& r : rows)
                for (std::uint32_t& p : r) p = random();
            std::vector<std::uint32_t> plainRow(static_cast<std::size_t>(width)), vectorRow(plainRow.size());
            for (int y = 0; y < axis.target; y += std::max(1, axis.target / 5)) {
                std::vector<const std::uint32_t*> sources;
                for (int k = 0; k < down.count[std::size_t(y)]; ++k)
                    sources.push_back(rows[std::size_t(down.first[std::size_t(y)]) + std::size_t(k)].data());
                const std::int32_t* w = down.weights.data() + down.offset[std::size_t(y)];
                detail::blendRows(sources.data(), w, int(sources.size()), width, plainRow.data(), Kernel::Plain);
                for (Kernel k : kernels) {
                    detail::blendRows(sources.data(), w, int(sources.size()), width, vectorRow.data(), k);
                    EXPECT_EQ(vectorRow, plainRow) << "down, row " << y << ", width " << width << ", loop " << int(k);
                }
            }
        }
    }
}

}  // namespace
