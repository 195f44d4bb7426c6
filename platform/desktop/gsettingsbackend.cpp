#include "platform/desktop/gsettingsbackend.h"

// GIO's headers use `signals` as a name; Qt's keyword must not rewrite it.
#undef signals
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <dlfcn.h>

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QUrl>
#include <cstring>
#include <memory>
#include <type_traits>

namespace zelto {

// GIO's calls this backend makes. GIO is loaded at the first change on these
// desktops, so that no other session pays for its pages at start-up.
struct GioCalls {
    decltype(&::g_settings_schema_source_new_from_directory) g_settings_schema_source_new_from_directory = nullptr;
    decltype(&::g_settings_schema_source_unref) g_settings_schema_source_unref = nullptr;
    decltype(&::g_settings_schema_source_lookup) g_settings_schema_source_lookup = nullptr;
    decltype(&::g_settings_schema_has_key) g_settings_schema_has_key = nullptr;
    decltype(&::g_settings_schema_unref) g_settings_schema_unref = nullptr;
    decltype(&::g_settings_backend_get_default) g_settings_backend_get_default = nullptr;
    decltype(&::g_type_name_from_instance) g_type_name_from_instance = nullptr;
    decltype(&::g_object_unref) g_object_unref = nullptr;
    decltype(&::g_settings_new_full) g_settings_new_full = nullptr;
    decltype(&::g_settings_set_string) g_settings_set_string = nullptr;
    decltype(&::g_settings_sync) g_settings_sync = nullptr;
    decltype(&::g_settings_get_string) g_settings_get_string = nullptr;
    decltype(&::g_free) g_free = nullptr;
};

namespace {

Expected<std::shared_ptr<const GioCalls>, QString> loadGio() {
    void* library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        // glibc keeps dlerror()'s text for each thread.
        return unexpected(QStringLiteral("cannot load GIO: %1")
                              .arg(QString::fromLocal8Bit(::dlerror())));  // NOLINT(concurrency-mt-unsafe)
    }
    auto calls = std::make_shared<GioCalls>();
    QString reason;
    const auto find = [library, &reason](auto& call, const char* name) {
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(::dlsym(library, name));
        if (!call && reason.isEmpty()) reason = QStringLiteral("GIO has no %1").arg(QLatin1String(name));
    };
    find(calls->g_settings_schema_source_new_from_directory, "g_settings_schema_source_new_from_directory");
    find(calls->g_settings_schema_source_unref, "g_settings_schema_source_unref");
    find(calls->g_settings_schema_source_lookup, "g_settings_schema_source_lookup");
    find(calls->g_settings_schema_has_key, "g_settings_schema_has_key");
    find(calls->g_settings_schema_unref, "g_settings_schema_unref");
    find(calls->g_settings_backend_get_default, "g_settings_backend_get_default");
    find(calls->g_type_name_from_instance, "g_type_name_from_instance");
    find(calls->g_object_unref, "g_object_unref");
    find(calls->g_settings_new_full, "g_settings_new_full");
    find(calls->g_settings_set_string, "g_settings_set_string");
    find(calls->g_settings_sync, "g_settings_sync");
    find(calls->g_settings_get_string, "g_settings_get_string");
    find(calls->g_free, "g_free");
    if (!reason.isEmpty()) return unexpected(reason);
    return std::shared_ptr<const GioCalls>(std::move(calls));
}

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

// Owned by a pointer from `release`, which GIO hands out at run time.
template <typename T, typename P>
std::unique_ptr<T, void (*)(P)> owned(T* p, void (*release)(P)) {
    return std::unique_ptr<T, void (*)(P)>(p, release);
}

// The schemas this environment would see, looked up as GIO itself does:
// GSETTINGS_SCHEMA_DIR first, then the user's data folder, then the system's.
GSettingsSchemaSource* schemaSource(const GioCalls& gio, const Environment& env) {
    const auto value = [&env](const char* name) { return QString::fromStdString(environmentValue(env, name)); };
    QStringList folders = value("GSETTINGS_SCHEMA_DIR").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QString home = value("XDG_DATA_HOME");
    if (home.isEmpty() && !value("HOME").isEmpty()) home = value("HOME") + QStringLiteral("/.local/share");
    QString system = value("XDG_DATA_DIRS");
    if (system.isEmpty()) system = QStringLiteral("/usr/local/share:/usr/share");
    QStringList data;
    if (!home.isEmpty()) data << home;
    data << system.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& folder : data) folders << folder + QStringLiteral("/glib-2.0/schemas");

    // Each source falls back on the one made before it, so the first folder is made last.
    GSettingsSchemaSource* source = nullptr;
    for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
        if (!QFileInfo::exists(*it + QStringLiteral("/gschemas.compiled"))) continue;
        GSettingsSchemaSource* next =
            gio.g_settings_schema_source_new_from_directory(QFile::encodeName(*it).constData(), source, TRUE, nullptr);
        if (!next) continue;
        if (source) gio.g_settings_schema_source_unref(source);
        source = next;
    }
    return source;
}

}  // namespace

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

Expected<void, QString> GSettingsBackend::set(const QString& file, WallpaperStyle style) {
    if (!gio_) {
        Expected<std::shared_ptr<const GioCalls>, QString> loaded = loadGio();
        if (!loaded) return unexpected(loaded.error());
        gio_ = std::move(*loaded);
    }
    const GioCalls& gio = *gio_;
    const Schema schema = schemaOf(family_);
    const QByteArray id = schema.id.toUtf8();
    // A missing schema fails the route; it must not get as far as a write.
    const auto source = owned(schemaSource(gio, env_), gio.g_settings_schema_source_unref);
    const auto found = owned(source ? gio.g_settings_schema_source_lookup(source.get(), id.constData(), TRUE) : nullptr,
                             gio.g_settings_schema_unref);
    if (!found) return unexpected(QStringLiteral("the GSettings schema %1 is not installed").arg(schema.id));
    QList<QByteArray> keys;
    for (const QString& key : schema.pictureKeys)
        if (gio.g_settings_schema_has_key(found.get(), key.toUtf8().constData())) keys.push_back(key.toUtf8());
    if (keys.empty() || keys.front() != schema.pictureKeys.front().toUtf8()) {
        return unexpected(QStringLiteral("%1 has no key %2").arg(schema.id, schema.pictureKeys.front()));
    }
    // Any other backend than dconf forgets the value when this process ends.
    const std::string chosen = environmentValue(env_, "GSETTINGS_BACKEND");
    ::GSettingsBackend* backend = gio.g_settings_backend_get_default();
    const bool lasting = (chosen.empty() || chosen == "dconf") &&
                         std::strcmp(gio.g_type_name_from_instance(reinterpret_cast<GTypeInstance*>(backend)),
                                     "DConfSettingsBackend") == 0;
    gio.g_object_unref(backend);
    if (!lasting) {
        return unexpected(
            QStringLiteral("GSettings would not keep %1 (is dconf running?)").arg(schema.pictureKeys.front()));
    }

    const auto settings = owned(gio.g_settings_new_full(found.get(), nullptr, nullptr), gio.g_object_unref);
    const QByteArray value =
        (schema.plainPath ? file : QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)).toUtf8();
    // The stretched route sets its style; the bitmap route keeps a style that
    // shows a picture and turns 'none' (the colour alone) into 'zoom'. MATE
    // names no 'none'. The style goes first, so the new picture shows in it at once.
    const char* options = nullptr;
    if (style == WallpaperStyle::Stretch) {
        options = "stretched";
    } else if (gio.g_settings_schema_has_key(found.get(), "picture-options")) {
        const auto now = owned(gio.g_settings_get_string(settings.get(), "picture-options"), gio.g_free);
        if (std::strcmp(now.get(), "none") == 0) options = "zoom";
    }
    bool written = !options || gio.g_settings_set_string(settings.get(), "picture-options", options);
    for (const QByteArray& key : keys)
        written = written && gio.g_settings_set_string(settings.get(), key.constData(), value.constData());
    gio.g_settings_sync();
    if (!written) {
        return unexpected(QStringLiteral("GSettings refused to change %1 (is it locked?)").arg(schema.id));
    }
    // dconf writes through its service on the bus and drops what it cannot
    // write: only the value it reads back from its database counts.
    const auto stored = owned(gio.g_settings_get_string(settings.get(), keys.front().constData()), gio.g_free);
    if (value != stored.get()) {
        return unexpected(
            QStringLiteral("GSettings did not keep %1 (is dconf running?)").arg(schema.pictureKeys.front()));
    }
    if (options) {
        const auto kept = owned(gio.g_settings_get_string(settings.get(), "picture-options"), gio.g_free);
        if (std::strcmp(kept.get(), options) != 0) {
            return unexpected(QStringLiteral("GSettings kept picture-options as '%1', not '%2'")
                                  .arg(QString::fromUtf8(kept.get()), QLatin1String(options)));
        }
    }
    return {};
}

}  // namespace zelto
