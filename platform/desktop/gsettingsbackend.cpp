#include "platform/desktop/gsettingsbackend.h"

#include <QUrl>

#include "platform/desktop/externaltool.h"

namespace zelto {

namespace {

struct Schema {
    QString id;
    QStringList pictureKeys;  // every key that names the picture; the first must exist
    bool plainPath;           // the keys hold a path, not a URI
};

Schema schemaOf(GSettingsBackend::Family family) {
    switch (family) {
        case GSettingsBackend::Family::Cinnamon:
            return {QStringLiteral("org.cinnamon.desktop.background"), {QStringLiteral("picture-uri")}, false};
        case GSettingsBackend::Family::Mate:
            return {QStringLiteral("org.mate.background"), {QStringLiteral("picture-filename")}, true};
        case GSettingsBackend::Family::Gnome: break;
    }
    // A user in dark mode sees picture-uri-dark, where the schema has it.
    return {QStringLiteral("org.gnome.desktop.background"),
            {QStringLiteral("picture-uri"), QStringLiteral("picture-uri-dark")},
            false};
}

}  // namespace

QString gvariantString(const QString& text) {
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '\\': out += QLatin1String("\\\\"); break;
            case '\'': out += QLatin1String("\\'"); break;
            case '\n': out += QLatin1String("\\n"); break;
            case '\r': out += QLatin1String("\\r"); break;
            case '\t': out += QLatin1String("\\t"); break;
            default:
                if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                    out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
                else
                    out += c;
        }
    }
    return out + QLatin1Char('\'');
}

std::optional<QString> parseGVariantString(const QString& literal) {
    const QString text = literal.trimmed();
    if (text.size() < 2 || (text.front() != u'\'' && text.front() != u'"') || text.back() != text.front())
        return std::nullopt;
    QString out;
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        if (text[i] != u'\\') {
            out += text[i];
            continue;
        }
        if (++i + 1 >= text.size()) return std::nullopt;
        switch (text[i].unicode()) {
            case 'n': out += u'\n'; break;
            case 'r': out += u'\r'; break;
            case 't': out += u'\t'; break;
            case 'a': out += u'\a'; break;
            case 'b': out += u'\b'; break;
            case 'f': out += u'\f'; break;
            case 'v': out += u'\v'; break;
            case 'u':
            case 'U': {
                const qsizetype digits = text[i] == u'u' ? 4 : 8;
                if (i + digits >= text.size() - 1) return std::nullopt;
                bool ok = false;
                const char32_t code = text.mid(i + 1, digits).toUInt(&ok, 16);
                if (!ok) return std::nullopt;
                out += QString::fromUcs4(&code, 1);
                i += digits;
                break;
            }
            default: out += text[i];
        }
    }
    return out;
}

bool GSettingsBackend::set(const QString& file, WallpaperStyle style, QString& reason) {
    const Schema schema = schemaOf(family_);
    const auto gsettings = [&](const QStringList& args) {
        ToolResult result = runTool(env_, QStringLiteral("gsettings"), args);
        if (!result.ok) reason = result.error;
        return result;
    };
    // A missing schema fails the route; it must not get as far as a write.
    const ToolResult keys = gsettings({QStringLiteral("list-keys"), schema.id});
    if (!keys.ok) return false;
    const QStringList present = keys.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!present.contains(schema.pictureKeys.front())) {
        reason = QStringLiteral("%1 has no key %2").arg(schema.id, schema.pictureKeys.front());
        return false;
    }

    const QString value = schema.plainPath ? file : QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    // The style first, so that the desktop shows the new picture stretched at once.
    if (style == WallpaperStyle::Stretch &&
        !gsettings({QStringLiteral("set"), schema.id, QStringLiteral("picture-options"), QStringLiteral("'stretched'")})
             .ok)
        return false;
    for (const QString& key : schema.pictureKeys)
        if (present.contains(key) && !gsettings({QStringLiteral("set"), schema.id, key, gvariantString(value)}).ok)
            return false;

    // Without a working dconf, gsettings warns and exits 0 with nothing stored:
    // only a value read back by another process counts.
    const ToolResult stored = gsettings({QStringLiteral("get"), schema.id, schema.pictureKeys.front()});
    if (!stored.ok) return false;
    if (parseGVariantString(stored.output) != value) {
        reason = QStringLiteral("GSettings did not keep %1 (is dconf running?)").arg(schema.pictureKeys.front());
        return false;
    }
    return true;
}

}  // namespace zelto
