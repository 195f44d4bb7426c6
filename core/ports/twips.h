#pragma once

#include <cmath>

namespace zelto::layout {

// Geometry in twips (1440 to the inch), as both front ends turn it into pixels.
struct Box {
    int left = 0, top = 0, width = 0, height = 0;
};

// A box in pixels: right and bottom are the first pixels outside it.
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    [[nodiscard]] int width() const { return right - left; }
    [[nodiscard]] int height() const { return bottom - top; }
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// Twips to pixels at `dpi`, to the nearest pixel (half away from zero).
[[nodiscard]] inline int twipsToPixels(int twips, double dpi) {
    return static_cast<int>(std::lround(twips * dpi / 1440.0));
}

// Edges are rounded, not sizes, so neighbouring controls never drift apart.
[[nodiscard]] inline PixelBox toPixels(const Box& twips, double dpi) {
    return PixelBox{twipsToPixels(twips.left, dpi), twipsToPixels(twips.top, dpi),
                    twipsToPixels(twips.left + twips.width, dpi), twipsToPixels(twips.top + twips.height, dpi)};
}

// The pixels a rule covers: a one-pixel line along its box's top edge, or
// along its left edge when the box has no width, both ends included.
[[nodiscard]] inline PixelBox rulePixels(const Box& twips, double dpi) {
    PixelBox line = toPixels(twips, dpi);
    if (twips.width == 0) {
        line.right = line.left + 1;
        line.bottom += 1;
    } else {
        line.bottom = line.top + 1;
        line.right += 1;
    }
    return line;
}

}  // namespace zelto::layout
