#pragma once

#include "platform/desktop/backend.h"
#include "platform/desktop/detector.h"

namespace zelto {

// sway and compositors that speak its IPC. sway's command language splits on
// ';' and ',' and expands "$(...)" in a path, so it is only ever given a
// copy of Zelto's own with a plain name.
class SwayBackend : public DesktopBackend {
public:
    explicit SwayBackend(Environment env) : env_(std::move(env)) {}

protected:
    bool set(const QString& file, WallpaperStyle style, QString& reason) override;
    bool wantsOwnCopy() const override { return true; }

private:
    Environment env_;
};

}  // namespace zelto
