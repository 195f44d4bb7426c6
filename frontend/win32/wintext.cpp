/*
 * Screen measures and text conversions shared by the windows. Lengths go through the layout
 * functions at a given DPI; names pass between UTF-16 and the ANSI code page. ansiName refuses a
 * name it cannot spell exactly, and shownName calls it one character at a time to write out just
 * the refused ones.
 */
#include "frontend/win32/wintext.h"

#include "app/windowlayout.h"

namespace zelto::win32 {

UINT windowDpi(HWND window) {
    // GetDpiForWindow exists from Windows 10 on; older systems have one DPI for every screen.
    using DpiForWindow = UINT(WINAPI*)(HWND);
    // Looked up once, at the first call; null where the system lacks the function.
    static const auto forWindow = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    // A null window or an answer of 0 falls through to the screen's DPI, and 96 stands in if that
    // is not positive either.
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
    return twipsRect(layout::Box{left, top, width, height}, dpi);
}

RECT twipsRect(const layout::Box& box, UINT dpi) {
    const layout::PixelBox pixels = layout::toPixels(box, double(dpi));
    return RECT{pixels.left, pixels.top, pixels.right, pixels.bottom};
}

void fillRule(HDC dc, const layout::Box& box, UINT dpi, COLORREF ink) {
    const layout::PixelBox line = layout::rulePixels(box, double(dpi));
    const RECT r{line.left, line.top, line.right, line.bottom};
    HBRUSH brush = CreateSolidBrush(ink);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

HFONT makeFont(UINT dpi, const layout::Face& face) {
    // MS Sans Serif's TrueType cut (or the face the system puts in its place),
    // smoothed: the bitmap cut draws bold as a one-pixel smear of the regular,
    // and unsmoothed strokes at this size read as regular.
    return CreateFontA(-MulDiv(face.tenthsOfPoint, int(dpi), 720), 0, 0, 0, face.bold ? FW_BOLD : FW_NORMAL, FALSE,
                       face.underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                       ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, "Microsoft Sans Serif");
}

std::optional<std::string> ansiName(const std::wstring& name) {
    // The conversion reports failure for a length of 0, which would make an empty name look
    // unspellable.
    if (name.empty()) return std::string();
    BOOL usedDefault = FALSE;
    // No best fit: Windows would write a look-alike (an "A" for an "Ā"), naming another file.
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(), int(name.size()), nullptr, 0,
                                           nullptr, &usedDefault);
    if (length <= 0 || usedDefault) return std::nullopt;
    std::string text(std::size_t(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(), int(name.size()), text.data(), length, nullptr,
                        &usedDefault);
    if (usedDefault) return std::nullopt;
    return text;
}

std::wstring wideName(const std::string& ansi) {
    // An empty text measures 0 and comes back as an empty string.
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), nullptr, 0);
    std::wstring wide(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), wide.data(), n);
    return wide;
}

std::string shownName(const std::wstring& name) {
    std::string shown;
    for (std::size_t i = 0; i < name.size(); ++i) {
        std::size_t units = 1;
        // A surrogate pair is one character.
        if (name[i] >= 0xD800 && name[i] < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] < 0xE000)
            units = 2;
        // Asking for one character at a time keeps the spellable rest of the name readable.
        const std::wstring one = name.substr(i, units);
        if (const std::optional<std::string> spelled = ansiName(one)) {
            shown += *spelled;
        } else {
            // Joins a pair into its code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. A lone surrogate is shown by its own value.
            const unsigned long point =
                units == 2 ? 0x10000 + ((unsigned long)(name[i] - 0xD800) << 10) + (name[i + 1] - 0xDC00) : name[i];
            // The longest form, <U+10FFFF>, takes 11 bytes with its NUL.
            char code[16];
            wsprintfA(code, "<U+%04lX>", point);
            shown += code;
        }
        // Steps over the second half of a pair; the loop itself adds the other one.
        i += units - 1;
    }
    return shown;
}

std::string systemMessage(DWORD code) {
    char* buffer = nullptr;
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = n && buffer ? std::string(buffer, n) : std::string();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    // A code without a system text is still named: 0x1234 becomes "error 0x00001234".
    if (text.empty()) {
        char hex[32];
        wsprintfA(hex, "error 0x%08lX", static_cast<unsigned long>(code));
        text = hex;
    }
    return text;
}

}  // namespace zelto::win32
