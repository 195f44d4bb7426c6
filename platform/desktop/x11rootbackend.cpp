#include "platform/desktop/x11rootbackend.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QImageReader>
#include <QRect>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/desktop/rootpixels.h"

namespace zelto {

namespace {

using rootpixels::Area;
using rootpixels::ServerFormat;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

// The monitors' rectangles on the root, or the whole root when RandR cannot tell.
std::vector<Area> monitors(xcb_connection_t* conn, const xcb_screen_t* screen) {
    const Area whole{0, 0, screen->width_in_pixels, screen->height_in_pixels};
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_randr_id);
    if (!ext || !ext->present) return {whole};
    auto version = reply(xcb_randr_query_version_reply(conn, xcb_randr_query_version(conn, 1, 5), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 5)) return {whole};
    auto answer = reply(xcb_randr_get_monitors_reply(conn, xcb_randr_get_monitors(conn, screen->root, 1), nullptr));
    std::vector<Area> areas;
    const QRect root(whole.x, whole.y, whole.width, whole.height);
    if (answer)
        for (auto it = xcb_randr_get_monitors_monitors_iterator(answer.get()); it.rem; xcb_randr_monitor_info_next(&it))
            if (const QRect r = QRect(it.data->x, it.data->y, it.data->width, it.data->height) & root; !r.isEmpty())
                areas.push_back({r.x(), r.y(), r.width(), r.height()});
    if (areas.empty()) areas.push_back(whole);
    return areas;
}

// Decodes the picture no larger than the biggest monitor needs: a large JPEG
// is then decoded at a fraction of its size, which is most of the time saved.
QImage decode(const QString& file, const std::vector<Area>& screens, WallpaperStyle style, QString& reason) {
    QImageReader reader(file);
    reader.setAutoTransform(true);
    QSize full = reader.size();
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (turned) full.transpose();
    if (full.isValid()) {
        QSize scaled;
        if (style == WallpaperStyle::Stretch) {
            // Stretching drops the proportions anyway: decode straight at the monitors' size.
            for (const Area& r : screens) scaled = scaled.expandedTo(QSize(r.width, r.height));
        } else {
            double factor = 0;
            for (const Area& r : screens)
                factor = std::max({factor, double(r.width) / full.width(), double(r.height) / full.height()});
            scaled = (QSizeF(full) * factor).toSize().expandedTo(QSize(1, 1));
        }
        if (scaled.width() < full.width() || scaled.height() < full.height()) {
            scaled = scaled.boundedTo(full);
            if (turned) scaled.transpose();
            reader.setScaledSize(scaled);
        }
    }
    QImage image = reader.read();
    if (image.isNull()) reason = QStringLiteral("%1: %2").arg(file, reader.errorString());
    return image;
}

// The image format of the root's depth; masks stay 0 unless the root visual is true-colour.
ServerFormat formatOf(xcb_connection_t* conn, const xcb_screen_t* screen) {
    ServerFormat format;
    format.depth = screen->root_depth;
    const xcb_setup_t* setup = xcb_get_setup(conn);
    format.byteOrder = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST ? rootpixels::ByteOrder::LsbFirst
                                                                            : rootpixels::ByteOrder::MsbFirst;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth) {
            format.bitsPerPixel = f.data->bits_per_pixel;
            format.scanlinePad = f.data->scanline_pad;
        }
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual && v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                format.redMask = v.data->red_mask;
                format.greenMask = v.data->green_mask;
                format.blueMask = v.data->blue_mask;
            }
    return format;
}

xcb_atom_t atom(xcb_connection_t* conn, const char* name) {
    auto answer =
        reply(xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, uint16_t(std::strlen(name)), name), nullptr));
    return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_pixmap_t pixmapProperty(xcb_connection_t* conn, xcb_window_t root, xcb_atom_t property) {
    auto answer =
        reply(xcb_get_property_reply(conn, xcb_get_property(conn, 0, root, property, XCB_ATOM_PIXMAP, 0, 1), nullptr));
    if (!answer || answer->format != 32 || xcb_get_property_value_length(answer.get()) != 4) return XCB_NONE;
    return *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(answer.get()));
}

class Connection {
public:
    explicit Connection(const std::string& display, int& screen)
        : conn_(xcb_connect(display.empty() ? nullptr : display.c_str(), &screen)) {}
    ~Connection() { xcb_disconnect(conn_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    [[nodiscard]] xcb_connection_t* get() const { return conn_; }
    [[nodiscard]] bool broken() const { return xcb_connection_has_error(conn_) != 0; }

private:
    xcb_connection_t* conn_;
};

}  // namespace

bool X11RootBackend::set(const QString& file, WallpaperStyle style, QString& reason) {
    // A connection of its own: the pixmap must outlive Zelto, and a later
    // setter's XKillClient must take only this connection, never Qt's.
    int screenNumber = 0;
    Connection connection(display_, screenNumber);
    xcb_connection_t* conn = connection.get();
    if (connection.broken()) {
        reason = QStringLiteral("cannot open the X display \"%1\"").arg(QString::fromStdString(display_));
        return false;
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber && roots.rem; ++i) xcb_screen_next(&roots);
    if (!roots.rem) {
        reason = QStringLiteral("the X display has no screen %1").arg(screenNumber);
        return false;
    }
    const xcb_screen_t* screen = roots.data;
    const ServerFormat format = formatOf(conn, screen);
    if (!rootpixels::canConvert(format)) {
        reason = QStringLiteral("the root window's visual is not a true-colour one Zelto can draw on");
        return false;
    }

    const std::vector<Area> screens = monitors(conn, screen);
    const QImage picture = decode(file, screens, style, reason);
    if (picture.isNull()) return false;
    const QSize rootSize(screen->width_in_pixels, screen->height_in_pixels);
    std::vector<std::uint32_t> canvas(std::size_t(rootSize.width()) * std::size_t(rootSize.height()));
    const rootpixels::Rgb32Buffer drawn{canvas.data(), rootSize.width(), rootSize.height(), rootSize.width()};
    rootpixels::compose(picture, screens, style, drawn);
    // Most servers take the canvas as it is; the others get a converted copy.
    std::vector<std::uint8_t> converted;
    const std::uint8_t* pixels = reinterpret_cast<const std::uint8_t*>(canvas.data());
    if (!rootpixels::isNativeRgb32(format)) {
        converted = rootpixels::convert(drawn, format);
        pixels = converted.data();
    }
    const std::size_t stride = rootpixels::bytesPerLine(format, rootSize.width());

    const xcb_pixmap_t pixmap = xcb_generate_id(conn);
    xcb_create_pixmap(conn, screen->root_depth, pixmap, screen->root, rootSize.width(), rootSize.height());
    const xcb_gcontext_t gc = xcb_generate_id(conn);
    xcb_create_gc(conn, gc, pixmap, 0, nullptr);
    // One request can carry only so much; send the picture in bands of rows.
    const size_t maxBytes = size_t(xcb_get_maximum_request_length(conn)) * 4 - 64;
    const int rowsPerRequest = std::max(1, int(maxBytes / stride));
    for (int y = 0; y < rootSize.height(); y += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, rootSize.height() - y);
        xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, rootSize.width(), rows, 0, int16_t(y), 0,
                      screen->root_depth, uint32_t(stride * rows), pixels + std::size_t(y) * stride);
    }
    xcb_free_gc(conn, gc);

    const xcb_atom_t rootmap = atom(conn, "_XROOTPMAP_ID");
    const xcb_atom_t esetroot = atom(conn, "ESETROOT_PMAP_ID");
    if (rootmap == XCB_ATOM_NONE || esetroot == XCB_ATOM_NONE) {
        reason = QStringLiteral("the X server refused the root pixmap properties");
        return false;
    }
    const xcb_pixmap_t previous = pixmapProperty(conn, screen->root, esetroot);
    const bool previousIsRoot = previous != XCB_NONE && previous == pixmapProperty(conn, screen->root, rootmap);
    for (const xcb_atom_t property : {rootmap, esetroot})
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, screen->root, property, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    xcb_change_window_attributes(conn, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(conn, 0, screen->root, 0, 0, 0, 0);
    xcb_set_close_down_mode(conn, XCB_CLOSE_DOWN_RETAIN_PERMANENT);

    // A round trip: every request above has reached the server, and any
    // error it caused is waiting in the queue.
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    bool failed = connection.broken();
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
        failed = failed || event->response_type == 0;
        std::free(event);
    }
    if (failed) {
        xcb_set_close_down_mode(conn, XCB_CLOSE_DOWN_DESTROY_ALL);
        reason = QStringLiteral("the X server refused the new root pixmap");
        return false;
    }
    // Only now is the old picture no longer shown.
    if (previousIsRoot) {
        const xcb_setup_t* setup = xcb_get_setup(conn);
        if ((previous & ~setup->resource_id_mask) != setup->resource_id_base)
            std::free(xcb_request_check(conn, xcb_kill_client_checked(conn, previous)));
    }
    xcb_flush(conn);
    return true;
}

}  // namespace zelto
