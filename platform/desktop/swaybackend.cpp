#include "platform/desktop/swaybackend.h"

#include "platform/desktop/externaltool.h"

namespace zelto {

std::optional<QString> swayPathArgument(const QString& path) {
    // sway keeps the quoted text as it is and then expands it as a shell
    // word (wordexp), which undoes the backslashes: every ASCII sign is
    // escaped, so nothing is expanded, split or globbed, and no two spaces
    // meet (sway would insert a backslash between them).
    QString out = QStringLiteral("\"");
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t') || u == 0x7F) return std::nullopt;
        const bool plain = u >= 0x80 || c.isLetterOrNumber() || u == u'/' || u == u'.' || u == u'_' || u == u'-';
        if (!plain) out += u'\\';
        out += c;
    }
    return out + u'"';
}

Expected<void, QString> SwayBackend::set(const QString& file, WallpaperStyle style) {
    const std::optional<QString> argument = swayPathArgument(file);
    if (!argument) {
        return unexpected(QStringLiteral("%1 holds control characters sway cannot be given").arg(file));
    }
    const ToolResult result =
        runTool(env_, QStringLiteral("swaymsg"),
                {QStringLiteral("output"), QStringLiteral("*"), QStringLiteral("bg"), *argument, stretchOrFill(style)});
    if (!result.ok) return unexpected(result.error);
    return {};
}

}  // namespace zelto
