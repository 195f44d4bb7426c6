#pragma once

#include <cstddef>
#include <string>

#include "ports/dateservice.h"
#include "ports/mainview.h"
#include "ports/settingsstore.h"
#include "state/error.h"

namespace zelto {

// A value of the settings key that could not be written; it keeps what it
// held. The description names the value's file.
class SettingsWriteError : public Error {
public:
    using Error::Error;
};

// The settings key "Software\Quillon\Veltrane\Config" with its two text
// values `running` and `lastdate`. Nothing is held between calls. A write
// that fails throws SettingsWriteError, so no caller goes on as if the value
// had changed.
class SettingsKey {
public:
    static constexpr std::size_t kReadBuffer = 255;

    SettingsKey(SettingsStore& store, const DateService& dates, MainView& view)
        : store_(store), dates_(dates), view_(view) {}

    // Sets the status line to "Status: Running" once the value is written.
    void SetRunningOn();
    void SetRunningOff();
    [[nodiscard]] bool IsRunning() const;
    void StoreLastDate();
    [[nodiscard]] std::string ReadLastDate() const;

private:
    [[nodiscard]] std::string readText(const char* name) const;
    void write(const char* name, std::string text);

    SettingsStore& store_;
    const DateService& dates_;
    MainView& view_;
};

}  // namespace zelto
