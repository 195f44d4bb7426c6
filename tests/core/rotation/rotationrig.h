#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/environment.h"
#include "platform/posix/filesettingsstore.h"
#include "ports/wallpapersetter.h"
#include "rotation/rotation.h"
#include "support/fakes.h"
#include "support/storefiles.h"
#include "support/temphome.h"

namespace zelto::test {

// The rotation wired to real files and a real settings folder in a
// temporary HOME; only the clock, the user and the desktop are stand-ins.
// Dates is the clock: FakeDates, or the real date service where the cost of
// real date texts matters (the benchmarks). Lock keeps other processes off the
// store: none, or the real one where several processes share it. Setter is
// the desktop: one that records, or a real one (the benchmarks).
template <class Dates, class Lock = NoStoreLock, class Setter = RecordingSetter>
struct BasicRotationRig {
    TempHome home;
    Dates dates;
    FakeView view;
    ScriptedMessages messages;
    FormState form;
    RecordFiles files;
    FileSettingsStore settings{home.settingsFolder()};
    FixedSystemFolder system{home.folders().systemFolder()};
    SettingsKey key{settings, dates, view};
    WorkingStateStore store{system};
    Setter setter;
    Lock lock;
    WallpaperChanger changer{setter, view};
    Rotation rotation{view, form, files, store, key, dates, changer, messages, lock};

    // A picture file under HOME (its content does not matter to the rotation).
    [[nodiscard]] std::string picture(const std::string& name, bool present = true) const {
        const std::filesystem::path p = home.path() / "pics" / name;
        if (present) writeBytes(p, "picture");
        return p.string();
    }
    // Runs the list as the user does after opening a collection file.
    void run(std::vector<std::string> items) {
        view.items = std::move(items);
        form.CollectionSaved = true;
        form.collectionPath = (home.path() / "home.zel").string();
        rotation.cmdRun1_Click();
        finishRun();
    }
    // Lets a Run under way end, as the window's event loop would.
    void finishRun() {
        view.runPostedWhile([this] { return rotation.runBusy(); });
        // And the store it replaced removed, which goes on in the background:
        // what a test reads next is then the same every time.
        (void)settledNames(home.dataFolder().parent_path());
    }
    // Lets the changes asked for reach the desktop and come back, as the
    // window's event loop would.
    void finishChanges() {
        view.runPostedWhile([this] { return changer.busy(); });
    }
    // The forced change and the tick, each until the desktop has answered.
    void force() {
        rotation.cmdForce1_Click();
        finishChanges();
    }
    void tick() {
        rotation.Timer1_Timer();
        finishChanges();
    }
    [[nodiscard]] std::filesystem::path data(const std::string& name) const { return home.dataFolder() / name; }
    [[nodiscard]] std::string number() const { return readBytes(data("filenumber.dat")); }
    [[nodiscard]] std::string value(const std::string& name) const {
        const std::filesystem::path p = home.settingsFolder() / name;
        return std::filesystem::exists(p) ? readBytes(p) : std::string("<missing>");
    }
    // The stored form of a date in `lastdate`.
    [[nodiscard]] std::string dateValue(std::chrono::year_month_day d) const { return dates.toText(d) + '\0'; }

    // Every file under HOME with its bytes, but the ones named in `except`.
    [[nodiscard]] std::map<std::string, std::string> snapshot(const std::vector<std::string>& except = {}) const {
        std::map<std::string, std::string> all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
            if (!entry.is_regular_file()) continue;
            const std::string name = entry.path().filename().string();
            if (std::find(except.begin(), except.end(), name) != except.end()) continue;
            all[entry.path().string()] = readBytes(entry.path());
        }
        return all;
    }
};

using RotationRig = BasicRotationRig<FakeDates>;

}  // namespace zelto::test
