#include "platform/qt/twips.h"

#include <QWidget>
#include <cmath>

namespace zelto {

int twipsToPixels(int twips, qreal dpi) { return static_cast<int>(std::lround(twips * dpi / 1440.0)); }

QRect twipsRect(int left, int top, int width, int height, qreal dpi) {
    const int x = twipsToPixels(left, dpi);
    const int y = twipsToPixels(top, dpi);
    // Edges are rounded, not sizes, so neighbouring controls never drift apart.
    return QRect(QPoint(x, y), QPoint(twipsToPixels(left + width, dpi) - 1, twipsToPixels(top + height, dpi) - 1));
}

qreal screenDpi(const QWidget* widget) { return widget->logicalDpiX(); }

}  // namespace zelto
