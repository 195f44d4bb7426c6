#include "frontend/win32/winapi.h"

#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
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
#include "frontend/win32/wintext.h"
#include "platform/windows/lockfilestorelock.h"
#include "platform/windows/peruserfolder.h"
#include "platform/windows/registrysettingsstore.h"
#include "platform/windows/runkeyautostart.h"
#include "platform/windows/windowsdateservice.h"
#include "platform/windows/windowsdirectory.h"
#include "platform/windows/windowsotherstarts.h"
#include "platform/windows/windowswallpapersetter.h"
#include "state/win32files.h"

namespace {

// A window program has no console of its own: what a shell command prints goes
// to the handles it was given (a pipe, a file), else to the console of the
// shell that started it; with neither, it is shown.
void print(DWORD which, const std::string& text, UINT icon) {
    if (text.empty()) return;
    HANDLE handle = GetStdHandle(which);
    if ((!handle || handle == INVALID_HANDLE_VALUE) &&
        (AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED)) {
        handle = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
        if (handle != INVALID_HANDLE_VALUE) SetStdHandle(which, handle);
    }
    DWORD written = 0;
    DWORD mode = 0;
    bool done = false;
    if (handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // A console reads its bytes in its own (OEM) code page, which spells
        // the ANSI one's letters otherwise: it is handed the characters.
        const std::wstring wide = zelto::win32::wideName(text);
        done = WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else if (handle && handle != INVALID_HANDLE_VALUE) {
        // A pipe or a file takes the bytes as the program holds them.
        done = WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    if (!done) MessageBoxA(nullptr, text.c_str(), "Zelto", MB_OK | icon);
}

// A first start carries the store of an older Zelto over into the user's own
// folder; what fails is said before the window shows.
void prepareSystemFolder(const std::filesystem::path& system, const std::optional<std::filesystem::path>& local,
                         const zelto::WindowsDirectory& windows) {
    if (!local) return;
    const zelto::Result prepared = zelto::preparePerUserFolder(system, zelto::oldStores(windows.path(), *local));
    if (!prepared) MessageBoxA(nullptr, prepared.reason().c_str(), "Zelto", MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    // Text is in the ANSI code page throughout, as the A functions and the record files have it.
    zelto::win32::useAnsiCodePageForPaths();
    // An empty floppy or card drive answers a failure, not a system dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The imaging component (preview, background) and the shell's Active Desktop need COM.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // A drag out of the list is OLE drag and drop.
    const HRESULT ole = OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    // The command line as on Linux: a collection file to open, --autostart.
    char folder[MAX_PATH] = {};
    const DWORD inFolder = GetCurrentDirectoryA(MAX_PATH, folder);
    std::ostringstream out, err;
    const zelto::CommandLine line = zelto::parseCommandLine(
        std::vector<std::string>(__argv + std::min(__argc, 1), __argv + __argc),
        inFolder > 0 && inFolder < MAX_PATH ? std::string(folder, inFolder) : std::string(), out, err);
    // --help, --version and a refused option answer the shell as the shell
    // commands do; they are shown only where there is no shell to answer.
    print(STD_OUTPUT_HANDLE, out.str(), MB_ICONINFORMATION);
    print(STD_ERROR_HANDLE, err.str(), MB_ICONEXCLAMATION);
    if (line.exitStatus) return *line.exitStatus;

    // The store lives in the user's own folder, which a standard user may
    // write; without a profile folder, in the Windows directory as before.
    const zelto::WindowsDirectory windows;
    const std::optional<std::filesystem::path> local = zelto::localAppDataFolder();
    const zelto::PerUserFolder system(local ? *local / "Zelto" : windows.path());
    zelto::WindowsOtherStarts others(system.path());
    zelto::RunKeyAutostart autostart(zelto::thisProgram());
    // The system services, once for a shell command and the window alike.
    zelto::WindowsDateService dates;
    zelto::RegistrySettingsStore settings;
    zelto::WindowsWallpaperSetter wallpaper;
    zelto::LockFileStoreLock storeLock;

    if (line.options.command != zelto::ShellCommand::None) {
        zelto::CommandAnswer answer;
        if (const std::optional<std::string> reply = others.ask(zelto::commandName(line.options.command))) {
            answer = zelto::decodeAnswer(*reply).value_or(
                zelto::CommandAnswer{1, {}, "zelto: the running program ended before it answered\n"});
        } else {
            prepareSystemFolder(system.path(), local, windows);
            answer = zelto::runWithoutWindow(line.options.command,
                                             {dates, settings, system, wallpaper, storeLock, autostart});
        }
        print(STD_OUTPUT_HANDLE, answer.out, MB_ICONINFORMATION);
        print(STD_ERROR_HANDLE, answer.err, MB_ICONEXCLAMATION);
        if (SUCCEEDED(ole)) OleUninitialize();
        if (SUCCEEDED(com)) CoUninitialize();
        return answer.status;
    }

    int status = 0;
    {
        zelto::win32::Win32MessageBox messages;
        zelto::win32::Win32FileDialog dialog;
        zelto::win32::Win32Tray tray(LoadIconA(instance, MAKEINTRESOURCEA(ZELTO_ICON)));
        zelto::ProgramLife life(others, [] { PostQuitMessage(0); });
        if (const std::optional<int> ended = life.handOver(line.options.file)) return *ended;
        prepareSystemFolder(system.path(), local, windows);
        zelto::win32::MainWindow window(
            instance, zelto::Ports{messages, dialog, dates, settings, system, wallpaper, tray, storeLock, autostart},
            life);
        if (!window.create()) return 1;
        messages.setOwner(window.window());
        dialog.setOwner(window.window());
        tray.setWindow(window.window());
        window.onShellRestart([&tray] { tray.shellRestarted(); });

        window.start(line.options, show);

        MSG msg;
        BOOL got;
        while ((got = GetMessageA(&msg, nullptr, 0, 0)) != 0 && got != -1) {
            if (window.preTranslate(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        status = got == -1 ? 1 : int(msg.wParam);
    }
    if (SUCCEEDED(ole)) OleUninitialize();
    if (SUCCEEDED(com)) CoUninitialize();
    return status;
}
