/*
 * Keeps the notification-area icon in step with the shell, which recognises it by window and uID.
 * Add, remove and restore therefore build their record through trayRecord, and shown_ decides
 * whether a restarted shell gets the icon back.
 */
#include "frontend/win32/tray.h"

#include <cstring>

namespace zelto::win32 {

NOTIFYICONDATAA trayRecord(HWND window, HICON icon) {
    NOTIFYICONDATAA data{};
    // The first version of the record: every shell understands it.
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = icon;
    static_assert(sizeof(data.szTip) >= 64);
    // Blanks go first; the other order would wipe the text.
    std::memset(data.szTip, ' ', 64);
    std::memcpy(data.szTip, kTrayTip, sizeof(kTrayTip));  // the text and its NUL
    return data;
}

void Win32Tray::AddTrayIcon() {
    NOTIFYICONDATAA data = trayRecord(window_, icon_);
    Shell_NotifyIconA(NIM_ADD, &data);
    shown_ = true;
}

void Win32Tray::RemoveTrayIcon() {
    // Lets the destructor run even if no window was ever set.
    if (!window_) return;
    NOTIFYICONDATAA data = trayRecord(window_, icon_);
    Shell_NotifyIconA(NIM_DELETE, &data);
    shown_ = false;
}

void Win32Tray::shellRestarted() {
    if (!shown_) return;
    NOTIFYICONDATAA data = trayRecord(window_, icon_);
    Shell_NotifyIconA(NIM_ADD, &data);
}

}  // namespace zelto::win32
