#pragma once

#include "frontend/win32/winapi.h"

#include "ports/filedialog.h"
#include "ports/messagebox.h"

namespace zelto::win32 {

// MessageBoxA, modal to the main window while it is on screen.
class Win32MessageBox : public MessageBox {
public:
    void setOwner(HWND owner) { owner_ = owner; }
    MessageAnswer show(const std::string& text, MessageButtons buttons = MessageButtons::Ok,
                       const std::string& title = kAppTitle) override;

private:
    HWND owner_ = nullptr;
};

// The common Open and Save dialogs (GetOpenFileNameA, GetSaveFileNameA).
class Win32FileDialog : public FileDialog {
public:
    void setOwner(HWND owner) { owner_ = owner; }
    std::optional<std::string> showOpen(const FileDialogOptions& options) override;
    std::optional<std::string> showSave(const FileDialogOptions& options) override;

private:
    std::optional<std::string> run(const FileDialogOptions& options, bool save);
    HWND owner_ = nullptr;
};

// The filter list the dialogs get: the collection type with its pattern, then
// every file. Pairs of description and pattern, each ended by a NUL, the list
// by a second NUL.
[[nodiscard]] std::string dialogFilter(const FileDialogOptions& options);

}  // namespace zelto::win32
