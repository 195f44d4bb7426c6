#include "platform/desktop/x11rootbackend.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <QRect>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "platform/desktop/largebuffer.h"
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

// The monitors' rectangles on the root, or the whole root when RandR cannot
// tell. RandR's data should have been asked for (xcb_prefetch_extension_data).
std::vector<Area> monitors(xcb_connection_t* conn, const xcb_screen_t* screen) {
    const Area whole{0, 0, screen->width_in_pixels, screen->height_in_pixels};
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_randr_id);
    if (!ext || !ext->present) return {whole};
    // Both asked at once, a round trip saved: the server takes the version
    // first. One older than 1.5 refuses the monitors, and that error is
    // collected here, never left in the queue that the change reads for its own.
    const xcb_randr_query_version_cookie_t askedVersion = xcb_randr_query_version(conn, 1, 5);
    const xcb_randr_get_monitors_cookie_t askedMonitors = xcb_randr_get_monitors(conn, screen->root, 1);
    auto version = reply(xcb_randr_query_version_reply(conn, askedVersion, nullptr));
    xcb_generic_error_t* error = nullptr;
    auto answer = reply(xcb_randr_get_monitors_reply(conn, askedMonitors, &error));
    std::free(error);
    if (!version || (version->major_version == 1 && version->minor_version < 5)) return {whole};
    std::vector<Area> areas;
    const QRect root(whole.x, whole.y, whole.width, whole.height);
    if (answer)
        for (auto it = xcb_randr_get_monitors_monitors_iterator(answer.get()); it.rem; xcb_randr_monitor_info_next(&it))
            if (const QRect r = QRect(it.data->x, it.data->y, it.data->width, it.data->height) & root; !r.isEmpty())
                areas.push_back({r.x(), r.y(), r.width(), r.height()});
    if (areas.empty()) areas.push_back(whole);
    return areas;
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

xcb_intern_atom_cookie_t askAtom(xcb_connection_t* conn, const char* name) {
    return xcb_intern_atom(conn, 0, uint16_t(std::strlen(name)), name);
}

xcb_atom_t atomOf(xcb_connection_t* conn, xcb_intern_atom_cookie_t asked) {
    auto answer = reply(xcb_intern_atom_reply(conn, asked, nullptr));
    return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_get_property_cookie_t askPixmapProperty(xcb_connection_t* conn, xcb_window_t root, xcb_atom_t property) {
    return xcb_get_property(conn, 0, root, property, XCB_ATOM_PIXMAP, 0, 1);
}

xcb_pixmap_t pixmapOf(xcb_connection_t* conn, xcb_get_property_cookie_t asked) {
    auto answer = reply(xcb_get_property_reply(conn, asked, nullptr));
    if (!answer || answer->format != 32 || xcb_get_property_value_length(answer.get()) != 4) return XCB_NONE;
    return *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(answer.get()));
}

// Whether an id names a pixmap of the root's depth on its screen: a stale
// property may name anything by now, and killing its owner must never end
// an innocent client. Both questions go out before either answer is awaited.
class RootPixmapCheck {
public:
    RootPixmapCheck(xcb_connection_t* conn, xcb_pixmap_t id)
        : conn_(conn), geometry_(xcb_get_geometry(conn, id)), window_(xcb_get_window_attributes(conn, id)) {}
    ~RootPixmapCheck() {
        if (answered_) return;
        xcb_discard_reply(conn_, geometry_.sequence);
        xcb_discard_reply(conn_, window_.sequence);
    }
    RootPixmapCheck(const RootPixmapCheck&) = delete;
    RootPixmapCheck& operator=(const RootPixmapCheck&) = delete;

    [[nodiscard]] bool passes(const xcb_screen_t* screen) {
        answered_ = true;
        xcb_generic_error_t* error = nullptr;
        auto geometry = reply(xcb_get_geometry_reply(conn_, geometry_, &error));
        std::free(error);
        // A window answers for its attributes; a pixmap does not.
        error = nullptr;
        auto window = reply(xcb_get_window_attributes_reply(conn_, window_, &error));
        const bool pixmap = !window && error && error->error_code == XCB_WINDOW;
        std::free(error);
        return pixmap && geometry && geometry->root == screen->root && geometry->depth == screen->root_depth;
    }

private:
    xcb_connection_t* conn_;
    xcb_get_geometry_cookie_t geometry_;
    xcb_get_window_attributes_cookie_t window_;
    bool answered_ = false;
};

// The root pixmap properties' atoms, asked for when the connection opens and
// read once the picture is drawn, so that no round trip waits for them.
struct RootAtoms {
    xcb_intern_atom_cookie_t rootmap;
    xcb_intern_atom_cookie_t esetroot;
};

RootAtoms askRootAtoms(xcb_connection_t* conn) {
    return {askAtom(conn, "_XROOTPMAP_ID"), askAtom(conn, "ESETROOT_PMAP_ID")};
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

// A graphics context on a drawable, freed after what is drawn with it.
class GraphicsContext {
public:
    GraphicsContext(xcb_connection_t* conn, xcb_drawable_t drawable) : conn_(conn), id_(xcb_generate_id(conn)) {
        xcb_create_gc(conn_, id_, drawable, 0, nullptr);
    }
    ~GraphicsContext() { xcb_free_gc(conn_, id_); }
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;
    operator xcb_gcontext_t() const { return id_; }  // NOLINT(google-explicit-constructor)

private:
    xcb_connection_t* conn_;
    xcb_gcontext_t id_;
};

// The screen `number` of the connection's display.
Expected<const xcb_screen_t*, QString> screenOf(xcb_connection_t* conn, int number) {
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < number && roots.rem; ++i) xcb_screen_next(&roots);
    if (!roots.rem) return unexpected(QStringLiteral("the X display has no screen %1").arg(number));
    return static_cast<const xcb_screen_t*>(roots.data);
}

// Sends the canvas's rows into the pixmap in bands as they are drawn, so
// that the server copies them in while the rest of the picture is decoded.
// Bands of about 120 KiB, far below what one request may carry: the server
// reads a request larger than its buffer into a buffer grown for it and
// shrinks it again afterwards, so a screen in one request is megabytes of new
// memory for the server at every change, while bands this size stay in the
// heap memory it already has. A server whose layout is not the canvas's own
// gets each band converted.
class BandSender {
public:
    BandSender(xcb_connection_t* conn, xcb_pixmap_t pixmap, xcb_gcontext_t gc, const xcb_screen_t* screen,
               const ServerFormat& format, rootpixels::Rgb32View canvas)
        : conn_(conn), pixmap_(pixmap), gc_(gc), depth_(screen->root_depth), format_(format), canvas_(canvas),
          stride_(rootpixels::bytesPerLine(format, canvas.width)), native_(rootpixels::isNativeRgb32(format)) {
        constexpr std::size_t kBand = std::size_t(120) << 10;
        const std::size_t maxBytes = std::min(std::size_t(xcb_get_maximum_request_length(conn)) * 4 - 64, kBand);
        rowsPerBand_ = std::max(1, int(maxBytes / stride_));
        if (!native_) converted_.resize(stride_ * std::size_t(rowsPerBand_));
    }

    // Rows [from, to) of the canvas are drawn: every whole band of them goes
    // out now, the rest with the next rows. Rows drawn again are sent again.
    void drawn(int from, int to) {
        sent_ = std::min(sent_, from);
        while (to - sent_ >= rowsPerBand_) send(rowsPerBand_);
    }
    // Whatever is left, once the whole canvas is drawn.
    void finish() {
        while (sent_ < canvas_.height) send(std::min(rowsPerBand_, canvas_.height - sent_));
    }

private:
    void send(int rows) {
        const std::uint32_t* first = canvas_.pixels + std::ptrdiff_t(sent_) * canvas_.stride;
        const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(first);
        if (!native_) {
            // Cannot fail: set() took only a format convert() writes, and the buffer holds a band.
            (void)rootpixels::convert({first, canvas_.width, rows, canvas_.stride}, format_, converted_);
            bytes = converted_.data();
        }
        xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, std::uint16_t(canvas_.width), std::uint16_t(rows),
                      0, std::int16_t(sent_), 0, depth_, std::uint32_t(stride_ * std::size_t(rows)), bytes);
        sent_ += rows;
    }

    xcb_connection_t* conn_;
    xcb_pixmap_t pixmap_;
    xcb_gcontext_t gc_;
    std::uint8_t depth_;
    ServerFormat format_;
    rootpixels::Rgb32View canvas_;
    std::size_t stride_;
    bool native_;
    int rowsPerBand_ = 1;
    int sent_ = 0;  // rows [0, sent_) have gone out
    std::vector<std::uint8_t> converted_;
};

// Draws `file` into `pixmap` (the root's size and depth) and sends it as it
// is drawn. Not through shared memory: a segment is new memory on both sides
// every time, and its first writes and the server's first reads cost more
// than the copy through the socket into buffers the server already has.
Expected<void, QString> drawInto(xcb_connection_t* conn, xcb_pixmap_t pixmap, const xcb_screen_t* screen,
                                 const ServerFormat& format, std::span<const Area> monitors, const QString& file,
                                 WallpaperStyle style) {
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    const GraphicsContext gc(conn, pixmap);
    LargeBuffer<std::uint32_t> canvas;
    try {
        canvas = LargeBuffer<std::uint32_t>(std::size_t(width) * std::size_t(height));
    } catch (const std::bad_alloc&) {
        return unexpected(QStringLiteral("not enough memory for a picture of the screen's size"));
    }
    const rootpixels::Rgb32Buffer drawn{canvas.data(), width, height, width};
    BandSender bands(conn, pixmap, gc, screen, format, drawn);
    if (Expected<void, QString> done =
            rootpixels::draw(file, monitors, style, drawn, [&bands](int from, int to) { bands.drawn(from, to); });
        !done)
        return done;
    bands.finish();
    // Written out before the canvas goes.
    xcb_flush(conn);
    return {};
}

// Makes `pixmap` the root's picture and its properties, kept after this
// connection closes; then frees the picture it replaced when that was a
// setter's own (never another client's window or resource).
Expected<void, QString> showOnRoot(Connection& connection, const xcb_screen_t* screen, RootAtoms atoms,
                                   xcb_pixmap_t pixmap) {
    xcb_connection_t* conn = connection.get();
    const xcb_atom_t rootmap = atomOf(conn, atoms.rootmap);
    const xcb_atom_t esetroot = atomOf(conn, atoms.esetroot);
    if (rootmap == XCB_ATOM_NONE || esetroot == XCB_ATOM_NONE)
        return unexpected(QStringLiteral("the X server refused the root pixmap properties"));
    // Read only now, so that a setter beside this one that changed the root
    // meanwhile has its own pixmap freed, not the one it replaced.
    const xcb_get_property_cookie_t askedPrevious = askPixmapProperty(conn, screen->root, esetroot);
    const xcb_get_property_cookie_t askedRoot = askPixmapProperty(conn, screen->root, rootmap);
    const xcb_pixmap_t previous = pixmapOf(conn, askedPrevious);
    const bool previousIsRoot = pixmapOf(conn, askedRoot) == previous && previous != XCB_NONE;
    // Asked now, answered by the round trip below.
    std::optional<RootPixmapCheck> check;
    if (previousIsRoot) check.emplace(conn, previous);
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
        return unexpected(QStringLiteral("the X server refused the new root pixmap"));
    }
    // Only now is the old picture no longer shown.
    if (check && check->passes(screen)) {
        const xcb_setup_t* setup = xcb_get_setup(conn);
        if ((previous & ~setup->resource_id_mask) != setup->resource_id_base)
            std::free(xcb_request_check(conn, xcb_kill_client_checked(conn, previous)));
    }
    xcb_flush(conn);
    return {};
}

}  // namespace

Expected<void, QString> X11RootBackend::set(const QString& file, WallpaperStyle style) {
    // A connection of its own: the pixmap must outlive Zelto, and a later
    // setter's XKillClient must take only this connection, never Qt's.
    int screenNumber = 0;
    Connection connection(display_, screenNumber);
    xcb_connection_t* conn = connection.get();
    if (connection.broken())
        return unexpected(QStringLiteral("cannot open the X display \"%1\"").arg(QString::fromStdString(display_)));
    const Expected<const xcb_screen_t*, QString> screen = screenOf(conn, screenNumber);
    if (!screen) return unexpected(screen.error());
    const ServerFormat format = formatOf(conn, *screen);
    if (!rootpixels::canConvert(format))
        return unexpected(QStringLiteral("the root window's visual is not a true-colour one Zelto can draw on"));
    xcb_prefetch_extension_data(conn, &xcb_randr_id);
    const RootAtoms atoms = askRootAtoms(conn);
    const std::vector<Area> areas = monitors(conn, *screen);

    const xcb_pixmap_t pixmap = xcb_generate_id(conn);
    xcb_create_pixmap(conn, (*screen)->root_depth, pixmap, (*screen)->root, (*screen)->width_in_pixels,
                      (*screen)->height_in_pixels);
    // A failure leaves the pixmap unused; it goes with the connection.
    if (Expected<void, QString> drawn = drawInto(conn, pixmap, *screen, format, areas, file, style); !drawn)
        return drawn;
    return showOnRoot(connection, *screen, atoms, pixmap);
}

}  // namespace zelto
