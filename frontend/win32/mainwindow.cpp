#include "frontend/win32/mainwindow.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "app/windowlayout.h"
#include "frontend/win32/adddialog.h"
#include "frontend/win32/dragsource.h"
#include "frontend/win32/resources.h"
#include "frontend/win32/tray.h"
#include "frontend/win32/wintext.h"

namespace zelto::win32 {

namespace {

constexpr char kClassName[] = "ZeltoMainWindow";
constexpr UINT_PTR kTimer1 = 1;
// Private messages: posted tasks wait.
constexpr UINT kTaskMessage = WM_APP + 3;
// Posted to the list when a drag out of it has ended, behind the drop it may have posted.
constexpr UINT kDragEnded = WM_APP + 4;

// Menu commands take ids from here, in the order of the menus; none is IDOK or IDCANCEL.
constexpr int kFirstMenuId = 101;

// The menu item behind a command id; nullptr for another id.
const layout::MenuItem* menuItem(int id) {
    int next = kFirstMenuId;
    for (const layout::Menu& menu : layout::menus())
        for (const layout::MenuItem& item : menu.items)
            if (next++ == id) return &item;
    return nullptr;
}

// Whether the font selected into `dc` is drawn at its size without smoothing:
// its gasp table (big-endian: version, count, then per range its ceiling in
// pixels per em and its flags) asks for grey only from some size up, as
// Liberation Sans, MS Sans Serif's stand-in under Wine, does below 11 pixels.
bool drawnUnsmoothed(HDC dc) {
    constexpr DWORD kGasp = 'g' | ('a' << 8) | ('s' << 16) | (DWORD('p') << 24);
    constexpr unsigned kDoGray = 0x0002;
    const DWORD size = GetFontData(dc, kGasp, 0, nullptr, 0);
    if (size == GDI_ERROR || size < 4 || size > 4096) return false;
    std::vector<unsigned char> gasp(size);
    if (GetFontData(dc, kGasp, 0, gasp.data(), size) != size) return false;
    TEXTMETRICA metrics{};
    if (!GetTextMetricsA(dc, &metrics)) return false;
    const auto ppem = unsigned(metrics.tmHeight - metrics.tmInternalLeading);
    const auto word = [&gasp](std::size_t at) { return unsigned(gasp[at] << 8u | gasp[at + 1]); };
    for (std::size_t range = 0, count = word(2); range < count && 8 + 4 * range <= size; ++range)
        if (ppem <= word(4 + 4 * range)) return (word(6 + 4 * range) & kDoGray) == 0;
    return false;
}

RECT rectOf(const layout::Control& c, UINT dpi) { return twipsRect(c.box, dpi); }

UINT drawAlign(layout::Align align) {
    switch (align) {
        case layout::Align::Center: return DT_CENTER;
        case layout::Align::Right: return DT_RIGHT;
        case layout::Align::Left: break;
    }
    return DT_LEFT;
}

HWND control(HWND parent, const char* kind, DWORD style, int id, DWORD exStyle = 0, const char* text = "") {
    return CreateWindowExA(exStyle, kind, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
}

std::string windowText(HWND window) {
    const int length = GetWindowTextLengthA(window);
    std::string text(std::size_t(length) + 1, '\0');
    const int n = GetWindowTextA(window, text.data(), length + 1);
    text.resize(std::size_t(std::max(n, 0)));
    return text;
}

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, Ports ports, ProgramLife& life)
    : instance_(instance), life_(life), tray_(ports.tray), messages_(ports.messages), app_(*this, ports) {}

MainWindow::~MainWindow() {
    if (window_) DestroyWindow(window_);
    detachAddDialog();
    if (accelerators_) DestroyAcceleratorTable(accelerators_);
    freeFonts();
}

bool MainWindow::create() {
    WNDCLASSEXA kind{};
    kind.cbSize = sizeof(kind);
    kind.style = CS_DBLCLKS;
    kind.lpfnWndProc = windowProc;
    kind.hInstance = instance_;
    kind.hIcon = LoadIconA(instance_, MAKEINTRESOURCEA(ZELTO_ICON));
    kind.hIconSm = static_cast<HICON>(LoadImageA(instance_, MAKEINTRESOURCEA(ZELTO_ICON), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    kind.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    kind.hbrBackground = nullptr;                                  // painted whole in WM_PAINT
    kind.lpszClassName = kClassName;
    RegisterClassExA(&kind);

    // Sizable, with the minimise button and without the maximise button.
    const DWORD style = (WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX) | WS_CLIPCHILDREN;
    const std::string caption(layout::kCaption);
    window_ = CreateWindowExA(WS_EX_CONTROLPARENT, kClassName, caption.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance_, this);
    if (!window_) return false;
    {
        const std::lock_guard<std::mutex> lock(tasksMutex_);
        postTo_ = window_;
    }
    dpi_ = windowDpi(window_);
    taskbarCreated_ = RegisterWindowMessageA("TaskbarCreated");

    buildMenus();
    buildControls();
    layout();

    // The client area in twips, whatever the frame and the menu bar take.
    RECT frame = twipsRect(0, 0, layout::kClientWidth, layout::kClientHeight, dpi_);
    AdjustWindowRectEx(&frame, style, TRUE, WS_EX_CONTROLPARENT);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar that wraps onto a second line takes from the client area: give it back.
    RECT client;
    GetClientRect(window_, &client);
    const int missing = twipsToPixels(layout::kClientHeight, dpi_) - client.bottom;
    if (missing > 0)
        SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top + missing,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    loadBackground();

    // Enabled from creation: the first tick comes 10 seconds later.
    setTimerEnabled(true);
    SetFocus(lstFileList_);
    return true;
}

void MainWindow::buildMenus() {
    HMENU bar = CreateMenu();
    std::vector<ACCEL> keys;
    int id = kFirstMenuId;
    for (const layout::Menu& menu : layout::menus()) {
        HMENU popup = CreatePopupMenu();
        for (const layout::MenuItem& item : menu.items) {
            const int itemId = id++;
            if (item.separator()) {
                AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
                continue;
            }
            std::string caption(item.caption);
            if (!item.shortcut.empty()) {
                caption += "\t" + layout::shortcutText(item.shortcut);
                const WORD key = item.shortcut.function ? WORD(VK_F1 + item.shortcut.function - 1)
                                                        : WORD(item.shortcut.letter);
                keys.push_back(ACCEL{BYTE(FVIRTKEY | (item.shortcut.ctrl ? FCONTROL : 0)), key, WORD(itemId)});
            }
            AppendMenuA(popup, MF_STRING, UINT_PTR(itemId), caption.c_str());
        }
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), std::string(menu.caption).c_str());
    }
    SetMenu(window_, bar);
    accelerators_ = CreateAcceleratorTableA(keys.data(), int(keys.size()));
    shortcuts_ = keys;
}

int controlId(std::string_view name) {
    int id = kFirstControlId;
    for (const layout::Control& c : layout::controls()) {
        if (c.name == name) return id;
        ++id;
    }
    return 0;
}

void MainWindow::buildControls() {
    // Created in the tab order, so that Tab moves through them in it.
    std::vector<const layout::Control*> windowed;
    for (const layout::Control& c : layout::controls())
        if (c.tabIndex >= 0) windowed.push_back(&c);
    std::sort(windowed.begin(), windowed.end(),
              [](const layout::Control* a, const layout::Control* b) { return a->tabIndex < b->tabIndex; });
    for (const layout::Control* c : windowed) {
        const int id = controlId(c->name);
        const std::string text(c->text);
        HWND made = nullptr;
        switch (c->kind) {
            case layout::Kind::List:
                made = lstFileList_ = control(window_, "LISTBOX",
                                              WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                                              id, WS_EX_CLIENTEDGE);
                break;
            case layout::Kind::TextBox:
                made = tCollection_ = control(window_, "EDIT", WS_TABSTOP | ES_AUTOHSCROLL, id, WS_EX_CLIENTEDGE);
                SendMessageA(tCollection_, EM_SETLIMITTEXT, 0, 0);  // no length limit beyond the system's own
                break;
            case layout::Kind::Button:
                made = control(window_, "BUTTON", WS_TABSTOP | BS_PUSHBUTTON, id, 0, text.c_str());
                buttons_.push_back(made);
                break;
            default: break;
        }
        if (made) controls_.push_back({c, made});
    }

    // Files dropped on the list reach the list box itself.
    SetWindowLongPtrA(lstFileList_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    listDefault_ =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(lstFileList_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(listProc)));
    DragAcceptFiles(lstFileList_, TRUE);
}

void MainWindow::freeFonts() {
    for (const auto& [face, font] : fonts_) DeleteObject(font);
    fonts_.clear();
}

HFONT MainWindow::fontFor(const layout::Face& face) {
    for (const auto& [made, font] : fonts_)
        if (made == face) return font;
    fonts_.emplace_back(face, makeFont(dpi_, face));
    return fonts_.back().second;
}

void MainWindow::loadBackground() {
    // The picture grows with the controls and the fonts, as the Qt window's
    // does: at 144 dpi its pixels are drawn half as large again, so its parts
    // stay behind the same controls.
    Decoded picture = decodeResource(instance_, MAKEINTRESOURCEA(ZELTO_BACKGROUND), SIZE{0, 0});
    if (picture.picture.valid() && dpi_ != 96) {
        const SIZE own = picture.picture.size();
        picture = decodeResource(instance_, MAKEINTRESOURCEA(ZELTO_BACKGROUND),
                                 SIZE{MulDiv(own.cx, int(dpi_), 96), MulDiv(own.cy, int(dpi_), 96)});
    }
    background_ = std::move(picture.picture);
}

void MainWindow::layout() {
    freeFonts();
    for (const auto& [c, window] : controls_) {
        const RECT r = rectOf(*c, dpi_);
        MoveWindow(window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        SendMessageA(window, WM_SETFONT, WPARAM(fontFor(c->face)), TRUE);
    }
    listExtent_ = 0;
    updateListExtent(items_);
    InvalidateRect(window_, nullptr, FALSE);
}

RECT MainWindow::thumbnailInside() const {
    RECT box{};
    for (const layout::Control& c : layout::controls())
        if (c.kind == layout::Kind::Picture) box = rectOf(c, dpi_);
    InflateRect(&box, -1, -1);  // inside the one-pixel border
    return box;
}

void MainWindow::paint() {
    PAINTSTRUCT ps;
    HDC target = BeginPaint(window_, &ps);
    RECT client;
    GetClientRect(window_, &client);
    // Drawn off screen, then copied: the labels never flicker over the picture.
    HDC dc = CreateCompatibleDC(target);
    HBITMAP canvas = CreateCompatibleBitmap(target, std::max<LONG>(client.right, 1), std::max<LONG>(client.bottom, 1));
    HGDIOBJ oldCanvas = SelectObject(dc, canvas);

    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &client, white);
    DeleteObject(white);
    // From the corner, at the window's scale (loadBackground), never tiled.
    background_.draw(dc, 0, 0);
    SetBkMode(dc, TRANSPARENT);

    const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    for (const layout::Control& c : layout::controls()) {
        RECT box = rectOf(c, dpi_);
        switch (c.kind) {
            case layout::Kind::Label: {
                const std::string text = c.name == "status" ? status_ : std::string(c.text);
                HGDIOBJ old = SelectObject(dc, fontFor(c.face));
                SetTextColor(dc, c.black ? RGB(0, 0, 0) : ink);
                const UINT format = drawAlign(c.align) | DT_TOP | DT_WORDBREAK | DT_NOPREFIX;
                DrawTextA(dc, text.c_str(), int(text.size()), &box, format);
                // Unsmoothed, a small bold reads as regular: drawn again one
                // pixel on, as the system draws a bitmap font's bold.
                if (c.face.bold && drawnUnsmoothed(dc)) {
                    OffsetRect(&box, 1, 0);
                    DrawTextA(dc, text.c_str(), int(text.size()), &box, format);
                }
                SelectObject(dc, old);
                break;
            }
            case layout::Kind::Picture: {
                // The preview stretched to fill the box, inside a thin border.
                HBRUSH frame = CreateSolidBrush(ink);
                FrameRect(dc, &box, frame);
                DeleteObject(frame);
                const RECT inside = thumbnailInside();
                preview_.draw(dc, inside.left, inside.top);
                break;
            }
            case layout::Kind::Rule: {
                fillRule(dc, c.box, dpi_, ink);
                break;
            }
            default: break;  // child windows draw themselves
        }
    }

    BitBlt(target, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
           ps.rcPaint.bottom - ps.rcPaint.top, dc, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    SelectObject(dc, oldCanvas);
    DeleteObject(canvas);
    DeleteDC(dc);
    EndPaint(window_, &ps);
    app_.windowPainted();
}

void MainWindow::start(const StartOptions& options, int show) {
    // The notification area is always there on Windows.
    switch (life_.start(app_, options, true)) {
        case ProgramLife::FirstShow::Window:
            ShowWindow(window_, show);
            UpdateWindow(window_);
            break;
        case ProgramLife::FirstShow::Tray: tray_.AddTrayIcon(); break;
        case ProgramLife::FirstShow::Minimized: ShowWindow(window_, SW_SHOWMINNOACTIVE); break;
    }
}

bool MainWindow::preTranslate(MSG& msg) {
    if (AddDialog::preTranslateOpen(msg)) return true;
    if (!window_ || (msg.hwnd != window_ && !IsChild(window_, msg.hwnd))) return false;
    // The shortcuts work whichever control has the focus.
    if (accelerators_ && TranslateAcceleratorA(window_, accelerators_, &msg)) return true;
    if (msg.message != WM_KEYDOWN) return false;
    switch (msg.wParam) {
        case VK_TAB: {
            if (HWND next = GetNextDlgTabItem(window_, GetFocus(), GetKeyState(VK_SHIFT) < 0)) SetFocus(next);
            return true;
        }
        case VK_RETURN:
            // Enter presses a focused button and does nothing elsewhere.
            if (std::find(buttons_.begin(), buttons_.end(), GetFocus()) != buttons_.end())
                SendMessageA(GetFocus(), BM_CLICK, 0, 0);
            return true;
        default: return false;
    }
}

// ---- MainView

int MainWindow::listCount() const { return int(items_.size()); }

std::string MainWindow::listItem(int index) const {
    return index >= 0 && std::size_t(index) < items_.size() ? items_[std::size_t(index)] : std::string();
}

void MainWindow::appendListItems(const std::vector<std::string>& items) {
    if (items.empty()) return;
    // One redraw for the whole block: a 32767-entry collection appears at once.
    SendMessageA(lstFileList_, WM_SETREDRAW, FALSE, 0);
    SendMessageA(lstFileList_, LB_INITSTORAGE, WPARAM(items.size()), LPARAM(items.size() * 64));
    for (const std::string& item : items) SendMessageA(lstFileList_, LB_ADDSTRING, 0, LPARAM(item.c_str()));
    items_.insert(items_.end(), items.begin(), items.end());
    updateListExtent(items);
    SendMessageA(lstFileList_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(lstFileList_, nullptr, TRUE);
}

void MainWindow::updateListExtent(const std::vector<std::string>& added) {
    HDC dc = GetDC(lstFileList_);
    HGDIOBJ old = SelectObject(dc, fontFor(layout::kDefaultFace));
    for (const std::string& item : added) {
        SIZE extent{};
        GetTextExtentPoint32A(dc, item.c_str(), int(item.size()), &extent);
        listExtent_ = std::max(listExtent_, extent.cx + 8);
    }
    SelectObject(dc, old);
    ReleaseDC(lstFileList_, dc);
    SendMessageA(lstFileList_, LB_SETHORIZONTALEXTENT, WPARAM(listExtent_), 0);
}

void MainWindow::removeListItem(int index) {
    if (index < 0 || std::size_t(index) >= items_.size()) return;
    SendMessageA(lstFileList_, LB_DELETESTRING, WPARAM(index), 0);
    items_.erase(items_.begin() + index);
}

void MainWindow::clearList() {
    SendMessageA(lstFileList_, LB_RESETCONTENT, 0, 0);
    items_.clear();
    listExtent_ = 0;
    SendMessageA(lstFileList_, LB_SETHORIZONTALEXTENT, 0, 0);
}

int MainWindow::listIndex() const {
    const LRESULT at = SendMessageA(lstFileList_, LB_GETCURSEL, 0, 0);
    return at == LB_ERR ? -1 : int(at);
}

void MainWindow::selectListItem(int index) {
    SendMessageA(lstFileList_, LB_SETCURSEL, WPARAM(index < 0 ? -1 : index), 0);
    // A list box tells only of the user's own selections; one made here raises the click as well.
    if (index >= 0 && listIndex() == index) app_.lstFileList_Click();
}

std::string MainWindow::collectionText() const { return windowText(tCollection_); }

void MainWindow::setCollectionText(const std::string& text) { SetWindowTextA(tCollection_, text.c_str()); }

std::string MainWindow::status() const { return status_; }

void MainWindow::setStatus(const std::string& text) {
    status_ = text;
    const RECT box = rectOf(*layout::control("status"), dpi_);
    InvalidateRect(window_, &box, FALSE);
}

bool MainWindow::timerEnabled() const { return timerEnabled_; }

void MainWindow::setTimerEnabled(bool enabled) {
    if (enabled == timerEnabled_) return;
    timerEnabled_ = enabled;
    if (enabled) {
        SetTimer(window_, kTimer1, UINT(layout::kTimerInterval), nullptr);
    } else {
        KillTimer(window_, kTimer1);
    }
}

WindowState MainWindow::windowState() const {
    if (IsIconic(window_)) return WindowState::Minimized;
    return IsWindowVisible(window_) ? WindowState::Normal : WindowState::Hidden;
}

void MainWindow::minimizeWindow() { ShowWindow(window_, SW_MINIMIZE); }

void MainWindow::restoreWindow() {
    ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window_);
}

void MainWindow::unloadWindow() {
    if (window_) DestroyWindow(window_);
}

Result MainWindow::showPreview(const std::string& path) {
    const RECT inside = thumbnailInside();
    Decoded picture = decodeFile(path, SIZE{inside.right - inside.left, inside.bottom - inside.top});
    if (!picture.picture.valid()) return Result::failure(picture.error);
    preview_ = std::move(picture.picture);
    InvalidateRect(window_, &inside, FALSE);
    return Result::success();
}

void MainWindow::showAddDialog() {
    if (add_) {
        add_->bringToFront();
        return;
    }
    AddDialog::Hooks hooks;
    hooks.picked = [this](const std::vector<std::string>& picks) { app_.addFilesPicked(picks); };
    hooks.closed = [this] {
        add_ = nullptr;
        life_.windowClosed();
    };
    add_ = AddDialog::open(instance_, std::move(hooks));
    if (add_) life_.windowOpened();
}

namespace {

// The window whose menu bar is open; its menu loop runs on this thread.
thread_local MainWindow* menuOpen = nullptr;
thread_local HHOOK menuHook = nullptr;

}  // namespace

LRESULT CALLBACK MainWindow::menuFilter(int code, WPARAM wParam, LPARAM lParam) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if (code == MSGF_MENU && menuOpen && menuOpen->menuShortcut(*msg)) return TRUE;
    return CallNextHookEx(menuHook, code, wParam, lParam);
}

void MainWindow::endMenuFilter() {
    if (menuOpen != this) return;
    if (menuHook) UnhookWindowsHookEx(menuHook);
    menuHook = nullptr;
    menuOpen = nullptr;
}

bool MainWindow::menuShortcut(const MSG& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    if (GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_MENU) < 0) return false;
    for (const ACCEL& key : shortcuts_) {
        if (key.key != msg.wParam || bool(key.fVirt & FCONTROL) != ctrl) continue;
        // Matched here: TranslateAccelerator sends nothing while the menu holds
        // the mouse. The menu goes first and the command runs from the
        // program's own loop, as it would have with no menu open.
        EndMenu();
        PostMessageA(window_, WM_COMMAND, MAKEWPARAM(key.cmd, 1), 0);
        return true;
    }
    return false;
}

void MainWindow::trayMenu() {
    const std::span<const layout::MenuItem> items = layout::trayMenu();
    HMENU menu = CreatePopupMenu();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].separator()) {
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenuA(menu, MF_STRING, UINT_PTR(i + 1), std::string(items[i].caption).c_str());
        }
    }
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground the menu would not close when the user clicks
    // elsewhere; the posted message lets it close the next time too.
    SetForegroundWindow(window_);
    const auto chosen = static_cast<std::size_t>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr));
    PostMessageA(window_, WM_NULL, 0, 0);
    DestroyMenu(menu);
    // Chosen after the menu has gone: an exit may take the window with it.
    if (chosen >= 1 && chosen <= items.size() && items[chosen - 1].handler) (app_.*items[chosen - 1].handler)();
}

void MainWindow::detachAddDialog() {
    if (!add_) return;
    // The dialog outlives this window: its end is still counted, or the
    // program would stay on with no window at all.
    add_->detach([&life = life_] { life.windowClosed(); });
    add_ = nullptr;
}

void MainWindow::post(std::function<void()> task) {
    const std::lock_guard<std::mutex> lock(tasksMutex_);
    // Once the window has gone, nothing would run the task.
    if (!postTo_) return;
    tasks_.push_back(std::move(task));
    PostMessageA(postTo_, kTaskMessage, 0, 0);
}

void MainWindow::stopPosting() {
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard<std::mutex> lock(tasksMutex_);
        postTo_ = nullptr;
        dropped.swap(tasks_);
    }
}

void MainWindow::runPosted() {
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard<std::mutex> lock(tasksMutex_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

// ---- events

void MainWindow::command(int id, int code) {
    if (const layout::MenuItem* item = menuItem(id)) {
        if (item->handler) (app_.*item->handler)();
        return;
    }
    for (const auto& [c, window] : controls_) {
        if (controlId(c->name) != id || !c->click) continue;
        const bool clicked = (c->kind == layout::Kind::Button && code == BN_CLICKED) ||
                             (c->kind == layout::Kind::List && code == LBN_SELCHANGE);
        if (clicked) (app_.*c->click)();
    }
}

void MainWindow::filesDropped(HDROP drop) {
    std::vector<std::string> names;
    std::string refused;
    // Read in UTF-16: the ANSI call turns what the code page cannot spell
    // into '?', which names another file (or none).
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring name(length + 1, L'\0');
        DragQueryFileW(drop, i, name.data(), length + 1);
        name.resize(length);
        if (std::optional<std::string> spelled = ansiName(name)) {
            names.push_back(std::move(*spelled));
        } else {
            refused += "\n" + shownName(name);
        }
    }
    DragFinish(drop);
    if (!refused.empty())
        messages_.show(
            "These files were not added: a collection file cannot hold their names, which the system's "
            "code page cannot spell. Rename them to add them."
            "\n" +
                refused,
            MessageButtons::Ok, "Zelto");
    if (names.empty()) return;
    // The list's own entry dropped back on it: what a list box drags is its
    // text, which adds nothing.
    if (!draggedOut_.empty() && names == std::vector<std::string>{draggedOut_}) return;
    app_.lstFileList_OLEDragDrop(names);
}

bool MainWindow::lstFileList_MouseMove(WPARAM keys, POINT at) {
    if ((keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != MK_LBUTTON || !pressedAt_) return false;
    // A click that trembles is still a click; the held button never sweeps the selection.
    if (std::abs(at.x - pressedAt_->x) < GetSystemMetrics(SM_CXDRAG) &&
        std::abs(at.y - pressedAt_->y) < GetSystemMetrics(SM_CYDRAG))
        return true;
    const int index = listIndex();
    if (index < 0) return true;
    pressedAt_.reset();
    draggedOut_ = listItem(index);
    dragFileOut(draggedOut_);
    PostMessageA(lstFileList_, kDragEnded, 0, 0);
    return true;
}

LRESULT CALLBACK MainWindow::listProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(list, GWLP_USERDATA));
    if (!self) return DefWindowProcA(list, message, wParam, lParam);
    const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    switch (message) {
        case WM_DROPFILES: self->filesDropped(reinterpret_cast<HDROP>(wParam)); return 0;
        case WM_LBUTTONDOWN: self->pressedAt_ = at; break;
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED: self->pressedAt_.reset(); break;
        case WM_MOUSEMOVE:
            if (self->lstFileList_MouseMove(wParam, at)) return 0;
            break;
        case kDragEnded: self->draggedOut_.clear(); return 0;
        default: break;
    }
    return CallWindowProcA(self->listDefault_, list, message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<MainWindow*>(create->lpCreateParams)->window_ = window;
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!self || !self->window_) return DefWindowProcA(window, message, wParam, lParam);
    const LRESULT result = self->handle(message, wParam, lParam);
    // A Run starts from a command and ends in a posted task: whatever message
    // it was, Windows learns after it whether the session's end would cut one short.
    self->followRun();
    return result;
}

void MainWindow::followRun() {
    if (!window_ || app_.runBusy() == blockingShutdown_) return;
    blockingShutdown_ = app_.runBusy();
    if (blockingShutdown_) {
        ShutdownBlockReasonCreate(window_, L"Zelto is writing the list of its wallpaper rotation.");
    } else {
        ShutdownBlockReasonDestroy(window_);
    }
}

void MainWindow::sessionEnding() {
    // Nobody is left to pick files: an open Add Files dialog goes unasked.
    if (add_) DestroyWindow(add_->window());
    if (app_.Form_QueryUnload(UnloadMode::SessionEnd)) {
        DestroyWindow(window_);
        return;
    }
    // A Run under way: the core unloads the window once it has ended. Windows
    // ends the process as soon as this message returns, so the Run's end is
    // waited for here, with the reason shown while it takes.
    followRun();
    MSG msg{};
    BOOL got = 1;
    while (window_ && (got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
        if (preTranslate(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // The program's end came first: the outer loop must see it too.
    if (got == 0) PostQuitMessage(int(msg.wParam));
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = window_;
    switch (message) {
        case WM_COMMAND: command(LOWORD(wParam), HIWORD(wParam)); return 0;
        case WM_TIMER:
            if (wParam == kTimer1 && timerEnabled_) app_.Timer1_Timer();
            return 0;
        case kTrayMessage:
            switch (LOWORD(lParam)) {
                case WM_LBUTTONDBLCLK: app_.TrayMouseHandler(); break;
                // A right-click, or the context-menu key on a shell that sends it.
                case WM_RBUTTONUP:
                case WM_CONTEXTMENU: trayMenu(); break;
                default: break;
            }
            return 0;
        case kTaskMessage: runPosted(); return 0;
        case WM_CLOSE:
            // The close box asks about unsaved edits first; the end of the session sends no WM_CLOSE.
            if (!app_.Form_QueryUnload(UnloadMode::CloseBox)) return 0;
            break;
        // The session's end asks nothing: the window goes once a Run under way
        // has ended, and nothing is left for Windows to cut short.
        case WM_QUERYENDSESSION: return TRUE;
        case WM_ENDSESSION:
            if (wParam) sessionEnding();
            return 0;
        // The menu's own loop bypasses the program's, and with it the
        // accelerators: while the menu bar is open, a filter sees the keys.
        case WM_ENTERMENULOOP:
            if (!wParam && !menuHook) {
                menuOpen = this;
                menuHook = SetWindowsHookExA(WH_MSGFILTER, menuFilter, nullptr, GetCurrentThreadId());
            }
            break;
        case WM_EXITMENULOOP: endMenuFilter(); break;
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: paint(); return 0;
        case WM_ACTIVATE:
            // The focus comes back to the control that had it (the list at first).
            if (LOWORD(wParam) == WA_INACTIVE) {
                if (HWND had = GetFocus(); had && IsChild(window_, had)) focus_ = had;
            } else if (!HIWORD(wParam)) {
                SetFocus(focus_ && IsChild(window_, focus_) ? focus_ : lstFileList_);
                return 0;
            }
            break;
        case WM_DPICHANGED: {
            dpi_ = HIWORD(wParam);
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            layout();
            loadBackground();
            InvalidateRect(window_, nullptr, FALSE);
            return 0;
        }
        case WM_DESTROY:
            // Closing by the close box, by either exit command or by the system: the icon goes with the window.
            KillTimer(window_, kTimer1);
            timerEnabled_ = false;
            app_.Form_Terminate();
            detachAddDialog();
            endMenuFilter();
            if (blockingShutdown_) ShutdownBlockReasonDestroy(window_);
            blockingShutdown_ = false;
            return 0;
        case WM_NCDESTROY:
            stopPosting();
            window_ = nullptr;
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            life_.mainWindowUnloaded();
            return DefWindowProcA(window, message, wParam, lParam);
        default:
            if (message == taskbarCreated_ && taskbarCreated_ != 0 && shellRestart_) {
                shellRestart_();
                return 0;
            }
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace zelto::win32
