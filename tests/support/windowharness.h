#pragma once

#include <memory>
#include <string>
#include <vector>

#include "main_window/mainwindow.h"
#include "platform/posix/filesettingsstore.h"
#include "platform/qt/qtdateservice.h"
#include "platform/posix/xdgfolders.h"
#include "support/scripteddialog.h"
#include "support/scriptedmessages.h"
#include "support/tempdir.h"

namespace zelto::test {

// Records the pictures it is asked to set; answers as told.
class RecordingSetter : public WallpaperSetter {
public:
    bool apply(const std::filesystem::path& picture, WallpaperStyle style, std::string*) override {
        applied.push_back(picture.string());
        styles.push_back(style);
        return succeed;
    }
    std::vector<std::string> applied;
    std::vector<WallpaperStyle> styles;
    bool succeed = true;
};

// Records the icon's comings and goings.
class RecordingTray : public Tray {
public:
    void AddTrayIcon() override {
        shown = true;
        ++adds;
    }
    void RemoveTrayIcon() override { shown = false; }
    [[nodiscard]] bool isShown() const override { return shown; }
    bool shown = false;
    int adds = 0;
};

// The real main window in a temporary HOME with real files, settings and
// dates; only the user (message boxes, the dialog) is scripted.
struct WindowHarness {
    TempHome home;
    ScriptedMessages messages;
    ScriptedDialog dialog;
    QtDateService dates;
    FileSettingsStore settings{settingsKeyFolder()};
    XdgSystemFolder system;
    RecordingSetter wallpaper;
    RecordingTray tray;
    std::unique_ptr<MainWindow> window;

    MainWindow& open() {
        window = std::make_unique<MainWindow>(Services{messages, dialog, dates, settings, system, wallpaper, tray});
        return *window;
    }
    [[nodiscard]] std::vector<std::string> list() const {
        std::vector<std::string> items;
        for (int i = 0; i < window->listCount(); ++i) items.push_back(window->listItem(i));
        return items;
    }
    [[nodiscard]] std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const auto& s : messages.shown) t.push_back(s.text);
        return t;
    }
};

}  // namespace zelto::test
