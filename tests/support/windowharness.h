#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QLabel>

#include "frontend/qt/adddialog.h"
#include "frontend/qt/filelistwidget.h"
#include "frontend/qt/mainwindow.h"
#include "platform/posix/environment.h"
#include "platform/posix/filesettingsstore.h"
#include "platform/qt/qtdateservice.h"
#include "support/fakes.h"
#include "support/temphome.h"

namespace zelto::test {

// The real main window in a temporary HOME with real files, settings and
// dates; only the user (message boxes, the dialog), the desktop and the tray
// are stand-ins.
struct WindowHarness {
    TempHome home;
    ScriptedMessages messages;
    ScriptedDialog dialog;
    QtDateService dates;
    FileSettingsStore settings{home.settingsFolder()};
    FixedSystemFolder system{home.folders().systemFolder()};
    RecordingSetter wallpaper;
    RecordingTray tray;
    NoStoreLock storeLock;
    NoAutostart autostart;
    NoOtherStarts starts;
    ProgramLife life{starts, nullptr};
    std::unique_ptr<MainWindow> window;

    MainWindow& open() {
        window = std::make_unique<MainWindow>(
            Ports{messages, dialog, dates, settings, system, wallpaper, tray, storeLock, autostart});
        window->setLife(&life);
        return *window;
    }
    // Opens the window and starts it as the program does, with no tray.
    MainWindow& start(const StartOptions& options = {}) {
        MainWindow& w = open();
        w.start(options, false);
        return w;
    }
    [[nodiscard]] std::vector<std::string> list() const {
        std::vector<std::string> items;
        for (int i = 0; i < window->listCount(); ++i) items.push_back(window->listItem(i));
        return items;
    }
    [[nodiscard]] std::vector<std::string> texts() const { return messages.texts(); }

    // Runs a menu command as the user picks it.
    void trigger(const char* action) const { window->findChild<QAction*>(QString::fromLatin1(action))->trigger(); }
    // Saves the list through Save Collection As, so the collection counts as
    // saved; the boxes and dialogs of the save are forgotten.
    void saveAs() {
        dialog.answers.push_back((home.path() / "saved.zel").string());
        trigger("cmdSaveCollection1");
        messages.shown.clear();
        dialog.shown.clear();
    }
    [[nodiscard]] FileListWidget* fileList() const {
        return window->findChild<FileListWidget*>(QStringLiteral("lstFileList"));
    }
    [[nodiscard]] QLabel* thumbnail() const { return window->findChild<QLabel*>(QStringLiteral("thumbnail")); }
    // The Add Files dialog while one exists (it has no owner, so it is looked
    // up among the top-level windows).
    [[nodiscard]] static AddDialog* addDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<AddDialog*>(w)) return d;
        return nullptr;
    }
};

}  // namespace zelto::test
