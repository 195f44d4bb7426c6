#include <cstdio>

#include "platform/windows/registrysettingsstore.h"
#include "platform/windows/windowsdateservice.h"
#include "state/settingskey.h"
#include "support/fakes.h"

// Starts a rotation's settings as Run does, with the real registry and date,
// and ends: what it wrote must outlive it.
int main() {
    zelto::RegistrySettingsStore store;
    zelto::WindowsDateService dates;
    zelto::test::FakeView view;
    zelto::SettingsKey key{store, dates, view};
    try {
        key.SetRunningOn();
        key.StoreLastDate();
    } catch (const zelto::Error& e) {
        std::fprintf(stderr, "%s\n", e.description().c_str());
        return 1;
    }
    return 0;
}
