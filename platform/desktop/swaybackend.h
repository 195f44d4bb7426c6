#pragma once

#include <optional>

#include "platform/desktop/backend.h"
#include "platform/desktop/detector.h"

namespace zelto {

// The path as one argument of sway's `output bg` command, which sway reads
// twice (its command language, then a shell word); empty for a path with
// control characters other than tab.
[[nodiscard]] std::optional<QString> swayPathArgument(const QString& path);

// sway and compositors that speak its IPC. It is given a copy of Zelto's own
// (a fresh name makes sway load it again), quoted as its commands need.
class SwayBackend : public DesktopBackend {
public:
    explicit SwayBackend(Environment env) : env_(std::move(env)) {}

protected:
    Expected<void, QString> set(const QString& file, WallpaperStyle style) override;
    bool wantsOwnCopy() const override { return true; }

private:
    Environment env_;
};

}  // namespace zelto
