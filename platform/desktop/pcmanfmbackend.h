#pragma once

#include "platform/desktop/backend.h"
#include "platform/desktop/detector.h"

namespace zelto {

// LXQt and LXDE: their desktop is drawn by pcmanfm-qt or pcmanfm, which take
// a new wallpaper on their command line.
class PcmanfmBackend : public DesktopBackend {
public:
    enum class Variant { Qt, Gtk };
    PcmanfmBackend(Variant variant, Environment env) : variant_(variant), env_(std::move(env)) {}

protected:
    Expected<void, QString> set(const QString& file, WallpaperStyle style) override;
    // pcmanfm-qt ignores a path it already shows, even when the file has changed.
    bool wantsOwnCopy() const override { return variant_ == Variant::Qt; }

private:
    Variant variant_;
    Environment env_;
};

}  // namespace zelto
