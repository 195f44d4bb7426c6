#pragma once

#include <cstddef>
#include <string>

#include "ports/mainview.h"
#include "ports/dateservice.h"
#include "ports/settingsstore.h"

namespace zelto {

// The settings key "Software\Quillon\Veltrane\Config" with its two text
// values `running` and `lastdate`. Nothing is held between calls.
class SettingsKey {
public:
    static constexpr std::size_t kReadBuffer = 255;

    SettingsKey(SettingsStore& store, const DateService& dates, MainView& view)
        : store_(store), dates_(dates), view_(view) {}

    void SetRunningOn();
    void SetRunningOff();
    [[nodiscard]] bool IsRunning() const;
    void StoreLastDate();
    [[nodiscard]] std::string ReadLastDate() const;

private:
    [[nodiscard]] std::string readText(const char* name) const;

    SettingsStore& store_;
    const DateService& dates_;
    MainView& view_;
};

}  // namespace zelto
