#pragma once

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QProxyStyle>
#include <QString>
#include <QWidget>

#include <initializer_list>

namespace zelto {

// An icon from PNG files (one per size), read by Qt's built-in PNG reader
// alone. Left to guess, a reader asks every image plugin whether it knows the
// file, loading them all (TIFF, WebP, MNG and their libraries) into a program
// that never reads those formats at start.
inline QIcon pngIcon(std::initializer_list<QString> files) {
    QIcon icon;
    for (const QString& file : files) {
        QImageReader reader(file, "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

// The desktop's style, with the menu bar's overflow pictures (Qt's own PNGs)
// read as pngIcon does: the menu bar asks for them when it is made, and the
// style's own way would load every image plugin at start for them.
class PngIconStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
        const QString images = QStringLiteral(":/qt-project.org/styles/commonstyle/images/toolbar-ext-");
        if (which == SP_ToolBarHorizontalExtensionButton) {
            const bool rtl = (widget ? widget->layoutDirection() : QGuiApplication::layoutDirection()) ==
                             Qt::RightToLeft;
            const QString stem = images + (rtl ? QStringLiteral("h-rtl-") : QStringLiteral("h-"));
            return pngIcon(
                {stem + QStringLiteral("8.png"), stem + QStringLiteral("16.png"), stem + QStringLiteral("32.png")});
        }
        if (which == SP_ToolBarVerticalExtensionButton)
            return pngIcon({images + QStringLiteral("v-5.png"), images + QStringLiteral("v-10.png"),
                            images + QStringLiteral("v-20.png")});
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

}  // namespace zelto
