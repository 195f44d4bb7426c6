/*
 * Starts the process-wide services, builds the platform objects and hands them to one main window,
 * then pumps messages until quit. The window is created first, then its handle goes to the message
 * box, file dialog and tray, and only then does loading run and the window show. The exit status
 * comes from the message loop.
 */
#include "win32_window/winapi.h"

#include <commctrl.h>
#include <objbase.h>

#include "platform/windows/lockfilestorelock.h"
#include "platform/windows/registrysettingsstore.h"
#include "platform/windows/windowsdateservice.h"
#include "platform/windows/windowsdirectory.h"
#include "platform/windows/windowswallpapersetter.h"
#include "state/win32files.h"
#include "win32_window/dialogs.h"
#include "win32_window/mainwindow.h"
#include "win32_window/resources.h"
#include "win32_window/tray.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    // Text is in the ANSI code page throughout, as the A functions and the record files have it.
    zelto::win32::useAnsiCodePageForPaths();
    // An empty floppy or card drive answers a failure, not a system dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The imaging component (preview, background) and the shell's Active Desktop need COM.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    int status = 0;
    {
        // Locals die in reverse order, so the window goes before the objects it was given, and on
        // the normal path all go before COM is shut down.
        zelto::win32::Win32MessageBox messages;
        zelto::win32::Win32FileDialog dialog;
        zelto::win32::Win32Tray tray(LoadIconA(instance, MAKEINTRESOURCEA(ZELTO_ICON)));
        zelto::WindowsDateService dates;
        zelto::RegistrySettingsStore settings;
        const zelto::WindowsDirectory system;
        zelto::WindowsWallpaperSetter wallpaper;
        zelto::LockFileStoreLock storeLock;
        zelto::NoAutostart autostart;
        zelto::win32::WindowCount windows;
        zelto::win32::MainWindow window(
            instance, zelto::Ports{messages, dialog, dates, settings, system, wallpaper, tray, storeLock, autostart},
            windows);
        if (!window.create()) return 1;
        messages.setOwner(window.window());
        dialog.setOwner(window.window());
        tray.setWindow(window.window());
        window.onShellRestart([&tray] { tray.shellRestarted(); });

        window.Form_Load();
        ShowWindow(window.window(), show);
        UpdateWindow(window.window());

        MSG msg;
        BOOL got;
        // GetMessageA returns -1 on error, which a plain nonzero test would take for a message.
        while ((got = GetMessageA(&msg, nullptr, 0, 0)) != 0 && got != -1) {
            // A true result means the message is already handled, so it must not be dispatched
            // again.
            if (window.preTranslate(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // After WM_QUIT, wParam holds the exit code.
        status = got == -1 ? 1 : int(msg.wParam);
    }
    // S_FALSE also counts as success and needs this balancing call; a failed initialisation must
    // not get one.
    if (SUCCEEDED(com)) CoUninitialize();
    return status;
}
