#include "platform/desktop/swaybackend.h"

#include "platform/desktop/externaltool.h"
#include "platform/desktop/staging.h"

namespace zelto {

bool SwayBackend::set(const QString& file, WallpaperStyle style, QString& reason) {
    // The copy's name is plain; the cache folder's path must be as well.
    if (!isPlainPath(file)) {
        reason = QStringLiteral("%1 holds characters sway would interpret").arg(file);
        return false;
    }
    const QString mode = style == WallpaperStyle::Stretch ? QStringLiteral("stretch") : QStringLiteral("fill");
    const ToolResult result =
        runTool(env_, QStringLiteral("swaymsg"),
                {QStringLiteral("output"), QStringLiteral("*"), QStringLiteral("bg"), file, mode});
    if (!result.ok) reason = result.error;
    return result.ok;
}

}  // namespace zelto
