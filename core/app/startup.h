#pragma once

#include <string>

#include "ports/mainview.h"
#include "ports/tray.h"
#include "rotation/rotation.h"
#include "state/recordfile.h"
#include "state/settingskey.h"
#include "state/workingstore.h"

namespace zelto {

// The load step: restores a running rotation into the window.
class Startup {
public:
    Startup(MainView& view, RecordFiles& files, WorkingStateStore& store, SettingsKey& key, Rotation& rotation,
            Tray& tray)
        : view_(view), files_(files), store_(store), key_(key), rotation_(rotation), tray_(tray) {}

    // Restores the list and path, puts up the icon and sets the status line.
    // Answers the picture to apply (empty: none); the caller hands it to
    // SetWallpaper once the window is up, so a slow desktop never delays it.
    [[nodiscard]] std::string Form_Load();

private:
    // Empties the list and frees every record file after a failed restore.
    void undo();

    MainView& view_;
    RecordFiles& files_;
    WorkingStateStore& store_;
    SettingsKey& key_;
    Rotation& rotation_;
    Tray& tray_;
};

}  // namespace zelto
