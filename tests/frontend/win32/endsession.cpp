// What Windows does to a program at a logout: asks its window whether the
// session may end, then tells it that it ends. Prints the window's answer;
// ends with 0 when the window let the session end, 1 otherwise, 2 without one.
//   endsession.exe
#include "frontend/win32/winapi.h"

#include <cstdio>

int main() {
    HWND window = FindWindowA("ZeltoMainWindow", nullptr);
    if (!window) {
        std::puts("no Zelto window");
        return 2;
    }
    // Windows waits about five seconds before it offers to end a program that holds the session up.
    constexpr UINT kWait = 30000;
    DWORD_PTR allowed = FALSE;
    if (!SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, kWait, &allowed)) {
        std::puts("no answer to WM_QUERYENDSESSION");
        return 1;
    }
    std::printf("WM_QUERYENDSESSION answered %d\n", int(allowed));
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutA(window, WM_ENDSESSION, allowed ? TRUE : FALSE, ENDSESSION_LOGOFF, SMTO_NORMAL, kWait,
                             &ignored)) {
        std::puts("no return from WM_ENDSESSION");
        return 1;
    }
    return allowed ? 0 : 1;
}
