#pragma once

#include "frontend/win32/winapi.h"
#include "ports/tray.h"

#include <shellapi.h>

namespace zelto::win32 {

// The callback message the icon sends to the main window; lParam carries the
// mouse message that happened on the icon.
inline constexpr UINT kTrayMessage = WM_APP + 1;
inline constexpr char kTrayTip[] = "Zelto - Wallpaper Changer";

// The record Shell_NotifyIconA gets: icon 1 of the window, with its callback,
// icon and tip; the tip's field holds the text, a NUL and blanks to its end.
[[nodiscard]] NOTIFYICONDATAA trayRecord(HWND window, HICON icon);

// The notification-area icon through Shell_NotifyIconA. The shell's answers
// are not looked at: a failed add leaves no icon, a failed removal is ignored.
class Win32Tray : public Tray {
public:
    explicit Win32Tray(HICON icon) : icon_(icon) {}
    ~Win32Tray() override { Win32Tray::RemoveTrayIcon(); }
    Win32Tray(const Win32Tray&) = delete;
    Win32Tray& operator=(const Win32Tray&) = delete;

    // The window that receives the icon's callback; set before the load step.
    void setWindow(HWND window) { window_ = window; }
    void AddTrayIcon() override;
    void RemoveTrayIcon() override;
    // The shell has started again (TaskbarCreated): a shown icon is put back.
    void shellRestarted();

private:
    HICON icon_;
    HWND window_ = nullptr;
    bool shown_ = false;
};

}  // namespace zelto::win32
