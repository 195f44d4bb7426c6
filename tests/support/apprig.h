#pragma once

#include "app/application.h"
#include "platform/posix/environment.h"
#include "platform/posix/filesettingsstore.h"
#include "platform/posix/xdgautostart.h"
#include "support/fakes.h"
#include "support/storefiles.h"
#include "support/temphome.h"

namespace zelto::test {

// The program's logic with real files and settings in a temporary HOME; the
// window, the user, the clock, the desktop and the tray are stand-ins. View is
// FakeView or a test's own variant of it.
template <class View>
struct BasicAppRig {
    TempHome home;
    View view;
    ScriptedMessages messages;
    ScriptedDialog dialog;
    FakeDates dates;
    FileSettingsStore settings{home.settingsFolder()};
    FixedSystemFolder system{home.folders().systemFolder()};
    RecordingSetter wallpaper;
    RecordingTray tray;
    NoStoreLock storeLock;
    XdgAutostart autostart{home.folders().configHome / "autostart" / "zelto.desktop", "/usr/bin/zelto"};
    Application app{view, Ports{messages, dialog, dates, settings, system, wallpaper, tray, storeLock, autostart}};

    // Lets a Run under way end, as the window's event loop would.
    void finishRun() {
        view.runPostedWhile([this] { return app.runBusy(); });
        // And the store it replaced removed, which goes on in the background:
        // what a test reads next is then the same every time.
        (void)settledNames(home.dataFolder().parent_path());
    }

    // Lets the changes asked for reach the desktop and come back, as the
    // window's event loop would.
    void finishChanges() {
        view.runPostedWhile([this] { return app.changeBusy(); });
    }

    // A picture file under HOME (its content does not matter to the logic).
    [[nodiscard]] std::string picture(const std::string& name, bool present = true) const {
        const std::filesystem::path p = home.path() / "pics" / name;
        if (present) writeBytes(p, "picture");
        return p.string();
    }
};

using AppRig = BasicAppRig<FakeView>;

}  // namespace zelto::test
