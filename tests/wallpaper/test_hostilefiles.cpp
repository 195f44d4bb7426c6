// Pictures and pages that are somebody else's files: a FIFO in the list, a
// page whose pictures are /dev/zero, a FIFO or a remote address. Each is
// refused or left out at once; none blocks the program or fills its memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <string>

#include "collections/preview.h"
#include "platform/desktop/staging.h"
#include "support/temphome.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class HostileFiles : public testing::Test {
protected:
    // A reader that blocked would hang the test: it ends in a crash instead.
    void SetUp() override { ::alarm(60); }
    void TearDown() override { ::alarm(0); }

    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    QGuiApplication app_{argc_, argv_};
    TempHome home_;
};

TEST_F(HostileFiles, APreviewOfAFifoIsRefusedAtOnce) {
    const fs::path fifo = home_.path() / "picture.jpg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    QString error;
    const QImage image = loadPreview(QString::fromStdString(fifo.string()), QSize(120, 90), &error);
    EXPECT_TRUE(image.isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("not a regular file"))) << error.toStdString();
}

TEST_F(HostileFiles, APageTakesOnlyRegularLocalPictures) {
    const fs::path pics = home_.path() / "page";
    fs::create_directories(pics);
    QImage green(40, 40, QImage::Format_RGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(QString::fromStdString((pics / "green.png").string())));
    ASSERT_EQ(::mkfifo((pics / "fifo.png").c_str(), 0600), 0);
    const fs::path page = pics / "today.htm";
    writeBytes(page,
               "<html><body>"
               "<img src=\"file:///dev/zero\"><img src=\"fifo.png\"><img src=\"http://192.0.2.1/x.png\">"
               "<img src=\"green.png\" width=\"40\" height=\"40\">"
               "</body></html>");
    const fs::path staging = home_.path() / "staging";
    fs::create_directories(staging);

    QString reason;
    const auto start = Clock::now();
    const QString picture = renderPage(QString::fromStdString(staging.string()), QString::fromStdString(page.string()),
                                       QSize(400, 300), reason);
    ASSERT_FALSE(picture.isEmpty()) << reason.toStdString();
    EXPECT_LT(Clock::now() - start, 20s);
    // The one picture that may be read is drawn.
    const QImage drawn(picture);
    bool sawGreen = false;
    for (int y = 0; y < drawn.height() && !sawGreen; ++y)
        for (int x = 0; x < drawn.width() && !sawGreen; ++x) sawGreen = drawn.pixel(x, y) == qRgb(0, 255, 0);
    EXPECT_TRUE(sawGreen);
}

TEST_F(HostileFiles, APageThatIsAFifoIsRefused) {
    const fs::path page = home_.path() / "today.htm";
    ASSERT_EQ(::mkfifo(page.c_str(), 0600), 0);
    QString reason;
    EXPECT_TRUE(renderPage(QString::fromStdString(home_.path().string()), QString::fromStdString(page.string()),
                           QSize(400, 300), reason)
                    .isEmpty());
    EXPECT_TRUE(reason.contains(QStringLiteral("not a regular file"))) << reason.toStdString();
}

}  // namespace
}  // namespace zelto::test
