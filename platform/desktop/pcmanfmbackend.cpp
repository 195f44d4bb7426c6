#include "platform/desktop/pcmanfmbackend.h"

#include "platform/desktop/externaltool.h"

namespace zelto {

bool PcmanfmBackend::set(const QString& file, WallpaperStyle style, QString& reason) {
    // "--option=value" keeps the path one argument that no parser reads as an option.
    QStringList args{QStringLiteral("--set-wallpaper=") + file};
    if (style == WallpaperStyle::Stretch) args << QStringLiteral("--wallpaper-mode=stretch");
    const ToolResult result =
        runTool(env_, variant_ == Variant::Qt ? QStringLiteral("pcmanfm-qt") : QStringLiteral("pcmanfm"), args);
    if (!result.ok) reason = result.error;
    return result.ok;
}

}  // namespace zelto
