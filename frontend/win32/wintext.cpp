#include "frontend/win32/wintext.h"

#include "app/windowlayout.h"

namespace zelto::win32 {

UINT windowDpi(HWND window) {
    // GetDpiForWindow exists from Windows 10 on; older systems have one DPI for every screen.
    using DpiForWindow = UINT(WINAPI*)(HWND);
    static const auto forWindow = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    if (forWindow && window) {
        if (const UINT dpi = forWindow(window); dpi != 0) return dpi;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? UINT(dpi) : 96;
}

int twipsToPixels(int twips, UINT dpi) { return layout::twipsToPixels(twips, double(dpi)); }

RECT twipsRect(int left, int top, int width, int height, UINT dpi) {
    const layout::PixelBox box = layout::toPixels({left, top, width, height}, double(dpi));
    return RECT{box.left, box.top, box.right, box.bottom};
}

std::string systemMessage(DWORD code) {
    char* buffer = nullptr;
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = n && buffer ? std::string(buffer, n) : std::string();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.empty()) {
        char hex[32];
        wsprintfA(hex, "error 0x%08lX", static_cast<unsigned long>(code));
        text = hex;
    }
    return text;
}

}  // namespace zelto::win32
