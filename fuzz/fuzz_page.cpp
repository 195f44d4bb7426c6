// A page laid out as the child process lays it out: whatever the bytes, the
// layout ends with a picture of the size asked for or with a reason, and
// nothing is left half-made in the staging folder. (Layouts that Qt takes
// minutes over are the child's time limit's business; inputs stay short.)
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/scratch.h"
#include "platform/desktop/staging.h"

using namespace zelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_page";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    const std::filesystem::path home = fuzz::scratchHome().path();
    const std::filesystem::path page = home / "page" / "input.htm";
    test::writeBytes(page, std::string(fuzz::bytes(data, size)));
    const QString staging = QString::fromStdString((home / "staging").string());
    const Expected<QString, QString> picture =
        renderPage(staging, QString::fromStdString(page.string()), QSize(160, 120), kRenderInThisProcess);
    if (picture) {
        const QImage drawn(*picture);
        ZELTO_FUZZ_CHECK(drawn.size() == QSize(160, 120));
        QFile::remove(*picture);
    } else {
        ZELTO_FUZZ_CHECK(!picture.error().isEmpty());
    }
    ZELTO_FUZZ_CHECK(std::filesystem::is_empty(home / "staging"));
    return 0;
}
