#include "platform/windows/peruserfolder.h"

#include <windows.h>
// After windows.h, which they build on.
#include <shlobj.h>

#include <string>
#include <system_error>

#include "state/pathtext.h"
#include "state/win32files.h"

namespace zelto {

namespace fs = std::filesystem;

std::optional<fs::path> localAppDataFolder() {
    PWSTR wide = nullptr;
    const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &wide);
    std::optional<fs::path> folder;
    if (SUCCEEDED(found) && wide) {
        // Spelled in the code page, as every path the program forms is; a
        // profile named in letters the code page lacks by its short name.
        std::optional<std::string> ansi = win32::ansiPath(fs::path(wide));
        if (!ansi) {
            std::wstring brief(MAX_PATH, L'\0');
            const DWORD n = ::GetShortPathNameW(wide, brief.data(), static_cast<DWORD>(brief.size()));
            if (n > 0 && n < brief.size()) ansi = win32::ansiPath(fs::path(brief.substr(0, n)));
        }
        if (ansi && !ansi->empty()) folder = fs::path(*ansi);
    }
    ::CoTaskMemFree(wide);
    return folder;
}

std::vector<fs::path> oldStores(const fs::path& windowsDirectory, const fs::path& localAppData) {
    return {windowsDirectory / "Data", localAppData / "VirtualStore" / windowsDirectory.relative_path() / "Data"};
}

Result preparePerUserFolder(const fs::path& folder, const std::vector<fs::path>& oldStores) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec))
        return Result::failure("Zelto cannot make its folder " + pathText(folder) +
                               (ec ? " (" + ec.message() + ")." : "."));
    // A store there, or one in the middle of a Run's swap, is the user's own.
    if (fs::exists(fs::symlink_status(folder / "Data", ec)) || fs::exists(fs::symlink_status(folder / "Data.old", ec)))
        return Result::success();
    for (const fs::path& old : oldStores) {
        if (!fs::is_directory(old, ec)) continue;
        // Copied beside and renamed in one step, so a start that is stopped
        // part-way leaves no half store that would count as the user's.
        const fs::path carried = folder / "Data.carry";
        fs::remove_all(carried, ec);
        ec.clear();
        fs::copy(old, carried, fs::copy_options::recursive, ec);
        // The copy is the user's to write, whatever the old files' read-only
        // attribute (a standard user's view of the Windows directory).
        for (auto it = fs::recursive_directory_iterator(carried, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
        if (!ec) fs::permissions(carried, fs::perms::owner_write, fs::perm_options::add, ec);
        if (!ec) fs::rename(carried, folder / "Data", ec);
        if (!ec) return Result::success();
        std::error_code ignored;
        fs::remove_all(carried, ignored);
        return Result::failure("Zelto cannot carry over the rotation's list from " + pathText(old) + " to " +
                               pathText(folder / "Data") + " (" + ec.message() + ").");
    }
    return Result::success();
}

}  // namespace zelto
