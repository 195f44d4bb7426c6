#pragma once

#include "frontend/win32/winapi.h"

#include <optional>
#include <string>

#include "app/windowlayout.h"

namespace zelto::win32 {

// The dots per inch the window is shown at (per monitor where the system knows it).
[[nodiscard]] UINT windowDpi(HWND window);
[[nodiscard]] int twipsToPixels(int twips, UINT dpi);
// A control's box in pixels: the edges are rounded, not the sizes, so
// neighbouring controls never drift apart.
[[nodiscard]] RECT twipsRect(int left, int top, int width, int height, UINT dpi);
[[nodiscard]] RECT twipsRect(const layout::Box& box, UINT dpi);
// Draws a rule of this box (layout::rulePixels) in `ink`.
void fillRule(HDC dc, const layout::Box& box, UINT dpi, COLORREF ink);
// The font a face of the windows' description stands for, at `dpi`; the
// caller deletes it.
[[nodiscard]] HFONT makeFont(UINT dpi, const layout::Face& face);

// A name as the system's ANSI code page spells it, which is how record files
// and the registry hold it; nothing when the code page cannot spell it
// (Windows would put a '?' or a look-alike in its place).
[[nodiscard]] std::optional<std::string> ansiName(const std::wstring& name);
// A name in the ANSI code page, in UTF-16.
[[nodiscard]] std::wstring wideName(const std::string& ansi);
// The name for a message: what the code page cannot spell as its code point, <U+0416>.
[[nodiscard]] std::string shownName(const std::wstring& name);

// The text of a system error code, without its line end.
[[nodiscard]] std::string systemMessage(DWORD code);

}  // namespace zelto::win32
