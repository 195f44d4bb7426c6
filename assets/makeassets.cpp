// Draws the window's pictures: the background of pale-yellow petals around a
// dark grey disc, the smiley window icon and the open-folder dialog icon.
// Usage: zelto_makeassets <output folder>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cstdio>

namespace {

QImage background() {
    QImage img(1024, 768, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(512, 384);
    // Three rings of overlapping, half-transparent petals.
    const struct {
        // Petals in the ring; they stand 360 / count degrees apart.
        int count;
        qreal length;
        qreal width;
        // Degrees the whole ring is rotated by. The outer ring steps by 15 degrees and starts at
        // 7.5, the inner one steps by 30 and starts at 15, so both begin half a step off the
        // vertical.
        qreal turn;
        int alpha;
    } rings[] = {{24, 470, 120, 7.5, 70}, {18, 330, 110, 0, 90}, {12, 200, 90, 15, 110}};
    // Longest ring first, so that the shorter petals are painted over the longer ones.
    for (const auto& ring : rings) {
        for (int i = 0; i < ring.count; ++i) {
            // Without the save and restore, the moves and turns would add up from petal to petal.
            p.save();
            p.translate(centre);
            p.rotate(ring.turn + 360.0 * i / ring.count);
            QPainterPath petal;
            petal.moveTo(0, 0);
            // The petal points up, towards negative y, and the second curve mirrors the first in
            // x. At length 470 the tips near the vertical pass the 384 pixels available there and
            // are cut off by the picture's edge.
            petal.cubicTo(ring.width, -ring.length * 0.35, ring.width * 0.6, -ring.length * 0.9, 0, -ring.length);
            petal.cubicTo(-ring.width * 0.6, -ring.length * 0.9, -ring.width, -ring.length * 0.35, 0, 0);
            QLinearGradient shade(0, 0, 0, -ring.length);
            // More opaque at the base than at the tip: 110 down to 70 in the outer ring.
            shade.setColorAt(0, QColor(250, 232, 140, ring.alpha + 40));
            shade.setColorAt(1, QColor(255, 246, 196, ring.alpha));
            p.setBrush(shade);
            p.setPen(QPen(QColor(235, 210, 120, 120), 1.2));
            p.drawPath(petal);
            p.restore();
        }
    }
    // Painted last, because the disc has to cover the point where all the petals meet.
    p.setPen(QPen(QColor(40, 40, 40), 2));
    QRadialGradient disc(centre, 70);
    disc.setColorAt(0, QColor(96, 96, 96));
    disc.setColorAt(1, QColor(56, 56, 56));
    p.setBrush(disc);
    p.drawEllipse(centre, 66, 66);
    return img;
}

// Positions are fractions of the size, so one drawing serves both the 16 and the 32 pixel icon;
// the pen alone switches at 32.
QImage smiley(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const qreal pen = size >= 32 ? 2.0 : 1.2;
    p.setPen(QPen(Qt::black, pen));
    p.setBrush(QColor(255, 221, 0));
    // Inset by half the pen, since the outline is centred on the edge: at size 32 the rectangle
    // runs from 1 to 31 and the stroke fills 0 to 32.
    p.drawEllipse(QRectF(pen / 2, pen / 2, s - pen, s - pen));
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    const qreal eye = s * 0.09;
    p.drawEllipse(QPointF(s * 0.35, s * 0.38), eye, eye * 1.3);
    p.drawEllipse(QPointF(s * 0.65, s * 0.38), eye, eye * 1.3);
    p.setPen(QPen(Qt::black, pen));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. From
    // 200 over 140 degrees ends at 340, an arc centred on the bottom at 270.
    p.drawArc(QRectF(s * 0.25, s * 0.3, s * 0.5, s * 0.45), 200 * 16, 140 * 16);
    return img;
}

QImage folder(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(QPen(QColor(120, 90, 0), size >= 32 ? 1.5 : 1.0));
    // The back of the folder with its tab.
    QPainterPath back;
    back.moveTo(s * 0.06, s * 0.22);
    back.lineTo(s * 0.38, s * 0.22);
    back.lineTo(s * 0.46, s * 0.30);
    back.lineTo(s * 0.86, s * 0.30);
    back.lineTo(s * 0.86, s * 0.86);
    back.lineTo(s * 0.06, s * 0.86);
    back.closeSubpath();
    p.setBrush(QColor(230, 180, 30));
    p.drawPath(back);
    // The open front, tilted forward.
    QPainterPath front;
    // Top and bottom edges are both 0.80 wide, the top moved right by 0.14, which gives the slant.
    // The bottom lies level with the back's at 0.86.
    front.moveTo(s * 0.18, s * 0.44);
    front.lineTo(s * 0.98, s * 0.44);
    front.lineTo(s * 0.84, s * 0.86);
    front.lineTo(s * 0.04, s * 0.86);
    front.closeSubpath();
    p.setBrush(QColor(255, 215, 70));
    p.drawPath(front);
    return img;
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // The first save that fails ends the chain and makes the exit code 1; pictures already written
    // stay. The folder must exist, as save does not create it.
    const bool ok = background().save(dir + QStringLiteral("/background.jpg"), "JPG", 90) &&
                    smiley(32).save(dir + QStringLiteral("/zelto-32.png")) &&
                    smiley(16).save(dir + QStringLiteral("/zelto-16.png")) &&
                    folder(32).save(dir + QStringLiteral("/folder-32.png")) &&
                    folder(16).save(dir + QStringLiteral("/folder-16.png"));
    return ok ? 0 : 1;
}
