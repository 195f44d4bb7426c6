#pragma once

#include "frontend/win32/winapi.h"

#include <string>

namespace zelto::win32 {

// Drags `file` (code page bytes) out with OLE drag and drop, as the file list
// of a file manager would: a file list (CF_HDROP) that a file manager or a
// drop target takes, and the entry's text (CF_TEXT), which is what a list box
// drags by default. Returns once the drag has ended, with the effect the
// target chose (DROPEFFECT_NONE when it was dropped nowhere or cancelled).
// Needs OLE on the calling thread (OleInitialize).
DWORD dragFileOut(const std::string& file);

}  // namespace zelto::win32
