#pragma once

#include "ports/mainview.h"
#include "ports/tray.h"
#include "rotation/rotation.h"
#include "rotation/wallpaperapplier.h"
#include "state/recordfile.h"
#include "state/settingskey.h"
#include "state/workingstore.h"

namespace zelto {

// The load step: restores a running rotation into the window.
class Startup {
public:
    Startup(MainView& view, FormState& form, RecordFiles& files, WorkingStateStore& store, SettingsKey& key,
            Rotation& rotation, WallpaperApplier& applier, Tray& tray)
        : view_(view), form_(form), files_(files), store_(store), key_(key), rotation_(rotation),
          applier_(applier), tray_(tray) {}

    // Restores the list and path, puts up the icon and sets the status line.
    // Answers the picture to apply (empty: none); the caller hands it to
    // SetWallpaper once the window is up, so a slow desktop never delays it.
    [[nodiscard]] std::string Form_Load();

private:
    MainView& view_;
    FormState& form_;
    RecordFiles& files_;
    WorkingStateStore& store_;
    SettingsKey& key_;
    Rotation& rotation_;
    WallpaperApplier& applier_;
    Tray& tray_;
};

}  // namespace zelto
