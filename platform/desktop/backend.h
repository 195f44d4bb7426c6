#pragma once

#include <QSize>
#include <QString>
#include <filesystem>
#include <mutex>

#include "ports/expected.h"
#include "ports/wallpapersetter.h"

namespace zelto {

// What every desktop backend shares: the picture is checked, an .htm page is
// rendered to a picture first, and Zelto's staged copies are tidied after.
class DesktopBackend : public WallpaperSetter {
public:
    // Runs off the window's thread: what it needs of the screens was read by prepare().
    Result apply(const std::filesystem::path& picture, WallpaperStyle style) final;
    // The primary screen's size and name, read where Qt allows it.
    void prepare() final;
    // Where copies and rendered pages are staged; set once, before the first apply.
    void setStagingFolder(std::filesystem::path folder) { stagingFolder_ = std::move(folder); }
    // The executable that renders pages in a child process, or
    // kRenderInThisProcess (see renderPage).
    void setPageRenderer(QString program) { pageRenderer_ = std::move(program); }

protected:
    // `file` is an absolute path to a picture Qt can decode.
    [[nodiscard]] virtual Expected<void, QString> set(const QString& file, WallpaperStyle style) = 0;
    // A backend whose desktop must never see the user's own path (or that
    // ignores an unchanged one) gets a fresh copy in Zelto's cache folder.
    [[nodiscard]] virtual bool wantsOwnCopy() const { return false; }
    [[nodiscard]] const std::filesystem::path& stagingFolder() const { return stagingFolder_; }
    // As prepare() last found them: the size in device pixels (a usual one
    // without a screen), and the name (empty without one).
    struct Screen {
        QSize size{1920, 1080};
        QString name;
    };
    [[nodiscard]] Screen screen() const;

private:
    mutable std::mutex screenMutex_;
    Screen screen_;
    std::filesystem::path stagingFolder_;
    QString pageRenderer_;
};

}  // namespace zelto
