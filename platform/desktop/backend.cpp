#include "platform/desktop/backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

#include "platform/desktop/staging.h"

namespace zelto {

namespace {

// Opens the regular file named by `bytes` for reading, without waiting on a FIFO or a device.
bool openPicture(const QByteArray& bytes, QFile& file) {
    const int fd = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool isPage(const QString& file) {
    const QString suffix = QFileInfo(file).suffix().toLower();
    return suffix == QLatin1String("htm") || suffix == QLatin1String("html");
}

}  // namespace

void DesktopBackend::prepare() {
    Screen found;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const QScreen* primary = QGuiApplication::primaryScreen()) {
            found.size = (QSizeF(primary->size()) * primary->devicePixelRatio()).toSize();
            found.name = primary->name();
        }
    const std::lock_guard lock(screenMutex_);
    screen_ = found;
}

DesktopBackend::Screen DesktopBackend::screen() const {
    const std::lock_guard lock(screenMutex_);
    return screen_;
}

Result DesktopBackend::apply(const std::filesystem::path& picture, WallpaperStyle style) {
    const auto fail = [](const QString& text) { return Result::failure(text.toStdString()); };
    const QString staging = QFile::decodeName(QByteArray::fromStdString(stagingFolder_.native()));
    if (picture.empty()) return fail(QStringLiteral("no picture given"));
    // An absolute path can never be read as an option by a tool.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(picture, ec).lexically_normal();
    const QByteArray bytes = QByteArray::fromStdString(absolute.native());
    const QString source = QFile::decodeName(bytes);
    // Qt spells a file name in UTF-8; a name that is no UTF-8 is read through
    // its bytes and reaches the desktop as a copy with a plain name.
    const bool spelled = QFile::encodeName(source) == bytes;
    QFile in;
    if (ec || !openPicture(bytes, in)) return fail(QStringLiteral("cannot read %1").arg(source));

    QString file = source;
    QString staged;
    if (isPage(source)) {
        if (!spelled) return fail(QStringLiteral("cannot show %1: a page's name must be UTF-8").arg(source));
        const Expected<QString, QString> rendered = renderPage(staging, source, screen().size, pageRenderer_);
        if (!rendered) return fail(rendered.error());
        file = staged = *rendered;
    } else {
        QImageReader reader(&in);
        if (!reader.canRead()) return fail(QStringLiteral("%1: %2").arg(source, reader.errorString()));
        if (wantsOwnCopy() || !spelled) {
            const Expected<QString, QString> copied = stageCopy(staging, in, QFileInfo(source).suffix());
            if (!copied) return fail(copied.error());
            file = staged = *copied;
        }
    }
    in.close();

    const Expected<void, QString> shown = set(file, style);
    if (!staged.isEmpty()) {
        // Keep the copy the desktop now shows; on failure the older one still shows.
        if (shown)
            removeOlderCopies(staging, staged);
        else
            QFile::remove(staged);
    }
    return shown ? Result::success() : fail(shown.error());
}

}  // namespace zelto
