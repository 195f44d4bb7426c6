#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "collections/addfiles.h"
#include "frontend/win32/winapi.h"

namespace zelto::win32 {

// The dialog's control ids, one for each control of its description in
// order; none is IDOK or IDCANCEL, so no key stands for a button.
inline constexpr int kFirstAddControlId = 301;
// The id of the dialog's control named `name`; 0 for none.
[[nodiscard]] int addControlId(std::string_view name);

// The entry ">>>" makes of a folder and a file name in it: one backslash
// between them, also at the root ("C:\" and "a.jpg" give "C:\a.jpg").
[[nodiscard]] std::string addListEntry(const std::string& folder, const std::string& fileName);
// The folder itself and each folder above it, from the root down.
[[nodiscard]] std::vector<std::string> folderChain(const std::string& folder);

// The drives, folders and files of this machine, as the A functions spell them.
class Win32FolderBrowser : public FolderBrowser {
public:
    [[nodiscard]] std::vector<Volume> volumes() const override;
    [[nodiscard]] bool onVolume(const std::string& folder, const Volume& volume) const override;
    [[nodiscard]] std::string volumeFolder(const Volume& volume) const override;
    [[nodiscard]] std::string currentFolder() const override;
    [[nodiscard]] std::string fullPath(const std::string& folder) const override;
    [[nodiscard]] std::vector<std::string> chain(const std::string& folder) const override {
        return folderChain(folder);
    }
    [[nodiscard]] std::string shownName(const std::string& folder) const override;
    [[nodiscard]] std::vector<std::string> names(const std::string& folder, bool folders) const override;
    [[nodiscard]] std::string entry(const std::string& folder, const std::string& name) const override {
        return addListEntry(folder, name);
    }
};

// The Add Files dialog ("Open Wallpapers..."): the controls of AddFiles.
// Modeless and without an owner; it deletes itself when its window is destroyed.
class AddDialog : private AddFilesView {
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
    // Shows it again in front, its lists as they are, with the keyboard.
    void bringToFront() const;
    // The main window is gone: "Add Files" then only closes, and `closed`
    // (which must not reach the main window) is told when the dialog goes.
    void detach(std::function<void()> closed) {
        hooks_.picked = nullptr;
        hooks_.closed = std::move(closed);
    }

    // The handlers, also reached by tests through the window's messages.
    void Drive1_Change();
    void Dir1_Change() { logic_.Dir1_Change(); }
    void cmdAddtoList_Click() { logic_.cmdAddtoList_Click(); }
    void cmdRemoveFromList_Click() { logic_.cmdRemoveFromList_Click(); }
    void OKButton_Click() { logic_.OKButton_Click(); }
    void CancelButton_Click() { logic_.CancelButton_Click(); }
    // Makes `folder` the folder list's current folder, as a double-click does.
    void setDirPath(const std::string& folder) { logic_.setDirPath(folder); }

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
    void paint();
    // Whether `control` is one of the dialog's buttons.
    [[nodiscard]] bool isButton(HWND control) const;
    // The folder list's selected row opened.
    void openSelectedFolder();
    // The width `text` takes as an entry of `list`, in pixels.
    [[nodiscard]] LONG entryWidth(HWND list, const std::string& text) const;
    // Widens a list's scrolling to show `text` whole.
    void fitWidth(HWND list, const std::string& text);
    // Sets a list's scrolling to its widest entry, after one has gone.
    void refitWidth(HWND list);

    // AddFilesView
    void showVolumes(const std::vector<FolderBrowser::Volume>& volumes, int current) override;
    void showFolders(const std::vector<FolderRow>& rows, int current) override;
    void showFiles(const std::vector<std::string>& names) override;
    [[nodiscard]] int fileIndex() const override;
    void appendPick(const std::string& entry) override;
    [[nodiscard]] int pickIndex() const override;
    void removePick(int index) override;
    void closeDialog() override { DestroyWindow(window_); }

    static inline AddDialog* open_ = nullptr;  // one at a time
    HINSTANCE instance_;
    Hooks hooks_;
    HWND window_ = nullptr;
    HWND AddList_ = nullptr;
    HWND File1_ = nullptr;
    HWND Dir1_ = nullptr;
    HWND Drive1_ = nullptr;
    HWND OKButton_ = nullptr;
    HFONT font_ = nullptr;
    HWND focus_ = nullptr;
    UINT dpi_ = 96;

    Win32FolderBrowser browser_;
    AddFiles logic_;
};

}  // namespace zelto::win32
