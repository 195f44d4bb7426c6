/*
 * Turns starting at logon on and off by writing or deleting one string value under the current
 * user's Run key. The stored command line is built from the path given at construction, which
 * thisProgram can supply. Each call opens and closes its own key handle, so nothing stays open
 * between calls, and failures come back as a Result with the system's error text.
 */
#include "platform/windows/runkeyautostart.h"

#include <windows.h>

#include "platform/windows/systemerror.h"

namespace zelto {

namespace {

// Only for messages: the registry calls use kRunKey and kRunValueName, so a change to either must
// be repeated here.
constexpr const char* kShown = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Zelto";

}  // namespace

std::wstring runCommand(const std::wstring& program) { return L"\"" + program + L"\" --autostart"; }

std::wstring thisProgram() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // Zero means the call failed; the empty path that results makes enable() refuse to write.
        if (got == 0) return {};
        // A path that does not fit is cut and the answer equals the buffer's size, so only a
        // smaller answer is complete. Otherwise the buffer doubles, from 260 to 520 and so on.
        if (got < path.size()) {
            path.resize(got);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

Result RunKeyAutostart::enable() {
    if (program_.empty())
        return Result::failure(std::string("Cannot write ") + kShown + ": the program's path is unknown.");
    HKEY key = nullptr;
    const LONG opened = ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_SET_VALUE, nullptr, &key, nullptr);
    if (opened != ERROR_SUCCESS)
        return Result::failure(std::string("Cannot write ") + kShown + " (" + describeSystemError(opened) + ")");
    const std::wstring command = runCommand(program_);
    // The final NUL belongs to a REG_SZ value's data.
    const LONG written = ::RegSetValueExW(key, kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                          static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    if (written != ERROR_SUCCESS)
        return Result::failure(std::string("Cannot write ") + kShown + " (" + describeSystemError(written) + ")");
    return Result::success();
}

Result RunKeyAutostart::disable() {
    HKEY key = nullptr;
    const LONG opened = ::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
    // No key means no entry either, so there is nothing to remove and calling this twice succeeds.
    if (opened == ERROR_FILE_NOT_FOUND) return Result::success();
    if (opened != ERROR_SUCCESS)
        return Result::failure(std::string("Cannot remove ") + kShown + " (" + describeSystemError(opened) + ")");
    const LONG removed = ::RegDeleteValueW(key, kRunValueName);
    ::RegCloseKey(key);
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND)
        return Result::failure(std::string("Cannot remove ") + kShown + " (" + describeSystemError(removed) + ")");
    return Result::success();
}

}  // namespace zelto
