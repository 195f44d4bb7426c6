/*
 * Keeps settings as values under one subkey of the current user's registry hive. Writing creates
 * the key when it is missing, while reading only opens it; both close the key before they look at
 * the outcome, so no path leaks a handle.
 */
#include "platform/windows/registrysettingsstore.h"

#include <windows.h>

#include <vector>

#include "platform/windows/systemerror.h"

namespace zelto {

Result RegistrySettingsStore::writeValue(std::string_view name, std::string_view data) {
    // The registry call needs a null-terminated name, which a string_view does not promise.
    const std::string value(name);
    const std::string shown = "HKEY_CURRENT_USER\\" + subkey_ + "\\" + value;
    // An inheritable handle and an empty class text, as the key has always been created.
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    char emptyClass[] = "";
    HKEY key = nullptr;
    DWORD disposition = 0;
    // Opens the key when it exists and creates it otherwise; `disposition` tells which, and both
    // count as success.
    const LONG opened = ::RegCreateKeyExA(HKEY_CURRENT_USER, subkey_.c_str(), 0, emptyClass, REG_OPTION_NON_VOLATILE,
                                          KEY_WRITE, &security, &key, &disposition);
    if (opened != ERROR_SUCCESS)
        return Result::failure("Cannot write " + shown + " (" + describeSystemError(opened) + ")");
    const LONG written = ::RegSetValueExA(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                          static_cast<DWORD>(data.size()));
    ::RegCloseKey(key);
    if (written != ERROR_SUCCESS)
        return Result::failure("Cannot write " + shown + " (" + describeSystemError(written) + ")");
    return Result::success();
}

std::optional<std::string> RegistrySettingsStore::readValue(std::string_view name, std::size_t limit) const {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, subkey_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    // A value larger than the buffer fails the query (ERROR_MORE_DATA): missing.
    std::vector<BYTE> buffer(limit, ' ');
    // Goes in as the room available and comes back as the bytes stored: with a limit of 100 and 12
    // bytes of data it ends as 12.
    DWORD size = static_cast<DWORD>(limit);
    DWORD type = 0;
    const std::string value(name);
    const LONG status = ::RegQueryValueExA(key, value.c_str(), nullptr, &type, buffer.data(), &size);
    ::RegCloseKey(key);
    // With a limit of 0 the buffer pointer may be null, and the query then succeeds and reports
    // just the needed size; the second test turns that into a missing value.
    if (status != ERROR_SUCCESS || size > limit) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(buffer.data()), size);
}

}  // namespace zelto
