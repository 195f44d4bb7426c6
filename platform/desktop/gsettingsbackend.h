#pragma once

#include <memory>
#include <optional>

#include "platform/desktop/backend.h"
#include "platform/desktop/detector.h"

namespace zelto {

struct GioCalls;

// The GNOME family, Cinnamon and MATE keep the wallpaper in GSettings; this
// backend writes it through GIO in this process, as the desktop itself does.
class GSettingsBackend : public DesktopBackend {
public:
    enum class Family { Gnome, Cinnamon, Mate };
    GSettingsBackend(Family family, Environment env) : family_(family), env_(std::move(env)) {}

protected:
    Expected<void, QString> set(const QString& file, WallpaperStyle style) override;

private:
    Family family_;
    Environment env_;
    std::shared_ptr<const GioCalls> gio_;  // loaded at the first change
};

// The string in a literal as `gsettings get` prints it; nothing if it is none.
[[nodiscard]] std::optional<QString> parseGVariantString(const QString& literal);

}  // namespace zelto
