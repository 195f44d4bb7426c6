// The settings value reader: the bytes of an input are the file of the
// `running` or the `lastdate` value (the first byte picks which), read through
// the settings key as the program reads it at every start and every tick.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/scratch.h"
#include "platform/posix/filesettingsstore.h"
#include "state/settingskey.h"
#include "support/fakes.h"

using namespace zelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::filesystem::path folder = fuzz::scratchHome().settingsFolder();
    std::filesystem::remove_all(folder);
    const std::string value(fuzz::bytes(data + 1, size - 1));
    test::writeBytes(folder / ((data[0] & 1) ? "running" : "lastdate"), value);

    FileSettingsStore store(folder);
    test::FakeDates dates;
    test::FakeView view;
    SettingsKey key(store, dates, view);

    const bool running = key.IsRunning();
    const std::string lastdate = key.ReadLastDate();
    if (data[0] & 1) {
        ZELTO_FUZZ_CHECK(lastdate.empty());
        // Only "yes" with its final byte runs.
        if (running) ZELTO_FUZZ_CHECK(value.size() == 4 && value.compare(0, 3, "yes") == 0);
    } else {
        ZELTO_FUZZ_CHECK(!running);
        ZELTO_FUZZ_CHECK(lastdate.size() < SettingsKey::kReadBuffer);
        ZELTO_FUZZ_CHECK(value.compare(0, lastdate.size(), lastdate) == 0);
    }
    // Reading never writes.
    ZELTO_FUZZ_CHECK(test::fileNames(folder).size() == 1);
    ZELTO_FUZZ_CHECK(view.statusText.empty());
    return 0;
}
