#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/filesettingsstore.h"
#include "ports/wallpapersetter.h"
#include "platform/posix/xdgfolders.h"
#include "rotation/rotation.h"
#include "support/fakeview.h"
#include "support/scriptedmessages.h"
#include "support/tempdir.h"

namespace zelto::test {

// The clock: a day the test moves by hand. Dates as ISO text.
class FakeDates : public DateService {
public:
    std::chrono::year_month_day day{std::chrono::year(2027), std::chrono::January, std::chrono::day(5)};

    [[nodiscard]] std::chrono::year_month_day today() const override { return day; }
    [[nodiscard]] std::string toText(std::chrono::year_month_day d) const override {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
        return buf;
    }
    [[nodiscard]] std::optional<std::chrono::year_month_day> fromText(const std::string& text) const override {
        int y = 0;
        unsigned m = 0, d = 0;
        int used = 0;
        if (std::sscanf(text.c_str(), "%4d-%2u-%2u%n", &y, &m, &d, &used) != 3 || used != int(text.size()))
            return std::nullopt;
        const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
        if (!date.ok()) return std::nullopt;
        return date;
    }
    // The day `n` days after `from`.
    [[nodiscard]] static std::chrono::year_month_day plus(std::chrono::year_month_day from, int n) {
        return std::chrono::sys_days(from) + std::chrono::days(n);
    }
};

// The desktop: records every picture it is asked to set and, as a real
// backend would, fails for a file that is not there.
class RecordingSetter : public WallpaperSetter {
public:
    bool apply(const std::filesystem::path& picture, WallpaperStyle, std::string* = nullptr) override {
        applied.push_back(picture.string());
        return std::filesystem::exists(picture);
    }
    std::vector<std::string> applied;
};

// A message box that may run code while it is open, as the nested event loop
// of a real one runs the timer's expiries.
class LoopingMessages : public ScriptedMessages {
public:
    MessageAnswer show(const std::string& text, MessageButtons buttons, const std::string& title) override {
        const MessageAnswer answer = ScriptedMessages::show(text, buttons, title);
        if (whileOpen) whileOpen();
        return answer;
    }
    std::function<void()> whileOpen;
};

// The rotation wired to real files and a real settings folder in a
// temporary HOME; only the clock, the user and the desktop are stand-ins.
template <class Dates>
struct BasicRotationRig {
    TempHome home;
    Dates dates;
    FakeView view;
    LoopingMessages messages;
    FormState form;
    RecordFiles files;
    FileSettingsStore settings{settingsKeyFolder()};
    XdgSystemFolder system;
    SettingsKey key{settings, dates, view};
    WorkingStateStore store{files, system, key, messages};
    RecordingSetter setter;
    WallpaperApplier applier{setter, messages};
    Rotation rotation{view, form, files, store, key, dates, applier, messages};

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
        form.dialogFileName = (home.path() / "home.zel").string();
        rotation.cmdRun1_Click();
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
