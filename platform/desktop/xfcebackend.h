#pragma once

#include "platform/desktop/backend.h"
#include "platform/desktop/detector.h"

namespace zelto {

// XFCE: xfdesktop keeps one picture per monitor and workspace in the
// xfce4-desktop channel of xfconf; every one of them gets the picture. The
// values go straight to xfconfd over the session bus (one process per value
// with xfconf-query took most of a second) and are read back after.
class XfceBackend : public DesktopBackend {
public:
    explicit XfceBackend(Environment env) : env_(std::move(env)) {}

protected:
    Expected<void, QString> set(const QString& file, WallpaperStyle style) override;

private:
    Environment env_;
};

}  // namespace zelto
