#include "state/settingskey.h"

#include <utility>

namespace zelto {

namespace {

// Every stored text ends with one NUL that counts in the value's length.
std::string withNul(std::string text) {
    text.push_back('\0');
    return text;
}

}  // namespace

void SettingsKey::SetRunningOn() {
    write("running", "yes");
    view_.setStatus("Status: Running");
}

void SettingsKey::SetRunningOff() { write("running", "no"); }

bool SettingsKey::IsRunning() const { return readText("running") == "yes"; }

void SettingsKey::StoreLastDate() { write("lastdate", dates_.toText(dates_.today())); }

void SettingsKey::write(const char* name, std::string text) {
    if (const Result written = store_.writeValue(name, withNul(std::move(text))); !written)
        throw SettingsWriteError(written.reason());
}

std::string SettingsKey::ReadLastDate() const { return readText("lastdate"); }

std::string SettingsKey::readText(const char* name) const {
    const std::optional<std::string> data = store_.readValue(name, kReadBuffer);
    if (!data || data->empty() || data->size() > kReadBuffer) return {};
    // A read drops the final byte, the NUL that every write appends.
    return data->substr(0, data->size() - 1);
}

}  // namespace zelto
