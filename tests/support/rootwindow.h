#pragma once

#include <xcb/xcb.h>

#include <QImage>
#include <QString>

namespace zelto::test {

// The X root window as another client sees it, on a connection of the test's own.
class RootWindow {
public:
    RootWindow();
    ~RootWindow();
    RootWindow(const RootWindow&) = delete;
    RootWindow& operator=(const RootWindow&) = delete;

    [[nodiscard]] bool connected() const;
    // A root property of type PIXMAP, 0 when unset.
    [[nodiscard]] uint32_t pixmapProperty(const char* name) const;
    [[nodiscard]] bool pixmapExists(uint32_t pixmap) const;
    // What the root window shows (its background: no window covers it).
    [[nodiscard]] QImage pixels() const;
    [[nodiscard]] QSize size() const;

private:
    xcb_connection_t* conn_;
    xcb_screen_t* screen_ = nullptr;
};

// A picture of four coloured quarters with a band down its left edge, so that
// sample points tell stretched from filled, and the right picture from a wrong one.
[[nodiscard]] QImage quarters(QSize size, QColor band = Qt::magenta);
// True when each colour channel is within `tolerance` (for JPEG).
[[nodiscard]] bool near(QRgb a, QRgb b, int tolerance = 24);
[[nodiscard]] QString describe(QRgb c);

}  // namespace zelto::test
