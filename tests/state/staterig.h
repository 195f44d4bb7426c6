#pragma once

#include <chrono>
#include <cstdio>

#include "ports/dateservice.h"
#include "platform/posix/filesettingsstore.h"
#include "platform/posix/xdgfolders.h"
#include "state/settingskey.h"
#include "support/fakeview.h"
#include "support/tempdir.h"

namespace zelto::test {

// A clock that stands still on a day the test picks, writing dates as M/d/yyyy.
class FixedDates : public DateService {
public:
    explicit FixedDates(std::chrono::year_month_day day) : day_(day) {}
    void set(std::chrono::year_month_day day) { day_ = day; }

    [[nodiscard]] std::chrono::year_month_day today() const override { return day_; }
    [[nodiscard]] std::string toText(std::chrono::year_month_day d) const override {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%u/%u/%d", unsigned(d.month()), unsigned(d.day()), int(d.year()));
        return buf;
    }
    [[nodiscard]] std::optional<std::chrono::year_month_day> fromText(const std::string& text) const override {
        unsigned m = 0, d = 0;
        int y = 0;
        char end = 0;
        if (std::sscanf(text.c_str(), "%u/%u/%d%c", &m, &d, &y, &end) != 3) return std::nullopt;
        const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
        if (!date.ok()) return std::nullopt;
        return date;
    }

private:
    std::chrono::year_month_day day_;
};

// The persistent state of one user: a temporary HOME, the real settings
// folder in it, and a window whose status line starts at its design text.
struct StateRig {
    StateRig() { view.statusText = "Status: Checking..."; }

    TempHome home;
    FixedDates dates{std::chrono::year(2026) / std::chrono::December / 11};
    FileSettingsStore store{settingsKeyFolder()};
    FakeView view;
    SettingsKey key{store, dates, view};
};

}  // namespace zelto::test
