#include "platform/desktop/pcmanfmbackend.h"

#include <QFile>
#include <QSettings>
#include <algorithm>
#include <optional>

#include "platform/desktop/externaltool.h"
#include "platform/desktop/running.h"

namespace zelto {

namespace {

// The profile of the `pcmanfm-qt --desktop` on this display ("default" when it
// names none); nothing when no such desktop runs.
std::optional<QString> qtDesktopProfile(const Environment& env) {
    for (const std::vector<std::string>& args : sessionProcesses(env)) {
        if (args.front() != "pcmanfm-qt" || std::find(args.begin() + 1, args.end(), "--desktop") == args.end())
            continue;
        for (size_t i = 1; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if ((arg == "--profile" || arg == "-p") && i + 1 < args.size()) return QString::fromStdString(args[i + 1]);
            if (arg.rfind("--profile=", 0) == 0) return QString::fromStdString(arg.substr(10));
        }
        return QStringLiteral("default");
    }
    return std::nullopt;
}

// pcmanfm-qt's Desktop settings as its profile file holds them; a mode it
// does not know (or none written) is its "none", the colour alone.
struct QtDesktopSettings {
    QString wallpaper;
    bool showsPicture = false;
};

QtDesktopSettings readQtDesktopSettings(const QString& file) {
    const QSettings settings(file, QSettings::IniFormat);
    static const QStringList visible{QStringLiteral("stretch"), QStringLiteral("fit"), QStringLiteral("center"),
                                     QStringLiteral("tile"), QStringLiteral("zoom")};
    return {settings.value(QStringLiteral("Desktop/Wallpaper")).toString(),
            visible.contains(settings.value(QStringLiteral("Desktop/WallpaperMode")).toString())};
}

QString noPictureReason(const QString& file) {
    return QStringLiteral(
               "pcmanfm-qt's desktop shows no picture: %1 holds WallpaperMode=none, which pcmanfm-qt keeps over "
               "any mode it is given and writes back when it ends; choose a wallpaper mode in its Desktop "
               "Preferences")
        .arg(file);
}

}  // namespace

Expected<void, QString> PcmanfmBackend::set(const QString& file, WallpaperStyle style) {
    // pcmanfm-qt 1.2 shows a mode given with --wallpaper-mode but never saves
    // it: the profile's mode comes back when the desktop restarts. A profile
    // whose mode shows the colour alone would hide any picture from then on.
    QString settingsFile;
    if (variant_ == Variant::Qt) {
        const std::optional<QString> profile = qtDesktopProfile(env_);
        if (!profile) {
            return unexpected(QStringLiteral("no pcmanfm-qt desktop (pcmanfm-qt --desktop) runs on this display"));
        }
        settingsFile = QString::fromStdString(XdgFolders(env_).configHome.string()) + QStringLiteral("/pcmanfm-qt/") +
                       *profile + QStringLiteral("/settings.conf");
        if (QFile::exists(settingsFile) && !readQtDesktopSettings(settingsFile).showsPicture) {
            return unexpected(noPictureReason(settingsFile));
        }
    }

    // "--option=value" keeps the path one argument that no parser reads as an option.
    QStringList args{QStringLiteral("--set-wallpaper=") + file};
    if (style == WallpaperStyle::Stretch) args << QStringLiteral("--wallpaper-mode=stretch");
    const ToolResult result =
        runTool(env_, variant_ == Variant::Qt ? QStringLiteral("pcmanfm-qt") : QStringLiteral("pcmanfm"), args);
    if (!result.ok) {
        return unexpected(result.error);
    }
    if (variant_ == Variant::Gtk) return {};

    // The desktop writes its settings before it answers: they tell what it
    // took and what it will show after a restart (a new profile holds none).
    const QtDesktopSettings after = readQtDesktopSettings(settingsFile);
    if (after.wallpaper != file) {
        return unexpected(
            QStringLiteral("pcmanfm-qt's desktop did not take %1 (%2 names %3)")
                .arg(file, settingsFile, after.wallpaper.isEmpty() ? QStringLiteral("none") : after.wallpaper));
    }
    if (!after.showsPicture) {
        return unexpected(noPictureReason(settingsFile));
    }
    return {};
}

}  // namespace zelto
