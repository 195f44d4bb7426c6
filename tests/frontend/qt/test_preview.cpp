// The preview's picture: decoded at the box's size through the wallpaper's
// own decoders, a phone's photo upright as its Exif data says.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "frontend/qt/preview.h"

namespace zelto {
namespace {

class PreviewTest : public testing::Test {
protected:
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    QGuiApplication app_{argc_, argv_};
    QTemporaryDir folder_;
};

bool reddish(QRgb c) { return qRed(c) > 200 && qBlue(c) < 60; }
bool bluish(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60; }

// Stored with its left half red and its right half blue, Orientation 6 (turn
// a quarter clockwise to show): upright, red is on top and blue below.
TEST_F(PreviewTest, ShowsAPhonesPhotoUpright) {
    QImage stored(160, 80, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    QPainter(&stored).fillRect(0, 0, 80, 80, Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(stored.save(&buffer, "JPEG", 95));
    jpeg.insert(2, QByteArray("\xff\xe1\x00\x22"
                              "Exif\0\0MM\x00\x2a\x00\x00\x00\x08\x00\x01"
                              "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                              "\x00\x00\x00\x00",
                              36));
    const QString file = folder_.filePath(QStringLiteral("phone.jpg"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(jpeg);
    out.close();

    const Expected<QImage, QString> loaded = loadPreview(file, QSize(30, 60));
    ASSERT_TRUE(loaded) << loaded.error().toStdString();
    const QImage& preview = *loaded;
    EXPECT_EQ(preview.size(), QSize(30, 60));
    for (int x : {3, 15, 26}) {
        EXPECT_TRUE(reddish(preview.pixel(x, 8))) << x;
        EXPECT_TRUE(bluish(preview.pixel(x, 52))) << x;
    }
}

// What cannot be read says why in the reader's words, as it always has.
TEST_F(PreviewTest, SaysWhyAFileCannotBeRead) {
    const QString file = folder_.filePath(QStringLiteral("broken.png"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not a picture at all");
    out.close();
    const Expected<QImage, QString> loaded = loadPreview(file, QSize(30, 60));
    ASSERT_FALSE(loaded);
    EXPECT_FALSE(loaded.error().isEmpty());
    EXPECT_FALSE(loaded.error().startsWith(file)) << loaded.error().toStdString();
}

}  // namespace
}  // namespace zelto
