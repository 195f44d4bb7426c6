/*
 * Turns twip measures into device pixels for Qt: the layout code does the arithmetic, and the
 * functions here repack its boxes as QRect.
 */
#include "platform/qt/twips.h"

#include <QWidget>

#include "ports/twips.h"

namespace zelto {

int twipsToPixels(int twips, qreal dpi) { return layout::twipsToPixels(twips, dpi); }

QRect twipsRect(int left, int top, int width, int height, qreal dpi) {
    const layout::PixelBox box = layout::toPixels({left, top, width, height}, dpi);
    // QRect's two-point constructor takes the last pixel inside, so edges 0 and 10 become corners
    // 0 and 9, ten pixels wide.
    return QRect(QPoint(box.left, box.top), QPoint(box.right - 1, box.bottom - 1));
}

QRect twipsRect(const layout::Box& box, qreal dpi) { return twipsRect(box.left, box.top, box.width, box.height, dpi); }

QRect ruleRect(const layout::Box& box, qreal dpi) {
    const layout::PixelBox line = layout::rulePixels(box, dpi);
    return QRect(QPoint(line.left, line.top), QPoint(line.right - 1, line.bottom - 1));
}

qreal screenDpi(const QWidget* widget) { return widget->logicalDpiX(); }

}  // namespace zelto
