#pragma once

#include <string>

#include "ports/autostart.h"

namespace zelto {

// The key whose values the session starts at logon, the user's own.
inline constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* kRunValueName = L"Zelto";

// The command line the session runs: the program's path in double quotes, so
// that a path with blanks is one argument, then --autostart.
[[nodiscard]] std::wstring runCommand(const std::wstring& program);

// This program's full path (GetModuleFileNameW), however long.
[[nodiscard]] std::wstring thisProgram();

// The autostart entry on Windows: the REG_SZ value `Zelto` under the user's
// Run key. Written with the W functions, so any path the program can have
// is held, whatever the code page.
class RunKeyAutostart : public Autostart {
public:
    explicit RunKeyAutostart(std::wstring program) : program_(std::move(program)) {}

    [[nodiscard]] Result enable() override;
    [[nodiscard]] Result disable() override;

private:
    std::wstring program_;
};

}  // namespace zelto
