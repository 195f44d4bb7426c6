#include "platform/desktop/backend.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

#include "platform/desktop/staging.h"

namespace zelto {

namespace {

QSize screenSize() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return (QSizeF(screen->size()) * screen->devicePixelRatio()).toSize();
    return {1920, 1080};
}

bool isPage(const QString& file) {
    const QString suffix = QFileInfo(file).suffix().toLower();
    return suffix == QLatin1String("htm") || suffix == QLatin1String("html");
}

}  // namespace

Result DesktopBackend::apply(const std::filesystem::path& picture, WallpaperStyle style) {
    QString why;
    const auto fail = [](const QString& text) { return Result::failure(text.toStdString()); };
    const QString staging = QString::fromStdString(stagingFolder_.string());
    if (picture.empty()) return fail(QStringLiteral("no picture given"));
    // An absolute path can never be read as an option by a tool.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(picture, ec).lexically_normal();
    const QString source = QString::fromStdString(absolute.string());
    if (ec || !QFileInfo(source).isFile() || !QFileInfo(source).isReadable())
        return fail(QStringLiteral("cannot read %1").arg(source));

    QString file = source;
    QString staged;
    if (isPage(source)) {
        staged = renderPage(staging, source, screenSize(), why, pageRenderer_);
        if (staged.isEmpty()) return fail(why);
        file = staged;
    } else {
        QImageReader reader(source);
        if (!reader.canRead()) return fail(QStringLiteral("%1: %2").arg(source, reader.errorString()));
        if (wantsOwnCopy()) {
            staged = stageCopy(staging, source, why);
            if (staged.isEmpty()) return fail(why);
            file = staged;
        }
    }

    const bool ok = set(file, style, why);
    if (!staged.isEmpty()) {
        // Keep the copy the desktop now shows; on failure the older one still shows.
        if (ok)
            removeOlderCopies(staging, staged);
        else
            QFile::remove(staged);
    }
    return ok ? Result::success() : fail(why);
}

}  // namespace zelto
