#pragma once

#include <QRect>

class QWidget;

namespace zelto {

namespace layout {
struct Box;
}

// The window's geometry is given in twips: 1440 to the inch, 15 to a pixel at 96 dpi.
[[nodiscard]] int twipsToPixels(int twips, qreal dpi);
[[nodiscard]] QRect twipsRect(int left, int top, int width, int height, qreal dpi);
[[nodiscard]] QRect twipsRect(const layout::Box& box, qreal dpi);
// The pixels a rule of this box covers (layout::rulePixels).
[[nodiscard]] QRect ruleRect(const layout::Box& box, qreal dpi);
// The screen's real resolution as the widget sees it.
[[nodiscard]] qreal screenDpi(const QWidget* widget);

}  // namespace zelto
