// The root setter's own decoders (JPEG, turned by its Exif data or not, PNG
// of every depth, BMP, GIF) and Qt's readers behind them: whatever the
// bytes, a picture is drawn within the root, or a reason is given, and the
// decode for the same monitors is a picture or a reason too. Rows the drawing
// tells as drawn come top to bottom (again from the top only when Qt's reader
// takes over) and keep their pixels; a drawn root has had every row told. The first byte
// picks the monitors and the style, so that the scaling and turning sizes
// vary with the file.
// Built once for every kind and once for each decoder on its own, so that
// each decoder has fuzzing time of its own: ZELTO_FUZZ_KIND names the kind of
// file that one draws (others are passed over), and "turned" gives every JPEG
// an Exif orientation, 2 to 8, picked by the input's second byte.
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch.h"
#include "platform/desktop/rootpixels.h"

using namespace zelto;
using namespace zelto::rootpixels;

#ifndef ZELTO_FUZZ_KIND
#define ZELTO_FUZZ_KIND ""
#endif

namespace {

constexpr std::string_view kKind = ZELTO_FUZZ_KIND;

bool ofKind(std::string_view file) {
    using namespace std::string_view_literals;
    if (kKind.empty()) return true;
    if (kKind == "bmp") return file.starts_with("BM"sv);
    if (kKind == "png") return file.starts_with("\x89PNG"sv);
    if (kKind == "gif") return file.starts_with("GIF8"sv);
    return file.starts_with("\xff\xd8"sv);  // jpeg, turned
}

// The JPEG with an APP1 of one Exif entry, Orientation, right after its SOI.
std::string turned(std::string_view jpeg, int orientation) {
    static const char exif[] =
        "\xff\xe1\x00\x22"
        "Exif\0\0MM\x00\x2a\x00\x00\x00\x08\x00\x01"
        "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x01\x00\x00"
        "\x00\x00\x00\x00";
    std::string out(exif, sizeof exif - 1);
    out[29] = char(orientation);
    return std::string(jpeg.substr(0, 2)) + out + std::string(jpeg.substr(2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_pictures";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* made = new QGuiApplication(argc, argv);
        // Headers may claim pictures of gigapixels: refused early, as they are
        // past a user's limit, rather than decoded for minutes.
        QImageReader::setAllocationLimit(16);
        return made;
    }();
    (void)app;
    const std::size_t head = kKind == "turned" ? 2 : 1;
    if (size < head) return 0;
    const std::uint8_t pick = data[0];
    const std::string_view picture = fuzz::bytes(data + head, size - head);
    if (!ofKind(picture)) return 0;
    const std::filesystem::path file = fuzz::scratchHome().path() / "picture";
    test::writeBytes(file, kKind == "turned" ? turned(picture, 2 + data[1] % 7) : std::string(picture));

    const WallpaperStyle style = pick & 1 ? WallpaperStyle::Keep : WallpaperStyle::Stretch;
    const int width = 16 + (pick >> 1 & 7) * 9, height = 12 + (pick >> 4 & 7) * 7;
    const std::array<Area, 2> monitors{{{0, 0, width - 5, height}, {width / 2, 3, width / 2, height - 3}}};
    const std::span<const Area> shown(monitors.data(), pick & 0x80 ? 2 : 1);
    // One word more than each row: it must be left as it is.
    constexpr std::uint32_t kCanary = 0x5a5a5a5au;
    const int stride = width + 1;
    std::vector<std::uint32_t> root(std::size_t(stride) * std::size_t(height), kCanary);
    const QString path = QString::fromStdString(file.string());
    std::vector<std::uint32_t> told(root.size());
    int end = 0;
    const auto tell = [&](int from, int to) {
        ZELTO_FUZZ_CHECK(from < to && to <= height && (from == end || from == 0));
        for (int y = from; y < to; ++y) std::copy_n(root.begin() + y * stride, width, told.begin() + y * stride);
        end = to;
    };
    if (const Expected<void, QString> drawn = draw(path, shown, style, {root.data(), width, height, stride}, tell);
        !drawn) {
        ZELTO_FUZZ_CHECK(!drawn.error().isEmpty());
    } else {
        ZELTO_FUZZ_CHECK(end == height);
        for (int y = 0; y < height; ++y)
            ZELTO_FUZZ_CHECK(
                std::equal(root.begin() + y * stride, root.begin() + y * stride + width, told.begin() + y * stride));
    }
    for (int y = 0; y < height; ++y) ZELTO_FUZZ_CHECK(root[std::size_t(y * stride + width)] == kCanary);

    const Expected<QImage, QString> decoded = decodeFor(path, shown, style);
    ZELTO_FUZZ_CHECK(decoded ? !decoded->isNull() : !decoded.error().isEmpty());
    return 0;
}
