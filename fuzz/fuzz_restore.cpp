// The start-up restore of a store folder: the input is cut at each byte 0x1E
// into the store's files (filenumber.dat, totalfiles.dat, collection.dat,
// lastdate1.dat, then file0.dat, file1.dat …), the rotation is marked running,
// and the program starts on it: the load step, then the window shown. Whatever
// the store holds, the start ends with the list restored or empty, no command
// failure beyond the store's own, and nothing left behind in the folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/scratch.h"
#include "support/apprig.h"

using namespace zelto;

namespace {

constexpr char kCut = '\x1e';
// More entry files add nothing the first few do not.
constexpr std::size_t kMaxParts = 4 + 64;

std::vector<std::string> cut(std::string_view input) {
    std::vector<std::string> parts;
    while (parts.size() + 1 < kMaxParts) {
        const std::size_t at = input.find(kCut);
        if (at == std::string_view::npos) break;
        parts.emplace_back(input.substr(0, at));
        input.remove_prefix(at + 1);
    }
    parts.emplace_back(input);
    return parts;
}

bool isStoreFileName(const std::string& name) {
    if (name == "filenumber.dat" || name == "totalfiles.dat" || name == "collection.dat" || name == "lastdate1.dat")
        return true;
    if (name.size() < 9 || name.compare(0, 4, "file") != 0 || name.compare(name.size() - 4, 4, ".dat") != 0)
        return false;
    return name.find_first_not_of("0123456789", 4) == name.size() - 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> parts = cut(fuzz::bytes(data, size));
    test::AppRig rig;
    const std::filesystem::path store = rig.home.dataFolder();
    static const char* const kFixed[] = {"filenumber.dat", "totalfiles.dat", "collection.dat", "lastdate1.dat"};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string name = i < 4 ? kFixed[i] : "file" + std::to_string(i - 4) + ".dat";
        test::writeBytes(store / name, parts[i]);
    }
    test::writeBytes(rig.home.settingsFolder() / "running", std::string("yes\0", 4));

    rig.app.Form_Load();
    rig.app.Form_Shown();

    const std::size_t entries = parts.size() > 4 ? parts.size() - 4 : 0;
    ZELTO_FUZZ_CHECK(static_cast<std::size_t>(rig.view.listCount()) <= entries);
    ZELTO_FUZZ_CHECK(rig.view.current < rig.view.listCount());
    ZELTO_FUZZ_CHECK(rig.wallpaper.applied.size() <= 1);
    ZELTO_FUZZ_CHECK(!rig.app.shownPending());
    for (const std::string& text : rig.messages.texts()) {
        ZELTO_FUZZ_CHECK(text.find("not enough memory") == std::string::npos);
        ZELTO_FUZZ_CHECK(text.find("could not be finished") == std::string::npos);
    }
    for (const std::string& name : test::fileNames(store)) ZELTO_FUZZ_CHECK(isStoreFileName(name));
    return 0;
}
