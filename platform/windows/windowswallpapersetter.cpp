#include "platform/windows/windowswallpapersetter.h"

// wininet.h first: shlobj.h declares IActiveDesktop only after it.
#include <shlobj.h>
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <string>

#include "state/win32files.h"

namespace zelto {

namespace {

// {75048700-EF1F-11D0-9888-006097DEACF9}
constexpr CLSID kActiveDesktop = {0x75048700, 0xef1f, 0x11d0, {0x98, 0x88, 0x00, 0x60, 0x97, 0xde, 0xac, 0xf9}};
// {F490EB00-1240-11D1-9888-006097DEACF9}
constexpr IID kIActiveDesktop = {0xf490eb00, 0x1240, 0x11d1, {0x98, 0x88, 0x00, 0x60, 0x97, 0xde, 0xac, 0xf9}};

std::string hresultText(const char* step, HRESULT hr) {
    char text[96];
    std::snprintf(text, sizeof text, "%s answered 0x%08lX", step, static_cast<unsigned long>(hr));
    return text;
}

// COM for this call, on a thread that may or may not have it already.
class ComScope {
public:
    ComScope() : hr_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) ::CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT hr_;
};

class Released {
public:
    explicit Released(IActiveDesktop* desktop) : desktop_(desktop) {}
    ~Released() { desktop_->Release(); }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;

private:
    IActiveDesktop* desktop_;
};

// The steps in their order; the first failure ends them, nothing is undone.
Result activeDesktopWallpaper(IActiveDesktop* desktop, const std::wstring& picture) {
    COMPONENTSOPT components{};
    components.dwSize = sizeof components;
    HRESULT hr = desktop->GetDesktopItemOptions(&components, 0);
    if (FAILED(hr)) return Result::failure(hresultText("GetDesktopItemOptions", hr));
    if (!components.fActiveDesktop) {
        components.fActiveDesktop = TRUE;
        hr = desktop->SetDesktopItemOptions(&components, 0);
        if (FAILED(hr)) return Result::failure(hresultText("SetDesktopItemOptions", hr));
    }
    WALLPAPEROPT options{};
    options.dwSize = sizeof options;
    options.dwStyle = WPSTYLE_STRETCH;
    hr = desktop->SetWallpaperOptions(&options, 0);
    if (FAILED(hr)) return Result::failure(hresultText("SetWallpaperOptions", hr));
    hr = desktop->SetWallpaper(picture.c_str(), 0);
    if (FAILED(hr)) return Result::failure(hresultText("SetWallpaper", hr));
    hr = desktop->ApplyChanges(AD_APPLY_SAVE | AD_APPLY_HTMLGEN | AD_APPLY_REFRESH);
    if (FAILED(hr)) return Result::failure(hresultText("ApplyChanges", hr));
    return Result::success();
}

bool setDesktopValue(HKEY key, const char* name, const char* text) {
    return ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                            static_cast<DWORD>(std::char_traits<char>::length(text) + 1)) == ERROR_SUCCESS;
}

// Where the shell has no Active Desktop object: the stretched style in the
// user's desktop settings, then the picture through the system call.
Result systemWallpaperStretched(const std::wstring& picture) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return Result::failure("Cannot set the wallpaper style in HKEY_CURRENT_USER\\Control Panel\\Desktop");
    const bool styled = setDesktopValue(key, "WallpaperStyle", "2") && setDesktopValue(key, "TileWallpaper", "0");
    ::RegCloseKey(key);
    if (!styled) return Result::failure("Cannot set the wallpaper style in HKEY_CURRENT_USER\\Control Panel\\Desktop");
    if (!::SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, const_cast<wchar_t*>(picture.c_str()),
                                 SPIF_UPDATEINIFILE | SPIF_SENDWININICHANGE))
        return Result::failure("The system refused the wallpaper");
    return Result::success();
}

}  // namespace

Result WindowsWallpaperSetter::apply(const std::filesystem::path& picture, WallpaperStyle style) {
    if (style == WallpaperStyle::Keep) {
        const auto name = win32::ansiPath(picture);
        if (!name) return Result::failure(picture.string() + ": " + win32::kUnspellable);
        // The answer is not looked at: the bitmap route reports nothing.
        (void)::SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(name->c_str()),
                                      SPIF_UPDATEINIFILE | SPIF_SENDWININICHANGE);
        return Result::success();
    }
    const ComScope com;
    IActiveDesktop* desktop = nullptr;
    const HRESULT created = ::CoCreateInstance(kActiveDesktop, nullptr, CLSCTX_INPROC_SERVER, kIActiveDesktop,
                                               reinterpret_cast<void**>(&desktop));
    if (FAILED(created) || !desktop) {
        // Only a shell without the object at all takes this way; a step of the
        // object that fails is the route's failure.
        if (created == REGDB_E_CLASSNOTREG || created == E_NOINTERFACE || created == CLASS_E_CLASSNOTAVAILABLE)
            return systemWallpaperStretched(picture.native());
        return Result::failure(hresultText("Creating the Active Desktop object", created));
    }
    const Released release(desktop);
    return activeDesktopWallpaper(desktop, picture.native());
}

}  // namespace zelto
