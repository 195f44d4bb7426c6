// The root setter's own decoders (JPEG, turned by its Exif data or not, PNG
// of every depth, BMP, GIF) and Qt's readers behind them: whatever the
// bytes, a picture is drawn within the root, or a reason is given, and the
// decode for the same monitors is a picture or a reason too. Rows the drawing
// tells as drawn come top to bottom (again from the top only when Qt's reader
// takes over) and keep their pixels; a drawn root has had every row told. The first byte
// picks the monitors and the style, so that the scaling and turning sizes
// vary with the file.
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/scratch.h"
#include "platform/desktop/rootpixels.h"

using namespace zelto;
using namespace zelto::rootpixels;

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
    if (size < 1) return 0;
    const std::uint8_t pick = data[0];
    const std::filesystem::path file = fuzz::scratchHome().path() / "picture";
    test::writeBytes(file, std::string(fuzz::bytes(data + 1, size - 1)));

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
