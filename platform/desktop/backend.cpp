#include "platform/desktop/backend.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

#include "platform/desktop/staging.h"

namespace zelto {

namespace {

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
        staged = renderPage(staging, source, screen().size, why, pageRenderer_);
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
