// Pictures and pages that are somebody else's files: a FIFO in the list, a
// page whose pictures are /dev/zero, a FIFO or a remote address. Each is
// refused or left out at once; none blocks the program or fills its memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/qt/preview.h"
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
    void SetUp() override { ::alarm(180); }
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
    const Expected<QImage, QString> image = loadPreview(QString::fromStdString(fifo.string()), QSize(120, 90));
    ASSERT_FALSE(image);
    EXPECT_TRUE(image.error().contains(QStringLiteral("not a regular file"))) << image.error().toStdString();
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

    const auto start = Clock::now();
    const Expected<QString, QString> picture = renderPage(QString::fromStdString(staging.string()),
                                                          QString::fromStdString(page.string()), QSize(400, 300),
                                                          kRenderInThisProcess);
    ASSERT_TRUE(picture) << picture.error().toStdString();
    EXPECT_LT(Clock::now() - start, 20s);
    // The one picture that may be read is drawn.
    const QImage drawn(*picture);
    bool sawGreen = false;
    for (int y = 0; y < drawn.height() && !sawGreen; ++y)
        for (int x = 0; x < drawn.width() && !sawGreen; ++x) sawGreen = drawn.pixel(x, y) == qRgb(0, 255, 0);
    EXPECT_TRUE(sawGreen);
}

TEST_F(HostileFiles, APageThatIsAFifoIsRefused) {
    const fs::path page = home_.path() / "today.htm";
    ASSERT_EQ(::mkfifo(page.c_str(), 0600), 0);
    const Expected<QString, QString> picture = renderPage(QString::fromStdString(home_.path().string()),
                                                          QString::fromStdString(page.string()), QSize(400, 300),
                                                          kRenderInThisProcess);
    ASSERT_FALSE(picture);
    EXPECT_TRUE(picture.error().contains(QStringLiteral("not a regular file"))) << picture.error().toStdString();
}

// Pages that once froze or crashed the program, laid out by the program's own
// child process: each ends as a failure with its reason, or as a picture,
// within the child's time limit, and this process lives on.
TEST_F(HostileFiles, APageIsLaidOutInAChildThatMayFail) {
    struct Case {
        const char* name;
        std::string html;
        bool shown;
    };
    const auto nested = [](int depth) {
        std::string html = "<html><body>";
        for (int i = 0; i < depth; ++i) html += "<table><tr><td>";
        html += "deep";
        for (int i = 0; i < depth; ++i) html += "</td></tr></table>";
        return html + "</body></html>";
    };
    const std::vector<Case> cases{
        {"plain", "<html><body bgcolor=\"#00ff00\"><h1>Today</h1></body></html>", true},
        {"dev zero", "<html><body><img src=\"file:///dev/zero\">x</body></html>", true},
        {"300 nested tables", nested(300), false},
        {"3000 nested tables", nested(3000), false},
    };
    const QString staging = QString::fromStdString((home_.path() / "staging").string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path page = home_.path() / "page.htm";
        writeBytes(page, c.html);
        const auto start = Clock::now();
        const Expected<QString, QString> picture =
            renderPage(staging, QString::fromStdString(page.string()), QSize(640, 480), QStringLiteral(ZELTO_BINARY));
        const QString reason = picture ? QString() : picture.error();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        std::printf("%s: %lld ms, %s\n", c.name, static_cast<long long>(took.count()),
                    picture ? "shown" : reason.toUtf8().constData());
        EXPECT_EQ(bool(picture), c.shown) << reason.toStdString();
        if (c.shown) {
            EXPECT_FALSE(QImage(*picture).isNull());
        } else {
            EXPECT_TRUE(reason.contains(QString::fromStdString(page.string()))) << reason.toStdString();
        }
        EXPECT_LT(took, 60s);
    }
    // Nothing half-made is left in the staging folder.
    for (const auto& e : fs::directory_iterator(home_.path() / "staging"))
        EXPECT_FALSE(QImage(QString::fromStdString(e.path().string())).isNull()) << e.path();
}

}  // namespace
}  // namespace zelto::test
