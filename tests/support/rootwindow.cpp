/*
 * Reads back what an X server holds for its root window, and builds and compares the pictures such
 * a reading is checked against. The connection and screen found at construction serve every later
 * query, and each query waits for its reply and frees it. The connected() check comes first,
 * because the other queries use the screen without testing it. Colours from the server and from
 * the test pictures meet as QRgb values, which are compared with a tolerance.
 */
#include "support/rootwindow.h"

#include <QPainter>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zelto::test {

// On a failed connection screen_ stays null, which is what connected() reports.
RootWindow::RootWindow() {
    int screen = 0;
    conn_ = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(conn_)) return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
    screen_ = it.data;
}

// xcb_connect returns an object even when it fails, so there is one to release in either case.
RootWindow::~RootWindow() { xcb_disconnect(conn_); }

bool RootWindow::connected() const { return screen_ != nullptr; }

QSize RootWindow::size() const { return {screen_->width_in_pixels, screen_->height_in_pixels}; }

uint32_t RootWindow::pixmapProperty(const char* name) const {
    // The 1 asks for an existing atom only: a name nobody has interned gives XCB_ATOM_NONE and is
    // not created by asking.
    auto* atom = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 1, uint16_t(std::strlen(name)), name), nullptr);
    if (!atom) return 0;
    const xcb_atom_t id = atom->atom;
    std::free(atom);
    if (id == XCB_ATOM_NONE) return 0;
    auto* prop =
        xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, screen_->root, id, XCB_ATOM_PIXMAP, 0, 1), nullptr);
    uint32_t value = 0;
    // The value lies inside the reply, so it is copied out before the free. An unset property, or
    // one of another type, comes back with no value bytes and leaves 0.
    if (prop && xcb_get_property_value_length(prop) == 4) value = *static_cast<uint32_t*>(xcb_get_property_value(prop));
    std::free(prop);
    return value;
}

bool RootWindow::pixmapExists(uint32_t pixmap) const {
    xcb_generic_error_t* error = nullptr;
    auto* geometry = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, pixmap), &error);
    std::free(error);
    std::free(geometry);
    return geometry != nullptr;
}

// Gives a null image when the pixel size is neither 16 nor 32 bits or when a band cannot be read.
QImage RootWindow::pixels() const {
    const QSize s = size();
    QImage image(s, QImage::Format_RGB32);
    // The root visual's masks and the bits a pixel takes in an image of its depth.
    std::uint32_t masks[3] = {};
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen_->root_visual)
                masks[0] = v.data->red_mask, masks[1] = v.data->green_mask, masks[2] = v.data->blue_mask;
    int bits = 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(conn_)); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen_->root_depth) bits = f.data->bits_per_pixel;
    if (bits != 16 && bits != 32) return {};
    // Row bands keep each reply within the request size.
    const int band = 64;
    for (int y = 0; y < s.height(); y += band) {
        const int rows = std::min(band, s.height() - y);
        auto* reply = xcb_get_image_reply(conn_,
                                          xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, int16_t(y),
                                                        uint16_t(s.width()), uint16_t(rows), ~0u),
                                          nullptr);
        if (!reply) return {};
        // A TrueColor root on a little-endian server; depth 24 is BGRX, like QImage's RGB32.
        const uint8_t* data = xcb_get_image_data(reply);
        // The stride is taken from the reply because rows may be padded: 101 pixels of 16 bits
        // fill 202 bytes, but 204 with rows padded to 32 bits.
        const size_t rowBytes = size_t(xcb_get_image_data_length(reply)) / size_t(rows);
        for (int r = 0; r < rows; ++r) {
            auto* to = reinterpret_cast<QRgb*>(image.scanLine(y + r));
            for (int x = 0; x < s.width(); ++x) {
                const uint8_t* p = data + size_t(r) * rowBytes + size_t(x) * size_t(bits / 8);
                const std::uint32_t value = bits == 16 ? std::uint32_t(p[0] | p[1] << 8)
                                                       : std::uint32_t(p[0] | p[1] << 8 | p[2] << 16);
                int channel[3];
                for (int c = 0; c < 3; ++c) {
                    // Scales a channel of any width to 0..255. For a green mask of 0x07E0 the
                    // shift is 5 and top is 63, so a raw 32 becomes 32 * 255 / 63 = 129 and 63
                    // becomes 255.
                    const std::uint32_t top = masks[c] >> std::countr_zero(masks[c]);
                    channel[c] = top ? int(((value & masks[c]) >> std::countr_zero(masks[c])) * 255 / top) : 0;
                }
                to[x] = qRgb(channel[0], channel[1], channel[2]);
            }
        }
        std::free(reply);
    }
    return image;
}

QImage quarters(QSize size, QColor band) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    // The right and lower quarters take the odd pixel: 101 x 51 gives w = 50 and h = 25, with 51
    // columns on the right and 26 rows below.
    const int w = size.width() / 2, h = size.height() / 2;
    p.fillRect(0, 0, w, h, QColor(220, 30, 30));
    p.fillRect(w, 0, size.width() - w, h, QColor(30, 200, 30));
    p.fillRect(0, h, w, size.height() - h, QColor(30, 30, 220));
    p.fillRect(w, h, size.width() - w, size.height() - h, QColor(230, 210, 40));
    // Painted last, over both left quarters; 200 pixels of width give a band of 10, and fewer than
    // 20 give none.
    p.fillRect(0, 0, size.width() / 20, size.height(), band);
    return image;
}

// The limit is inclusive and alpha is ignored: with a tolerance of 24, channels of 200 and 224
// match, 200 and 225 do not.
bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString describe(QRgb c) { return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)); }

}  // namespace zelto::test
