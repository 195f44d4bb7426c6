#pragma once

#include "frontend/win32/winapi.h"

#include <string>

namespace zelto::win32 {

// The dots per inch the window is shown at (per monitor where the system knows it).
[[nodiscard]] UINT windowDpi(HWND window);
[[nodiscard]] int twipsToPixels(int twips, UINT dpi);
// A control's box in pixels: the edges are rounded, not the sizes, so
// neighbouring controls never drift apart.
[[nodiscard]] RECT twipsRect(int left, int top, int width, int height, UINT dpi);

// The text of a system error code, without its line end.
[[nodiscard]] std::string systemMessage(DWORD code);

}  // namespace zelto::win32
