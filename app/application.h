#pragma once

#include <string>
#include <vector>

#include "app/startup.h"
#include "collections/collectioncommands.h"
#include "collections/formstate.h"
#include "collections/listediting.h"
#include "ports/dateservice.h"
#include "ports/filedialog.h"
#include "ports/mainview.h"
#include "ports/messagebox.h"
#include "ports/settingsstore.h"
#include "ports/systemfolder.h"
#include "ports/tray.h"
#include "ports/wallpapersetter.h"
#include "rotation/rotation.h"
#include "rotation/wallpaperapplier.h"
#include "state/recordfile.h"
#include "state/settingskey.h"
#include "state/workingstore.h"

namespace zelto {

// The system services the program works with, picked once by the front end.
struct Ports {
    MessageBox& messages;
    FileDialog& dialog;
    const DateService& dates;
    SettingsStore& settings;
    const SystemFolder& system;
    WallpaperSetter& wallpaper;
    Tray& tray;
};

// The program behind the main window: one handler per event of the window,
// its menus and its controls. It owns everything the handlers work on and
// sees the window only through MainView, so every front end (and every test)
// drives the same logic.
class Application {
public:
    Application(MainView& view, Ports ports);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The load step; runs once before the window is first shown.
    void Form_Load();
    // The picture the load step chose is applied once the window is on
    // screen, so a slow desktop never holds the window back.
    [[nodiscard]] bool wallpaperPending() const { return !pendingWallpaper_.empty(); }
    void applyPendingWallpaper();
    // The window is gone: the icon goes with it.
    void Form_Terminate();

    // File menu
    void cmdClear_Click();
    void cmdOpenCollection1_Click();
    void cmdSaveChanges_Click();
    void cmdSaveCollection1_Click();
    void cmdMinimize_Click();
    void cmdStopExit_Click();
    void ContinueExit_Click();
    // List Options menu
    void cmdAddFile_Click();
    void cmdRemoveFile_Click();
    // Program Options menu
    void cmdRun1_Click();
    void cmdStop1_Click();
    void cmdForce1_Click();

    // Controls
    void cmdAdd_Click();
    void Command3_Click();
    void lstFileList_Click();
    // Files dropped on the list: full local paths, in the drop's order.
    void lstFileList_OLEDragDrop(const std::vector<std::string>& names);
    // The Add Files dialog's picks, in the order they were picked.
    void addFilesPicked(const std::vector<std::string>& picks);
    void Timer1_Timer();
    // A left double-click on the notification-area icon.
    void TrayMouseHandler();

    // Opens a collection file as Open Collection does after its dialog.
    void openCollection(const std::string& path);

    [[nodiscard]] const FormState& form() const { return form_; }

private:
    MainView& view_;
    Ports ports_;
    FormState form_;
    RecordFiles files_;
    SettingsKey key_;
    WorkingStateStore store_;
    WallpaperApplier applier_;
    CollectionCommands collections_;
    ListEditing editing_;
    Rotation rotation_;
    Startup startup_;
    std::string pendingWallpaper_;
};

}  // namespace zelto
