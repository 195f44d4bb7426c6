/*
 * Passes the window's events on to the parts that do the work: collection commands, list editing,
 * rotation and start-up, all built over the same view and form_. The load step leaves its chosen
 * picture in pendingWallpaper_, where it waits until applyPendingWallpaper hands it to the
 * applier.
 */
#include "app/application.h"

#include <utility>

namespace zelto {

// Members are built in the order the class declares them, not the order listed here. form_,
// files_, key_ and store_ must stay declared ahead of the parts that take them.
Application::Application(MainView& view, Ports ports)
    : view_(view),
      ports_(ports),
      key_(ports.settings, ports.dates, view),
      store_(files_, ports.system, key_, ports.messages),
      applier_(ports.wallpaper, ports.messages),
      collections_(view, form_, files_, ports.messages, ports.dialog),
      editing_(view, form_, ports.messages),
      rotation_(view, form_, files_, store_, key_, ports.dates, applier_, ports.messages),
      startup_(view, form_, files_, store_, key_, rotation_, ports.tray) {}

void Application::Form_Load() { pendingWallpaper_ = startup_.Form_Load(); }

void Application::applyPendingWallpaper() {
    if (pendingWallpaper_.empty()) return;
    // The exchange empties the member before SetWallpaper runs, so wallpaperPending() is already
    // false during the call and a repeated call does nothing.
    applier_.SetWallpaper(std::exchange(pendingWallpaper_, {}));
}

void Application::Form_Terminate() { ports_.tray.RemoveTrayIcon(); }

void Application::cmdClear_Click() { collections_.cmdClear_Click(); }
void Application::cmdOpenCollection1_Click() { collections_.cmdOpenCollection1_Click(); }
void Application::cmdSaveChanges_Click() { collections_.cmdSaveChanges_Click(); }
void Application::cmdSaveCollection1_Click() { collections_.cmdSaveCollection1_Click(); }
void Application::cmdMinimize_Click() { view_.minimizeWindow(); }

void Application::cmdStopExit_Click() {
    // The stop has to come before the window is unloaded; ContinueExit_Click closes the window
    // without it.
    rotation_.cmdStop1_Click();
    view_.unloadWindow();
}

void Application::ContinueExit_Click() { view_.unloadWindow(); }
void Application::cmdAddFile_Click() { cmdAdd_Click(); }
void Application::cmdRemoveFile_Click() { editing_.Command3_Click(); }
void Application::cmdRun1_Click() { rotation_.cmdRun1_Click(); }
void Application::cmdStop1_Click() { rotation_.cmdStop1_Click(); }
void Application::cmdForce1_Click() { rotation_.cmdForce1_Click(); }
void Application::cmdAdd_Click() { view_.showAddDialog(); }
void Application::Command3_Click() { editing_.Command3_Click(); }

void Application::lstFileList_Click() {
    const int index = view_.listIndex();
    // A negative index means no entry is selected, so there is nothing to preview.
    if (index < 0) return;
    if (const Result shown = view_.showPreview(view_.listItem(index)); !shown) ports_.messages.show(shown.reason());
}

void Application::lstFileList_OLEDragDrop(const std::vector<std::string>& names) {
    editing_.lstFileList_OLEDragDrop(names);
}

void Application::addFilesPicked(const std::vector<std::string>& picks) { editing_.appendPicks(picks); }
void Application::Timer1_Timer() { rotation_.Timer1_Timer(); }

void Application::TrayMouseHandler() {
    if (view_.windowState() == WindowState::Normal) return;  // already in view: the icon stays
    view_.restoreWindow();
    ports_.tray.RemoveTrayIcon();
}

void Application::openCollection(const std::string& path) { collections_.openCollection(path); }

}  // namespace zelto
