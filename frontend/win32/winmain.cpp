#include "frontend/win32/winapi.h"

#include <commctrl.h>
#include <objbase.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/commandline.h"
#include "app/programlife.h"
#include "frontend/win32/dialogs.h"
#include "frontend/win32/mainwindow.h"
#include "frontend/win32/resources.h"
#include "frontend/win32/tray.h"
#include "platform/windows/lockfilestorelock.h"
#include "platform/windows/registrysettingsstore.h"
#include "platform/windows/windowsdateservice.h"
#include "platform/windows/windowsdirectory.h"
#include "platform/windows/windowswallpapersetter.h"
#include "state/win32files.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    // Text is in the ANSI code page throughout, as the A functions and the record files have it.
    zelto::win32::useAnsiCodePageForPaths();
    // An empty floppy or card drive answers a failure, not a system dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The imaging component (preview, background) and the shell's Active Desktop need COM.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    // The command line as on Linux: a collection file to open, --autostart.
    char folder[MAX_PATH] = {};
    const DWORD inFolder = GetCurrentDirectoryA(MAX_PATH, folder);
    std::ostringstream out, err;
    const zelto::CommandLine line = zelto::parseCommandLine(
        std::vector<std::string>(__argv + std::min(__argc, 1), __argv + __argc),
        inFolder > 0 && inFolder < MAX_PATH ? std::string(folder, inFolder) : std::string(), out, err);
    // A window program has no console: what the command line says is shown.
    if (!out.str().empty()) MessageBoxA(nullptr, out.str().c_str(), "Zelto", MB_OK | MB_ICONINFORMATION);
    if (!err.str().empty()) MessageBoxA(nullptr, err.str().c_str(), "Zelto", MB_OK | MB_ICONEXCLAMATION);
    if (line.exitStatus) return *line.exitStatus;
    if (line.options.command != zelto::ShellCommand::None) {
        MessageBoxA(nullptr, "zelto: --next, --stop and --current are not available on Windows.", "Zelto",
                    MB_OK | MB_ICONEXCLAMATION);
        return 2;
    }

    int status = 0;
    {
        zelto::win32::Win32MessageBox messages;
        zelto::win32::Win32FileDialog dialog;
        zelto::win32::Win32Tray tray(LoadIconA(instance, MAKEINTRESOURCEA(ZELTO_ICON)));
        zelto::WindowsDateService dates;
        zelto::RegistrySettingsStore settings;
        const zelto::WindowsDirectory system;
        zelto::WindowsWallpaperSetter wallpaper;
        zelto::LockFileStoreLock storeLock;
        zelto::NoAutostart autostart;
        zelto::NoOtherStarts others;
        zelto::ProgramLife life(others, [] { PostQuitMessage(0); });
        if (const std::optional<int> ended = life.handOver(line.options.file)) return *ended;
        zelto::win32::MainWindow window(
            instance, zelto::Ports{messages, dialog, dates, settings, system, wallpaper, tray, storeLock, autostart},
            life);
        if (!window.create()) return 1;
        messages.setOwner(window.window());
        dialog.setOwner(window.window());
        tray.setWindow(window.window());
        window.onShellRestart([&tray] { tray.shellRestarted(); });

        // The notification area is always there on Windows.
        switch (life.start(window.application(), line.options, true)) {
            case zelto::ProgramLife::FirstShow::Window:
                ShowWindow(window.window(), show);
                UpdateWindow(window.window());
                break;
            case zelto::ProgramLife::FirstShow::Tray: tray.AddTrayIcon(); break;
            case zelto::ProgramLife::FirstShow::Minimized: ShowWindow(window.window(), SW_SHOWMINNOACTIVE); break;
        }

        MSG msg;
        BOOL got;
        while ((got = GetMessageA(&msg, nullptr, 0, 0)) != 0 && got != -1) {
            if (window.preTranslate(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        status = got == -1 ? 1 : int(msg.wParam);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return status;
}
