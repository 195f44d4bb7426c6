#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win32_window/winapi.h"

namespace zelto::win32 {

// The dialog's control ids; none is IDOK or IDCANCEL, so no key stands for a button.
enum AddDialogControl : int {
    kAddFilesButton = 301,
    kCancelButton,
    kDrive1,
    kDir1,
    kFile1,
    kAddList,
    kAddtoList,
    kRemoveFromList,
    kSelectedFilesLabel,
};

// The entry ">>>" makes of a folder and a file name in it: one backslash
// between them, also at the root ("C:\" and "a.jpg" give "C:\a.jpg").
[[nodiscard]] std::string addListEntry(const std::string& folder, const std::string& fileName);
// The folder itself and each folder above it, from the root down.
[[nodiscard]] std::vector<std::string> folderChain(const std::string& folder);

// The Add Files dialog ("Open Wallpapers..."): drives, folders and files on
// the left, the selected files on the right. Modeless and without an owner;
// it deletes itself when its window is destroyed.
class AddDialog {
public:
    struct Hooks {
        // "Add Files": the selected files, in the order they were picked.
        std::function<void(const std::vector<std::string>&)> picked;
        // The window is gone (after Add Files, Cancel or the close box).
        std::function<void()> closed;
    };

    // Creates and shows the dialog; it lives until closed.
    static AddDialog* open(HINSTANCE instance, Hooks hooks);

    [[nodiscard]] HWND window() const { return window_; }
    // Shows it again in front, its lists as they are.
    void bringToFront() const;
    // The main window is gone: "Add Files" then only closes.
    void detach() { hooks_ = {}; }

    // The handlers, also reached by tests through the window's messages.
    void Drive1_Change();
    void Dir1_Change();
    void cmdAddtoList_Click();
    void cmdRemoveFromList_Click();
    void OKButton_Click();
    void CancelButton_Click();
    // Makes `folder` the folder list's current folder, as a double-click does.
    void setDirPath(const std::string& folder);

    // Keys the dialog handles itself (Tab, Enter, Escape); true when taken.
    bool preTranslate(const MSG& msg);
    // The dialog that is open, if any.
    [[nodiscard]] static AddDialog* current() { return open_; }
    // The same for the open dialog, if any: it may outlive the main window.
    static bool preTranslateOpen(const MSG& msg) { return open_ && open_->preTranslate(msg); }

private:
    AddDialog(HINSTANCE instance, Hooks hooks);
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void create();
    void fillDrives();
    void fillFiles();
    void paint();

    static inline AddDialog* open_ = nullptr;  // one at a time
    HINSTANCE instance_;
    Hooks hooks_;
    HWND window_ = nullptr;
    HWND cmdRemoveFromList_ = nullptr;
    HWND cmdAddtoList_ = nullptr;
    HWND AddList_ = nullptr;
    HWND File1_ = nullptr;
    HWND Dir1_ = nullptr;
    HWND Drive1_ = nullptr;
    HWND CancelButton_ = nullptr;
    HWND OKButton_ = nullptr;
    HWND Label1_ = nullptr;
    HFONT font_ = nullptr;
    HWND focus_ = nullptr;
    UINT dpi_ = 96;

    LRESULT drive_ = CB_ERR;             // the line of Drive1 last picked
    std::string dirPath_;                // Dir1's Path
    std::string filePath_;               // File1's Path
    std::vector<std::string> dirPaths_;  // the folder behind each line of Dir1
};

}  // namespace zelto::win32
