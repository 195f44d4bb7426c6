/*
 * Puts questions and file choices to the user through the system's modal message box and its
 * common Open and Save dialogs. Both classes check their owner window on each call, as it may be
 * hidden or gone since setOwner. Opening and saving share run, which varies one flag and the
 * function called, and gives an empty optional for a cancel and a failure alike.
 */
#include "frontend/win32/dialogs.h"

#include <commdlg.h>

#include <vector>

#include "frontend/win32/wintext.h"

namespace zelto::win32 {

namespace {

// A minimised window still passes, since it keeps its visible style.
HWND liveOwner(HWND owner) { return owner && IsWindow(owner) && IsWindowVisible(owner) ? owner : nullptr; }

}  // namespace

MessageAnswer Win32MessageBox::show(const std::string& text, MessageButtons buttons, const std::string& title) {
    const UINT type = buttons == MessageButtons::YesNoCancel ? MB_YESNOCANCEL : MB_OK;
    // Without a visible owner the box still comes to the front of the desktop.
    const HWND owner = liveOwner(owner_);
    // With no owner MB_APPLMODAL would disable nothing, so MB_TASKMODAL disables this thread's
    // top-level windows instead.
    const int answer = ::MessageBoxA(owner, text.c_str(), title.c_str(),
                                     type | (owner ? MB_APPLMODAL : MB_TASKMODAL | MB_SETFOREGROUND));
    switch (answer) {
        case IDYES: return MessageAnswer::Yes;
        case IDNO: return MessageAnswer::No;
        case IDCANCEL: return MessageAnswer::Cancel;
        // IDOK ends here, and so does the 0 of a failed call: a failed Yes/No/Cancel question
        // counts as Cancel.
        default: return buttons == MessageButtons::YesNoCancel ? MessageAnswer::Cancel : MessageAnswer::Ok;
    }
}

std::string dialogFilter(const FileDialogOptions& options) {
    std::string description = options.filter;
    const std::string bare = "(." + options.defaultExt + ")";
    // With the extension "abc", "Lists (.abc)" becomes "Lists (*.abc)"; a description without the
    // bare form stays as it is.
    if (const auto at = description.find(bare); !options.defaultExt.empty() && at != std::string::npos)
        description.replace(at, bare.size(), "(*." + options.defaultExt + ")");
    std::string filter;
    if (!options.defaultExt.empty()) {
        // Each NUL is added as a char, because one inside a literal would cut the text short
        // there.
        filter += description + '\0' + "*." + options.defaultExt + '\0';
    }
    filter += std::string("All Files (*.*)") + '\0' + "*.*" + '\0';
    return filter;  // the std::string's own NUL ends the list
}

std::optional<std::string> Win32FileDialog::showOpen(const FileDialogOptions& options) { return run(options, false); }

std::optional<std::string> Win32FileDialog::showSave(const FileDialogOptions& options) { return run(options, true); }

std::optional<std::string> Win32FileDialog::run(const FileDialogOptions& options, bool save) {
    const std::string filter = dialogFilter(options);
    const std::string& title = options.title;
    const std::string& ext = options.defaultExt;
    // The dialog also reads this buffer as the name to start with, so the zeros mean none.
    std::vector<char> name(32768, '\0');

    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = liveOwner(owner_);
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = DWORD(name.size());
    dialog.lpstrTitle = title.c_str();
    dialog.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
    // The program's working folder stays where it was, whatever the user browses.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST |
                   (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    const BOOL chosen = save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog);
    if (!chosen || name[0] == '\0') return std::nullopt;
    return std::string(name.data());
}

}  // namespace zelto::win32
