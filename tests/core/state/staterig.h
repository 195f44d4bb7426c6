#pragma once

#include <chrono>

#include "platform/posix/filesettingsstore.h"
#include "ports/dateservice.h"
#include "state/settingskey.h"
#include "support/fakes.h"
#include "support/temphome.h"

namespace zelto::test {

// The persistent state of one user: a temporary HOME, the real settings
// folder in it, and a window whose status line starts at its design text.
struct StateRig {
    StateRig() { view.statusText = "Status: Checking..."; }

    TempHome home;
    FakeDates dates{std::chrono::year(2026) / std::chrono::December / 11};
    FileSettingsStore store{home.settingsFolder()};
    FakeView view;
    SettingsKey key{store, dates, view};
};

}  // namespace zelto::test
