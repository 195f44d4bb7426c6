/*
 * Shows the Add Files window, where files are chosen by drive and folder and gathered in a list of
 * picks. open() makes the window from the layout table, and logic_ then fills its lists through
 * the show methods and reads the folders through browser_. Window messages run from windowProc to
 * handle and on to logic_, which hands the picks to the picked hook. Tab and Enter work only if
 * the message loop offers each message to preTranslate first. The window owns its AddDialog and
 * deletes it when it is destroyed.
 */
#include "frontend/win32/adddialog.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/windowlayout.h"
#include "frontend/win32/resources.h"
#include "frontend/win32/wintext.h"

namespace zelto::win32 {

namespace {

constexpr char kClassName[] = "ZeltoAddFiles";

// "C:\Pics" gains a slash, "C:\" keeps its one, and an empty folder becomes a lone slash.
std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder;
}

// Sorts by the user's locale. A comparison that fails returns 0, which counts as not less.
bool lessNoCase(const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_LESS_THAN;
}

// The names of one kind in a folder, sorted; hidden and system entries are
// left out, and a folder that cannot be read lists nothing. So is a name that
// the code page cannot spell: read through the ANSI call it would show as '?',
// a file no record can name and a folder that opens nothing.
std::vector<std::string> folderEntries(const std::string& folder, bool folders) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    // The wide call keeps the true spelling, so ansiName can tell which names the code page lacks.
    HANDLE search = FindFirstFileW(wideName(withSlash(folder) + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
        // The mask gives 0x10 for a folder; without the cast to bool it would never equal true,
        // and folders would be left out of their own list.
        if (bool(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != folders) continue;
        if (std::optional<std::string> spelled = ansiName(name)) names.push_back(std::move(*spelled));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end(), lessNoCase);
    return names;
}

// Makes the control with no size; create() places it afterwards. For a child window the menu
// argument carries the id, which comes back in WM_COMMAND.
HWND control(HWND parent, const char* kind, const char* text, DWORD style, int id, DWORD exStyle = 0) {
    return CreateWindowExA(exStyle, kind, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
}

}  // namespace

std::string addListEntry(const std::string& folder, const std::string& fileName) {
    return withSlash(folder) + fileName;
}

// Lists the folder and those above it, root first: "C:\Pics\Sea" gives "C:\", "C:\Pics" and
// "C:\Pics\Sea". Only the root ends in a slash. A path with neither kind of root starts with an
// empty entry.
std::vector<std::string> folderChain(const std::string& folder) {
    // The root: "C:\" or "\\server\share\".
    std::size_t rootEnd = 0;
    if (folder.size() >= 2 && folder[1] == ':') {
        rootEnd = folder.size() >= 3 && folder[2] == '\\' ? 3 : 2;
    } else if (folder.rfind("\\\\", 0) == 0) {
        // In "\\srv\pics\a" the slashes after server and share are at 5 and 10, so the root is the
        // first 11 characters. When no slash follows the share, the whole path is the root.
        const std::size_t server = folder.find('\\', 2);
        const std::size_t share = server == std::string::npos ? server : folder.find('\\', server + 1);
        rootEnd = share == std::string::npos ? folder.size() : share + 1;
    }
    std::vector<std::string> chain;
    std::string root = folder.substr(0, rootEnd);
    if (!root.empty() && root.back() != '\\') root += '\\';
    chain.push_back(root);
    for (std::size_t at = rootEnd; at < folder.size();) {
        std::size_t next = folder.find('\\', at);
        if (next == std::string::npos) next = folder.size();
        // An empty piece, from a doubled slash, adds no folder.
        if (next > at) chain.push_back(folder.substr(0, next));
        at = next + 1;
    }
    return chain;
}

std::vector<FolderBrowser::Volume> Win32FolderBrowser::volumes() const {
    std::vector<Volume> found;
    char drives[512] = {};
    // Fills the buffer with strings such as "A:\" and "C:\", each ended by a zero, and an empty
    // one last; the loop steps 3 + 1 characters at a time. A result larger than the buffer means
    // that it was too small, and then no drive is listed.
    const DWORD n = GetLogicalDriveStringsA(sizeof(drives) - 1, drives);
    for (const char* d = drives; n > 0 && n < sizeof(drives) && *d; d += std::strlen(d) + 1) {
        // "c:" with the volume's name where asking costs nothing (fixed disks only:
        // an empty floppy or a slow network drive must not hold the dialog up).
        std::string label = std::string(1, char(std::tolower(static_cast<unsigned char>(d[0])))) + ':';
        // Stays empty when the disk has no name or the call fails, which leaves the plain "c:".
        char volume[MAX_PATH + 1] = {};
        if (GetDriveTypeA(d) == DRIVE_FIXED &&
            GetVolumeInformationA(d, volume, sizeof(volume), nullptr, nullptr, nullptr, nullptr, 0) && volume[0])
            label += std::string(" [") + volume + "]";
        found.push_back({d, label});
    }
    return found;
}

// Only the first letters are compared, in either case. A network path starts with a slash and so
// matches no drive letter.
bool Win32FolderBrowser::onVolume(const std::string& folder, const Volume& volume) const {
    return !folder.empty() && !volume.root.empty() &&
           std::toupper(static_cast<unsigned char>(folder[0])) ==
               std::toupper(static_cast<unsigned char>(volume.root[0]));
}

std::string Win32FolderBrowser::volumeFolder(const Volume& volume) const {
    // The drive's own current folder, as the process keeps one per drive.
    const char drive[] = {volume.root.empty() ? 'C' : volume.root[0], ':', '\0'};
    char full[MAX_PATH];
    // Given "D:" without a slash, the call answers with the current folder of that drive; "D:\"
    // would give its root. A result of MAX_PATH or more is the size needed, not a path, so the
    // root is used instead.
    const DWORD n = GetFullPathNameA(drive, MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? std::string(full, n) : std::string(drive) + "\\";
}

std::string Win32FolderBrowser::currentFolder() const {
    char current[MAX_PATH];
    const DWORD n = GetCurrentDirectoryA(MAX_PATH, current);
    return n > 0 && n < MAX_PATH ? std::string(current, n) : std::string("C:\\");
}

// Makes the path absolute, or keeps it as given when the call fails or the result is too long.
std::string Win32FolderBrowser::fullPath(const std::string& folder) const {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(folder.c_str(), MAX_PATH, full, nullptr);
    std::string path = n > 0 && n < MAX_PATH ? std::string(full, n) : folder;
    // The limit of 3 keeps "C:\" whole, as "C:" would mean the drive's current folder. A network
    // root does lose its slash, and folderChain puts it back.
    if (path.size() > 3 && path.back() == '\\') path.pop_back();
    return path;
}

std::string Win32FolderBrowser::shownName(const std::string& folder) const {
    if (folderChain(folder).size() <= 1) return folder;  // a root shows whole
    const std::size_t slash = folder.find_last_of('\\');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

std::vector<std::string> Win32FolderBrowser::names(const std::string& folder, bool folders) const {
    return folderEntries(folder, folders);
}

// logic_ works on this object as its view and on browser_ for the folders. The hook is looked up
// at each call, and without one the picks go nowhere.
AddDialog::AddDialog(HINSTANCE instance, Hooks hooks)
    : instance_(instance), hooks_(std::move(hooks)),
      logic_(*this, browser_, [this](const std::vector<std::string>& picks) {
          if (hooks_.picked) hooks_.picked(picks);
      }) {}

// The class is registered once for the process; after a failure the flag stays false, so the next
// call tries again.
AddDialog* AddDialog::open(HINSTANCE instance, Hooks hooks) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXA kind{};
        kind.cbSize = sizeof(kind);
        kind.lpfnWndProc = windowProc;
        kind.hInstance = instance;
        kind.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(ZELTO_FOLDER_ICON));
        kind.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(ZELTO_FOLDER_ICON), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        kind.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
        // A class brush given as a system colour is its index plus one, since 0 means no brush.
        kind.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        kind.lpszClassName = kClassName;
        registered = RegisterClassExA(&kind) != 0;
    }
    // The caller must not delete the dialog it gets: WM_NCDESTROY does that.
    auto* dialog = new AddDialog(instance, std::move(hooks));
    dialog->create();
    if (!dialog->window_) {
        delete dialog;
        return nullptr;
    }
    open_ = dialog;
    return dialog;
}

// Finds the control's kind by its id in the layout table, so only direct children of this window
// can count.
bool AddDialog::isButton(HWND control) const {
    if (!control || GetParent(control) != window_) return false;
    const int id = GetDlgCtrlID(control);
    for (const layout::addfiles::Control& c : layout::addfiles::controls())
        if (addControlId(c.name) == id) return c.kind == layout::Kind::Button;
    return false;
}

// The id is the first id plus the place in the layout table: the third control has
// kFirstAddControlId + 2. The table's order therefore fixes the ids, and an unknown name gives 0.
int addControlId(std::string_view name) {
    int id = kFirstAddControlId;
    for (const layout::addfiles::Control& c : layout::addfiles::controls()) {
        if (c.name == name) return id;
        ++id;
    }
    return 0;
}

void AddDialog::create() {
    dpi_ = windowDpi(nullptr);
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    // A tool window: no taskbar button of its own.
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;
    // The layout gives the client area; AdjustWindowRectEx adds the border and caption around it.
    RECT frame = twipsRect(layout::addfiles::kClient, dpi_);
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const std::string caption(layout::addfiles::kCaption);
    // The last argument carries this object to windowProc, which ties it to the window at
    // WM_NCCREATE.
    window_ = CreateWindowExA(exStyle, kClassName, caption.c_str(), style, frame.left, frame.top,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance_, this);
    if (!window_) return;
    // Asked again now that there is a window; the font and each control's box go by this value.
    dpi_ = windowDpi(window_);
    font_ = makeFont(dpi_, layout::kDefaultFace);

    // Created in the tab order, which is also the order Tab walks; the
    // label is a window too, the rule is drawn (paint).
    std::vector<const layout::addfiles::Control*> windowed;
    for (const layout::addfiles::Control& c : layout::addfiles::controls())
        if (c.kind != layout::Kind::Rule) windowed.push_back(&c);
    // As unsigned, a tabIndex of -1 becomes the largest value there is and sorts to the end. The
    // stable sort keeps equal ones in table order.
    std::stable_sort(windowed.begin(), windowed.end(), [](const auto* a, const auto* b) {
        return unsigned(a->tabIndex) < unsigned(b->tabIndex);  // those that take no focus last
    });
    // LBS_NOTIFY makes the list report the double-click that opens a folder. LBS_NOINTEGRALHEIGHT
    // keeps the layout's height instead of cutting it to whole rows. Without LBS_SORT, a row's
    // index stays its index in the vector shown.
    const DWORD list = WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
    for (const layout::addfiles::Control* c : windowed) {
        const std::string text(c->text);
        const int id = addControlId(c->name);
        HWND made = nullptr;
        switch (c->kind) {
            case layout::Kind::Button:
                made = control(window_, "BUTTON", text.c_str(), WS_TABSTOP | BS_PUSHBUTTON, id);
                break;
            case layout::Kind::List:
                // The scroll bar needs a width in pixels, which fitWidth and refitWidth supply. A
                // list not named File1 is taken as the list of picks.
                made = control(window_, "LISTBOX", "", list | WS_HSCROLL, id);
                (c->name == "File1" ? File1_ : AddList_) = made;
                break;
            case layout::Kind::FolderList: made = Dir1_ = control(window_, "LISTBOX", "", list, id); break;
            case layout::Kind::DropDown:
                made = Drive1_ = control(window_, "COMBOBOX", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, id);
                break;
            case layout::Kind::Label: made = control(window_, "STATIC", text.c_str(), SS_LEFT | SS_NOPREFIX, id); break;
            default: continue;
        }
        if (c->name == "OKButton") OKButton_ = made;
        const RECT r = twipsRect(c->box, dpi_);
        // A drop-down's box is its closed height; the list it opens reaches further.
        const int extra = c->kind == layout::Kind::DropDown ? twipsToPixels(2400, dpi_) : 0;
        // A twip is 1/1440 inch, so the extra 2400 come to 160 pixels at 96 dpi.
        MoveWindow(made, r.left, r.top, r.right - r.left, r.bottom - r.top + extra, FALSE);
        // The controls share this font without owning it; it must live until WM_NCDESTROY deletes
        // it.
        SendMessageA(made, WM_SETFONT, WPARAM(font_), FALSE);
    }

    // Must follow the loop: the show methods send to the list and combo handles made there.
    logic_.Form_Load();

    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    SetFocus(OKButton_);
    focus_ = OKButton_;
}

void AddDialog::bringToFront() const {
    ShowWindow(window_, SW_SHOWNORMAL);
    SetForegroundWindow(window_);
    // The keys go where the user can see them: to the control that last had them.
    SetFocus(focus_ && IsChild(window_, focus_) ? focus_ : OKButton_);
}

// Setting the selection from code sends no CBN_SELCHANGE, so this does not lead back into
// Drive1_Change.
void AddDialog::showVolumes(const std::vector<FolderBrowser::Volume>& volumes, int current) {
    SendMessageA(Drive1_, CB_RESETCONTENT, 0, 0);
    for (const FolderBrowser::Volume& v : volumes) SendMessageA(Drive1_, CB_ADDSTRING, 0, LPARAM(v.label.c_str()));
    SendMessageA(Drive1_, CB_SETCURSEL, WPARAM(current), 0);
}

void AddDialog::Drive1_Change() {
    const LRESULT at = SendMessageA(Drive1_, CB_GETCURSEL, 0, 0);
    if (at != CB_ERR) logic_.Drive1_Change(int(at));
}

void AddDialog::showFolders(const std::vector<FolderRow>& rows, int current) {
    // Drawing is held off while the rows are replaced, which avoids flicker. Turning it on again
    // repaints nothing by itself, hence the InvalidateRect at the end.
    SendMessageA(Dir1_, WM_SETREDRAW, FALSE, 0);
    SendMessageA(Dir1_, LB_RESETCONTENT, 0, 0);
    // Each row one step further in than the folder above it.
    for (const FolderRow& row : rows)
        SendMessageA(Dir1_, LB_ADDSTRING, 0, LPARAM((std::string(std::size_t(row.depth) * 2, ' ') + row.name).c_str()));
    SendMessageA(Dir1_, LB_SETCURSEL, WPARAM(current), 0);
    SendMessageA(Dir1_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(Dir1_, nullptr, TRUE);
}

void AddDialog::openSelectedFolder() {
    const LRESULT at = SendMessageA(Dir1_, LB_GETCURSEL, 0, 0);
    // The row's index is the one showFolders gave it, so logic_ can find the folder without its
    // text.
    if (at != LB_ERR) logic_.folderActivated(int(at));
}

LONG AddDialog::entryWidth(HWND list, const std::string& text) const {
    HDC dc = GetDC(list);
    // Measured in the list's own font, as a fresh DC holds the system font. The old one goes back
    // before the DC is released.
    HGDIOBJ old = SelectObject(dc, font_);
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    // The list box draws each entry a little in from its left edge.
    return extent.cx + 8;
}

// Only ever widens: with 200 pixels set, an entry of 150 changes nothing. Shrinking takes
// refitWidth or a reset to 0.
void AddDialog::fitWidth(HWND list, const std::string& text) {
    const LONG width = entryWidth(list, text);
    if (width > SendMessageA(list, LB_GETHORIZONTALEXTENT, 0, 0))
        SendMessageA(list, LB_SETHORIZONTALEXTENT, WPARAM(width), 0);
}

// Measures each entry anew, so its cost grows with the list; an empty list ends at width 0.
void AddDialog::refitWidth(HWND list) {
    LONG widest = 0;
    const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, WPARAM(i), 0);
        if (length == LB_ERR) continue;
        // The length leaves out the closing zero, so an entry of 5 characters needs 6. The text is
        // then cut to what was copied, and the -1 of a failed read becomes 0.
        std::string text(std::size_t(length) + 1, '\0');
        text.resize(std::size_t(std::max<LRESULT>(SendMessageA(list, LB_GETTEXT, WPARAM(i), LPARAM(text.data())), 0)));
        widest = std::max(widest, entryWidth(list, text));
    }
    SendMessageA(list, LB_SETHORIZONTALEXTENT, WPARAM(widest), 0);
}

void AddDialog::showFiles(const std::vector<std::string>& names) {
    SendMessageA(File1_, WM_SETREDRAW, FALSE, 0);
    SendMessageA(File1_, LB_RESETCONTENT, 0, 0);
    // Back to 0, or the widest name of the previous folder would still set the scrolling.
    SendMessageA(File1_, LB_SETHORIZONTALEXTENT, 0, 0);
    for (const std::string& name : names) {
        SendMessageA(File1_, LB_ADDSTRING, 0, LPARAM(name.c_str()));
        fitWidth(File1_, name);
    }
    SendMessageA(File1_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(File1_, nullptr, TRUE);
}

// Gives -1 when no file is selected.
int AddDialog::fileIndex() const {
    const LRESULT at = SendMessageA(File1_, LB_GETCURSEL, 0, 0);
    return at == LB_ERR ? -1 : int(at);
}

void AddDialog::appendPick(const std::string& entry) {
    SendMessageA(AddList_, LB_ADDSTRING, 0, LPARAM(entry.c_str()));
    fitWidth(AddList_, entry);
}

int AddDialog::pickIndex() const {
    const LRESULT at = SendMessageA(AddList_, LB_GETCURSEL, 0, 0);
    return at == LB_ERR ? -1 : int(at);
}

void AddDialog::removePick(int index) {
    // The entries below move up by one, so an index read earlier may now name another pick.
    SendMessageA(AddList_, LB_DELETESTRING, WPARAM(index), 0);
    // The scrolling shrinks with the widest entry gone.
    refitWidth(AddList_);
}

// True means the key is used up and the loop must not dispatch it; false lets the message go on as
// usual. Messages for other windows are left alone.
bool AddDialog::preTranslate(const MSG& msg) {
    if (!window_ || (msg.hwnd != window_ && !IsChild(window_, msg.hwnd))) return false;
    if (msg.message != WM_KEYDOWN) return false;
    switch (msg.wParam) {
        case VK_TAB: {
            // The combo box's drop-down takes its own keys while open.
            const bool back = GetKeyState(VK_SHIFT) < 0;
            HWND focus = GetFocus();
            // A focused part of the combo box stands for the whole, so that Tab moves on from the
            // combo box.
            if (GetParent(focus) == Drive1_) focus = Drive1_;
            if (HWND next = GetNextDlgTabItem(window_, focus, back)) SetFocus(next);
            return true;
        }
        case VK_RETURN: {
            // Enter presses a focused button and opens a folder; nothing else.
            HWND focus = GetFocus();
            if (focus == Dir1_) {
                openSelectedFolder();
            } else if (isButton(focus)) {
                // Comes back to handle as WM_COMMAND with BN_CLICKED, just as a mouse click does.
                // A click that destroys the window deletes this object too, so no member may be
                // used after it.
                SendMessageA(focus, BM_CLICK, 0, 0);
            }
            return true;
        }
        case VK_ESCAPE: return GetParent(GetFocus()) != Drive1_ || !SendMessageA(Drive1_, CB_GETDROPPEDSTATE, 0, 0);
        default: return false;
    }
}

void AddDialog::paint() {
    PAINTSTRUCT ps;
    // BeginPaint also marks the area as drawn; without it Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(window_, &ps);
    for (const layout::addfiles::Control& c : layout::addfiles::controls())
        if (c.kind == layout::Kind::Rule) fillRule(dc, c.box, dpi_, GetSysColor(COLOR_WINDOWTEXT));
    EndPaint(window_, &ps);
}

LRESULT CALLBACK AddDialog::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        // Set here because more messages arrive before CreateWindowExA returns, and handle needs
        // the window for them.
        static_cast<AddDialog*>(create->lpCreateParams)->window_ = window;
    }
    auto* self = reinterpret_cast<AddDialog*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Some messages come before WM_NCCREATE, when no object is tied to the window yet.
    if (!self) return DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        // Taken out first, because the closed hook runs after the delete. By then open_ no longer
        // points to this dialog, so the hook never finds a dead one there.
        const Hooks hooks = std::move(self->hooks_);
        if (self->font_) DeleteObject(self->font_);
        if (open_ == self) open_ = nullptr;
        delete self;
        if (hooks.closed) hooks.closed();
        return DefWindowProcA(window, message, wParam, lParam);
    }
    return self->handle(message, wParam, lParam);
}

LRESULT AddDialog::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            for (const layout::addfiles::Control& c : layout::addfiles::controls()) {
                if (addControlId(c.name) != id) continue;
                // The layout table names the handler in logic_ for each click; a control without
                // one does nothing here.
                if (c.click && code == BN_CLICKED) (logic_.*c.click)();
                if (c.kind == layout::Kind::DropDown && code == CBN_SELCHANGE) Drive1_Change();
                if (c.kind == layout::Kind::FolderList && code == LBN_DBLCLK) openSelectedFolder();
            }
            return 0;
        }
        case WM_PAINT: paint(); return 0;
        case WM_ACTIVATE:
            // The focus comes back to the control that had it.
            if (LOWORD(wParam) == WA_INACTIVE) {
                // While the window is losing activation, GetFocus still names the control that has
                // the keys.
                focus_ = GetFocus();
            } else if (focus_ && IsChild(window_, focus_)) {
                SetFocus(focus_);
                // The default handling would give the focus to the window itself and undo the line
                // above.
                return 0;
            }
            break;
        // The close box takes the same way out as the Cancel button, and returning 0 keeps the
        // default handling from destroying the window by itself.
        case WM_CLOSE: CancelButton_Click(); return 0;
        default: break;
    }
    return DefWindowProcA(window_, message, wParam, lParam);
}

}  // namespace zelto::win32
