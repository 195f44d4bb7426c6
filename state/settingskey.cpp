#include "state/settingskey.h"

namespace zelto {

namespace {

// Every stored text ends with one NUL that counts in the value's length.
std::string withNul(std::string text) {
    text.push_back('\0');
    return text;
}

}  // namespace

void SettingsKey::SetRunningOn() {
    if (store_.writeValue("running", withNul("yes")).ok()) view_.setStatus("Status: Running");
}

void SettingsKey::SetRunningOff() { (void)store_.writeValue("running", withNul("no")); }

bool SettingsKey::IsRunning() const { return readText("running") == "yes"; }

void SettingsKey::StoreLastDate() { (void)store_.writeValue("lastdate", withNul(dates_.toText(dates_.today()))); }

std::string SettingsKey::ReadLastDate() const { return readText("lastdate"); }

std::string SettingsKey::readText(const char* name) const {
    const std::optional<std::string> data = store_.readValue(name, kReadBuffer);
    if (!data || data->empty() || data->size() > kReadBuffer) return {};
    // A read drops the final byte, the NUL that every write appends.
    return data->substr(0, data->size() - 1);
}

}  // namespace zelto
