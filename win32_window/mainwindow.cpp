/*
 * Shows the main window through the Win32 ANSI calls and turns its messages into calls on app_,
 * which answers through the MainView methods that change the list, the texts and the preview.
 * create() has to succeed before the window is used, and Form_Load follows it. Labels, status and
 * pictures are painted rather than being controls, so their setters change a member and invalidate
 * its rectangle. items_ mirrors the list box line for line, and both must change together. post()
 * queues work under a mutex, and a message makes the window procedure run it.
 */
#include "win32_window/mainwindow.h"

#include <shellapi.h>

#include <algorithm>

#include "win32_window/adddialog.h"
#include "win32_window/resources.h"
#include "win32_window/tray.h"
#include "win32_window/wintext.h"

namespace zelto::win32 {

namespace {

constexpr char kClassName[] = "ZeltoMainWindow";
constexpr char kCaption[] = "Zelto - Veltrane";
// 1440 twips make an inch, so at 96 dpi 15 twips are one pixel and the height of 5760 is 384
// pixels.
constexpr int kClientWidthTwips = 8184;
constexpr int kClientHeightTwips = 5760;
constexpr UINT_PTR kTimer1 = 1;
constexpr UINT kTimer1Interval = 10000;
// Private messages: the window is on screen (Form_Shown), and posted tasks wait.
constexpr UINT kShownMessage = WM_APP + 2;
// These numbers share the switch in handle() with kTrayMessage, so they must all differ.
constexpr UINT kTaskMessage = WM_APP + 3;

// Command ids of the menus and controls; none is IDOK or IDCANCEL.
enum : int {
    // command() handles these ids in one switch with kListId, kAddId and kCommand3Id, so no number
    // may occur twice.
    kClear = 101,
    kOpenCollection1,
    kSaveChanges,
    kSaveCollection1,
    kMinimize,
    kStopExit,
    kContinueExit,
    kAddFile,
    kRemoveFile,
    kRun1,
    kStop1,
    kForce1,
};

// 78 and 96 are tenths of a point (7.8 and 9.6 pt), but 12 is whole points. layout() makes one
// font for each face.
enum class Face { Normal, Bold78, Bold78Underlined, Bold96Underlined, Bold12 };

// The fixed texts, drawn on the background in the order they are created.
struct Label {
    const char* text;
    Face face;
    // In twips from the corner of the client area; paint() scales them with the current dpi_.
    int left, top, width, height;
    UINT align;
};
constexpr Label kLabel5{"Quillon Software", Face::Bold12, 5040, 0, 3012, 372, DT_RIGHT};
constexpr Label kLabel6{"Your currently selected image:", Face::Bold78, 5280, 1680, 2652, 252, DT_LEFT};
constexpr Label kInstruc{
    "Drag files into list below to add, or click add button.", Face::Normal, 120, 1920, 4572, 432, DT_LEFT};
constexpr Label kLabel4{"Your images will rotate every 24 Hours.", Face::Bold78, 5520, 1200, 2052, 492, DT_CENTER};
constexpr Label kLabel3{"Files in Collection", Face::Bold78Underlined, 120, 2160, 1812, 252, DT_LEFT};
constexpr Label kLabel2{"Collection Path \\ Name", Face::Bold78Underlined, 120, 1200, 2172, 252, DT_LEFT};
// Left, top, width and height in twips. Not a Label because its text changes: setStatus()
// invalidates this same rectangle.
constexpr int kStatus[] = {120, 480, 4692, 252};
constexpr Label kLabel1{"Zelto - Version 2.0", Face::Bold78, 120, 120, 2532, 372, DT_LEFT};
constexpr int kThumbnail[] = {5280, 2040, 2652, 2172};

// A point is 1/72 inch, so tenths of a point scale by dpi / 720: 80 at 96 dpi is 10.67, which
// MulDiv rounds to 11. The minus sign asks for the height of the characters, not of the cell. The
// caller deletes the font.
HFONT makeFont(UINT dpi, int tenthsOfPoint, bool bold, bool underline) {
    // MS Sans Serif, or the face the system puts in its place.
    return CreateFontA(-MulDiv(tenthsOfPoint, int(dpi), 720), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE,
                       underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
}

// Created with no size; layout() places it. For a child window the menu parameter carries the
// control id, which comes back in the low word of WM_COMMAND.
HWND control(HWND parent, const char* kind, DWORD style, int id, DWORD exStyle = 0, const char* text = "") {
    return CreateWindowExA(exStyle, kind, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
}

// The reported length may exceed the real one, so the count GetWindowTextA returns decides the
// final size. The extra byte holds the terminating zero.
std::string windowText(HWND window) {
    const int length = GetWindowTextLengthA(window);
    std::string text(std::size_t(length) + 1, '\0');
    const int n = GetWindowTextA(window, text.data(), length + 1);
    text.resize(std::size_t(std::max(n, 0)));
    return text;
}

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, Ports ports, WindowCount& windows)
    : instance_(instance), windows_(windows), app_(*this, ports) {}

// DestroyWindow runs the WM_DESTROY and WM_NCDESTROY handlers before it returns, and they still
// use app_ and windows_. It comes first so that the fonts and the accelerator table outlive the
// window; window_ is null when the window has already gone.
MainWindow::~MainWindow() {
    if (window_) DestroyWindow(window_);
    if (add_) add_->detach();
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
    // The result is not looked at: registering the class a second time fails and the first
    // registration serves. Without any class, CreateWindowExA fails and create() answers false.
    RegisterClassExA(&kind);

    // Sizable, with the minimise button and without the maximise button.
    const DWORD style = (WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX) | WS_CLIPCHILDREN;
    // `this` travels as the creation parameter; windowProc stores it at WM_NCCREATE, so messages
    // sent during this call already reach the object. The default size is replaced further down.
    window_ = CreateWindowExA(WS_EX_CONTROLPARENT, kClassName, kCaption, style, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance_, this);
    if (!window_) return false;
    // Matched by windows_.closed() in WM_NCDESTROY.
    windows_.opened();
    dpi_ = windowDpi(window_);
    // The shell broadcasts this message when it makes a new taskbar. Its number is known only at
    // run time, so it cannot be a case label and handle() tests it under default.
    taskbarCreated_ = RegisterWindowMessageA("TaskbarCreated");

    // The menu bar must be there before the client area is measured below, and the controls before
    // layout() moves them.
    buildMenus();
    buildControls();
    layout();

    // The client area in twips, whatever the frame and the menu bar take.
    RECT frame = twipsRect(0, 0, kClientWidthTwips, kClientHeightTwips, dpi_);
    // Grows the rectangle outwards, so left and top turn negative and the size is the difference
    // of the edges. It allows for a menu bar of one line only.
    AdjustWindowRectEx(&frame, style, TRUE, WS_EX_CONTROLPARENT);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar that wraps onto a second line takes from the client area: give it back.
    RECT client;
    GetClientRect(window_, &client);
    // At 96 dpi 384 pixels are wanted; if a second menu line of 20 pixels leaves 364, missing is
    // 20 and the window grows by that much.
    const int missing = twipsToPixels(kClientHeightTwips, dpi_) - client.bottom;
    if (missing > 0)
        SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top + missing,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    Decoded picture = decodeResource(instance_, MAKEINTRESOURCEA(ZELTO_BACKGROUND), SIZE{0, 0});
    background_ = std::move(picture.picture);

    // Enabled from creation: the first tick comes 10 seconds later.
    setTimerEnabled(true);
    SetFocus(lstFileList_);
    return true;
}

// The key names after the tab are display text only; the keys themselves work through the table at
// the end, so both must be changed together. Once SetMenu has attached the bar, it and its popups
// are destroyed with the window.
void MainWindow::buildMenus() {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, kClear, "&New Collection");
    AppendMenuA(file, MF_STRING, kOpenCollection1, "&Open Collection");
    AppendMenuA(file, MF_STRING, kSaveChanges, "S&ave Changes\tCtrl+S");
    AppendMenuA(file, MF_STRING, kSaveCollection1, "&Save Collection As...");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_STRING, kMinimize, "Minimize and Run\tF12");
    AppendMenuA(file, MF_STRING, kStopExit, "Stop Run and &Exit");
    AppendMenuA(file, MF_STRING, kContinueExit, "Continue Run and E&xit");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");

    HMENU list = CreatePopupMenu();
    AppendMenuA(list, MF_STRING, kAddFile, "&Add File to List\tF1");
    AppendMenuA(list, MF_STRING, kRemoveFile, "&Remove File from List\tF2");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(list), "&List Options");

    HMENU program = CreatePopupMenu();
    AppendMenuA(program, MF_STRING, kRun1, "&Run Currrent Collection");
    AppendMenuA(program, MF_STRING, kStop1, "S&top Current Collection");
    AppendMenuA(program, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(program, MF_STRING, kForce1, "&Force Wallpaper Change\tF5");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(program), "&Program Options");
    SetMenu(window_, bar);

    // A key sends WM_COMMAND with the id of its menu line, so both ways end in the same case of
    // command(). The table does not belong to the window; the destructor frees it.
    ACCEL keys[] = {
        {FVIRTKEY | FCONTROL, 'S', kSaveChanges}, {FVIRTKEY, VK_F12, kMinimize}, {FVIRTKEY, VK_F1, kAddFile},
        {FVIRTKEY, VK_F2, kRemoveFile},           {FVIRTKEY, VK_F5, kForce1},
    };
    accelerators_ = CreateAcceleratorTableA(keys, int(std::size(keys)));
}

// LBS_NOTIFY makes the list report selections. It has no LBS_SORT, so LB_ADDSTRING appends and
// line n of the box stays items_[n].
void MainWindow::buildControls() {
    // Created in the tab order; no two of them overlap, so their order decides nothing else.
    lstFileList_ = control(window_, "LISTBOX", WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                           kListId, WS_EX_CLIENTEDGE);
    tCollection_ = control(window_, "EDIT", WS_TABSTOP | ES_AUTOHSCROLL, kCollectionId, WS_EX_CLIENTEDGE);
    SendMessageA(tCollection_, EM_SETLIMITTEXT, 0, 0);  // no length limit beyond the system's own
    cmdAdd_ = control(window_, "BUTTON", WS_TABSTOP | BS_PUSHBUTTON, kAddId, 0, "Add");
    Command3_ = control(window_, "BUTTON", WS_TABSTOP | BS_PUSHBUTTON, kCommand3Id, 0, "Remove");

    // Files dropped on the list reach the list box itself.
    SetWindowLongPtrA(lstFileList_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The object pointer is stored before the procedure is swapped because listProc looks it up on
    // every message. The old procedure is kept for everything but drops.
    listDefault_ =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(lstFileList_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(listProc)));
    DragAcceptFiles(lstFileList_, TRUE);
}

// May be called repeatedly: null handles are skipped and the cleared members are ready for
// layout() to fill.
void MainWindow::freeFonts() {
    for (HFONT f : {fonts_.normal, fonts_.bold78, fonts_.bold78Underlined, fonts_.bold96Underlined, fonts_.bold12})
        if (f) DeleteObject(f);
    fonts_ = {};
}

// Remakes what depends on dpi_: fonts, control places and the list's scroll width. create() calls
// it once the controls exist, WM_DPICHANGED after it has stored the new dpi_.
void MainWindow::layout() {
    freeFonts();
    // The default face at 8 pt, as MS Sans Serif 8 would be.
    fonts_.normal = makeFont(dpi_, 80, false, false);
    fonts_.bold78 = makeFont(dpi_, 78, true, false);
    fonts_.bold78Underlined = makeFont(dpi_, 78, true, true);
    fonts_.bold96Underlined = makeFont(dpi_, 96, true, true);
    fonts_.bold12 = makeFont(dpi_, 120, true, false);

    struct Place {
        HWND control;
        int left, top, width, height;
    };
    const Place places[] = {
        {Command3_, 6720, 4320, 972, 372},
        {cmdAdd_, 5520, 4320, 972, 372},
        {tCollection_, 120, 1440, 4572, 288},
        {lstFileList_, 120, 2400, 4692, 3120},
    };
    for (const Place& p : places) {
        const RECT r = twipsRect(p.left, p.top, p.width, p.height, dpi_);
        MoveWindow(p.control, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        SendMessageA(p.control, WM_SETFONT, WPARAM(fonts_.normal), TRUE);
    }
    // updateListExtent() only ever widens, so the old width is dropped and all lines are measured
    // again in the new font.
    listExtent_ = 0;
    updateListExtent(items_);
    InvalidateRect(window_, nullptr, FALSE);
}

// showPreview() decodes to this size and paint() draws at this corner, so the picture fills the
// box without covering its border.
RECT MainWindow::thumbnailInside() const {
    RECT box = twipsRect(kThumbnail[0], kThumbnail[1], kThumbnail[2], kThumbnail[3], dpi_);
    InflateRect(&box, -1, -1);  // inside the one-pixel border
    return box;
}

// Draws the whole client area but copies only the invalid rectangle to the screen. The order of
// drawing is the stacking order. Nothing is erased beforehand, so the white fill has to cover
// whatever the background picture leaves free.
void MainWindow::paint() {
    PAINTSTRUCT ps;
    HDC target = BeginPaint(window_, &ps);
    RECT client;
    GetClientRect(window_, &client);
    // Drawn off screen, then copied: the labels never flicker over the picture.
    HDC dc = CreateCompatibleDC(target);
    // Made from the window's DC, as a new memory DC is monochrome and a bitmap compatible with it
    // would be too. The minimum of 1 covers an empty client area.
    HBITMAP canvas = CreateCompatibleBitmap(target, std::max<LONG>(client.right, 1), std::max<LONG>(client.bottom, 1));
    HGDIOBJ oldCanvas = SelectObject(dc, canvas);

    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &client, white);
    DeleteObject(white);
    // At its own size from the corner, neither scaled nor tiled.
    background_.draw(dc, 0, 0);
    // Otherwise each text would fill the area behind its letters with the background colour and
    // hide the picture.
    SetBkMode(dc, TRANSPARENT);

    auto font = [this](Face face) {
        switch (face) {
            case Face::Bold78: return fonts_.bold78;
            case Face::Bold78Underlined: return fonts_.bold78Underlined;
            case Face::Bold96Underlined: return fonts_.bold96Underlined;
            case Face::Bold12: return fonts_.bold12;
            default: return fonts_.normal;
        }
    };
    // DT_NOPREFIX keeps an ampersand in the text as a character instead of underlining the next
    // one. Long text wraps at words and is clipped to its box.
    auto text = [&](const std::string& ansi, Face face, int l, int t, int w, int h, UINT align, COLORREF colour) {
        RECT box = twipsRect(l, t, w, h, dpi_);
        HGDIOBJ old = SelectObject(dc, font(face));
        SetTextColor(dc, colour);
        DrawTextA(dc, ansi.c_str(), int(ansi.size()), &box, align | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
    };
    const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    auto label = [&](const Label& l) { text(l.text, l.face, l.left, l.top, l.width, l.height, l.align, ink); };

    label(kLabel5);
    label(kLabel6);
    // thumbnail: the preview stretched to fill the box, inside a thin border.
    {
        const RECT box = twipsRect(kThumbnail[0], kThumbnail[1], kThumbnail[2], kThumbnail[3], dpi_);
        HBRUSH frame = CreateSolidBrush(ink);
        FrameRect(dc, &box, frame);
        DeleteObject(frame);
        const RECT inside = thumbnailInside();
        preview_.draw(dc, inside.left, inside.top);
    }
    label(kInstruc);
    label(kLabel4);
    // Line4: the rule across the window.
    {
        HPEN pen = CreatePen(PS_SOLID, 1, ink);
        HGDIOBJ old = SelectObject(dc, pen);
        const int y = twipsToPixels(840, dpi_);
        MoveToEx(dc, twipsToPixels(240, dpi_), y, nullptr);
        // LineTo leaves out its end point, hence the extra pixel.
        LineTo(dc, twipsToPixels(8160, dpi_) + 1, y);
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    label(kLabel3);
    label(kLabel2);
    text(status_, Face::Bold96Underlined, kStatus[0], kStatus[1], kStatus[2], kStatus[3], DT_LEFT, RGB(0, 0, 0));
    label(kLabel1);

    BitBlt(target, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
           ps.rcPaint.bottom - ps.rcPaint.top, dc, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
    // first.
    SelectObject(dc, oldCanvas);
    DeleteObject(canvas);
    DeleteDC(dc);
    EndPaint(window_, &ps);

    // The first paint: the window is on screen, what the load step kept can come.
    if (!shownAnnounced_ && app_.shownPending()) {
        // Set before posting, so later paints do not announce again. The message is posted, not
        // sent, so Form_Shown runs after this paint has finished.
        shownAnnounced_ = true;
        PostMessageA(window_, kShownMessage, 0, 0);
    }
}

void MainWindow::Form_Load() { app_.Form_Load(); }

// True means the message is used up and must not be dispatched. The Add Files dialog is asked
// first because its messages belong to another top-level window, which the next test turns away;
// that also works when this window is already gone.
bool MainWindow::preTranslate(MSG& msg) {
    if (AddDialog::preTranslateOpen(msg)) return true;
    if (!window_ || (msg.hwnd != window_ && !IsChild(window_, msg.hwnd))) return false;
    // The shortcuts work whichever control has the focus.
    if (accelerators_ && TranslateAcceleratorA(window_, accelerators_, &msg)) return true;
    if (msg.message != WM_KEYDOWN) return false;
    switch (msg.wParam) {
        case VK_TAB: {
            // GetKeyState is negative while Shift is held, which makes the search go backwards.
            if (HWND next = GetNextDlgTabItem(window_, GetFocus(), GetKeyState(VK_SHIFT) < 0)) SetFocus(next);
            return true;
        }
        case VK_RETURN:
            // Enter presses a focused button and does nothing elsewhere.
            if (GetFocus() == cmdAdd_ || GetFocus() == Command3_) SendMessageA(GetFocus(), BM_CLICK, 0, 0);
            // Taken even when neither button has the focus, so the key does not reach the list or
            // the text box.
            return true;
        default: return false;
    }
}

// ---- MainView

int MainWindow::listCount() const { return int(items_.size()); }

// An index outside the list, such as the -1 of listIndex(), gives an empty string.
std::string MainWindow::listItem(int index) const {
    return index >= 0 && std::size_t(index) < items_.size() ? items_[std::size_t(index)] : std::string();
}

void MainWindow::appendListItems(const std::vector<std::string>& items) {
    if (items.empty()) return;
    // One redraw for the whole block: a 32767-entry collection appears at once.
    SendMessageA(lstFileList_, WM_SETREDRAW, FALSE, 0);
    // Reserves memory ahead at an estimated 64 bytes a line: 32767 lines reserve 2097088 bytes.
    // Longer lines are still accepted, since the figure is no limit.
    SendMessageA(lstFileList_, LB_INITSTORAGE, WPARAM(items.size()), LPARAM(items.size() * 64));
    for (const std::string& item : items) SendMessageA(lstFileList_, LB_ADDSTRING, 0, LPARAM(item.c_str()));
    items_.insert(items_.end(), items.begin(), items.end());
    updateListExtent(items);
    SendMessageA(lstFileList_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(lstFileList_, nullptr, TRUE);
}

// A list box does not work out its own scroll width, so the widest line is tracked here: a text of
// 300 pixels gives 308 with the margin. Removing a line does not narrow it; clearList() and
// layout() start again from 0.
void MainWindow::updateListExtent(const std::vector<std::string>& added) {
    HDC dc = GetDC(lstFileList_);
    // A DC starts with the system font; measuring needs the one the list draws with.
    HGDIOBJ old = SelectObject(dc, fonts_.normal);
    for (const std::string& item : added) {
        SIZE extent{};
        GetTextExtentPoint32A(dc, item.c_str(), int(item.size()), &extent);
        listExtent_ = std::max(listExtent_, extent.cx + 8);
    }
    SelectObject(dc, old);
    ReleaseDC(lstFileList_, dc);
    SendMessageA(lstFileList_, LB_SETHORIZONTALEXTENT, WPARAM(listExtent_), 0);
}

// An index out of range is ignored, so -1 for no selection does no harm. Box and items_ lose the
// same line, which keeps later indexes equal.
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
    // -1 clears the selection. With that, or with an index past the end, the test below fails and
    // no click is raised.
    SendMessageA(lstFileList_, LB_SETCURSEL, WPARAM(index < 0 ? -1 : index), 0);
    // A list box tells only of the user's own selections; one made here raises the click as well.
    if (index >= 0 && listIndex() == index) app_.lstFileList_Click();
}

std::string MainWindow::collectionText() const { return windowText(tCollection_); }

// The text box reports this change with kCollectionId, which command() ignores. No copy is kept;
// collectionText() reads the control each time.
void MainWindow::setCollectionText(const std::string& text) { SetWindowTextA(tCollection_, text.c_str()); }

std::string MainWindow::status() const { return status_; }

// FALSE asks for no erasing, as paint() covers the whole area anyway.
void MainWindow::setStatus(const std::string& text) {
    status_ = text;
    const RECT box = twipsRect(kStatus[0], kStatus[1], kStatus[2], kStatus[3], dpi_);
    InvalidateRect(window_, &box, FALSE);
}

bool MainWindow::timerEnabled() const { return timerEnabled_; }

void MainWindow::setTimerEnabled(bool enabled) {
    // Calling SetTimer again for the same id would restart the 10 seconds, so enabling a running
    // timer leaves its countdown alone.
    if (enabled == timerEnabled_) return;
    timerEnabled_ = enabled;
    if (enabled) {
        SetTimer(window_, kTimer1, kTimer1Interval, nullptr);
    } else {
        KillTimer(window_, kTimer1);
    }
}

WindowState MainWindow::windowState() const {
    // Tested first, because a minimised window still counts as visible.
    if (IsIconic(window_)) return WindowState::Minimized;
    return IsWindowVisible(window_) ? WindowState::Normal : WindowState::Hidden;
}

void MainWindow::minimizeWindow() { ShowWindow(window_, SW_MINIMIZE); }

void MainWindow::restoreWindow() {
    // SW_RESTORE undoes minimising; SW_SHOW brings back a hidden window with its size and place.
    ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window_);
}

// Sends no WM_CLOSE, so the question about unsaved edits is not asked. The destroy handlers have
// run when this returns, and window_ is null.
void MainWindow::unloadWindow() {
    if (window_) DestroyWindow(window_);
}

Result MainWindow::showPreview(const std::string& path) {
    const RECT inside = thumbnailInside();
    Decoded picture = decodeFile(path, SIZE{inside.right - inside.left, inside.bottom - inside.top});
    // The old preview stays when decoding fails; it is replaced only by a valid picture.
    if (!picture.picture.valid()) return Result::failure(picture.error);
    preview_ = std::move(picture.picture);
    InvalidateRect(window_, &inside, FALSE);
    return Result::success();
}

// At most one dialog is open for this window; a second call brings it to the front. add_ does not
// own it: the dialog deletes itself, so the closed hook must clear the pointer. An opened dialog
// is counted in windows_ like a window of its own.
void MainWindow::showAddDialog() {
    if (add_) {
        add_->bringToFront();
        return;
    }
    AddDialog::Hooks hooks;
    hooks.picked = [this](const std::vector<std::string>& picks) { app_.addFilesPicked(picks); };
    hooks.closed = [this] {
        add_ = nullptr;
        windows_.closed();
    };
    add_ = AddDialog::open(instance_, std::move(hooks));
    if (add_) windows_.opened();
}

void MainWindow::post(std::function<void()> task) {
    {
        const std::lock_guard<std::mutex> lock(tasksMutex_);
        tasks_.push_back(std::move(task));
    }
    // Without a window the task just stays queued; the next kTaskMessage runs it with the others.
    if (window_) PostMessageA(window_, kTaskMessage, 0, 0);
}

// One message empties the whole queue in the order of posting, so the messages of tasks already
// run find nothing and return.
void MainWindow::runPosted() {
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard<std::mutex> lock(tasksMutex_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Run with the mutex released: a task that calls post() would otherwise lock the same
        // mutex twice.
        task();
    }
}

// ---- events

void MainWindow::command(int id, int code) {
    // Menu lines and shortcut keys send different codes, so their cases ignore `code`. Controls
    // also report other events under their id, so those cases check for the one that counts.
    switch (id) {
        case kClear: app_.cmdClear_Click(); break;
        case kOpenCollection1: app_.cmdOpenCollection1_Click(); break;
        case kSaveChanges: app_.cmdSaveChanges_Click(); break;
        case kSaveCollection1: app_.cmdSaveCollection1_Click(); break;
        case kMinimize: app_.cmdMinimize_Click(); break;
        case kStopExit: app_.cmdStopExit_Click(); break;
        case kContinueExit: app_.ContinueExit_Click(); break;
        case kAddFile: app_.cmdAddFile_Click(); break;
        case kRemoveFile: app_.cmdRemoveFile_Click(); break;
        case kRun1: app_.cmdRun1_Click(); break;
        case kStop1: app_.cmdStop1_Click(); break;
        case kForce1: app_.cmdForce1_Click(); break;
        case kAddId:
            if (code == BN_CLICKED) app_.cmdAdd_Click();
            break;
        case kCommand3Id:
            if (code == BN_CLICKED) app_.Command3_Click();
            break;
        case kListId:
            if (code == LBN_SELCHANGE) app_.lstFileList_Click();
            break;
        default: break;
    }
}

void MainWindow::filesDropped(HDROP drop) {
    std::vector<std::string> names;
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The length leaves out the terminating zero, so the buffer is one longer and is cut back
        // after the copy.
        const UINT length = DragQueryFileA(drop, i, nullptr, 0);
        std::string name(length + 1, '\0');
        DragQueryFileA(drop, i, name.data(), length + 1);
        name.resize(length);
        names.push_back(name);
    }
    // Frees the drop's memory, so the names are copied out before it and handed on after it.
    DragFinish(drop);
    app_.lstFileList_OLEDragDrop(names);
}

LRESULT CALLBACK MainWindow::listProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(list, GWLP_USERDATA));
    if (!self) return DefWindowProcA(list, message, wParam, lParam);
    if (message == WM_DROPFILES) {
        self->filesDropped(reinterpret_cast<HDROP>(wParam));
        return 0;
    }
    // A replaced procedure has to be called through CallWindowProcA, as the stored value need not
    // be a plain function address.
    return CallWindowProcA(self->listDefault_, list, message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before this one have no object yet and get the default handling below.
    // window_ is set here because CreateWindowExA has not returned its handle yet.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<MainWindow*>(create->lpCreateParams)->window_ = window;
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!self || !self->window_) return DefWindowProcA(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    // Copied because WM_NCDESTROY clears window_ and the default procedure still needs the handle.
    HWND window = window_;
    switch (message) {
        case WM_COMMAND: command(LOWORD(wParam), HIWORD(wParam)); return 0;
        case WM_TIMER:
            // KillTimer does not take back a WM_TIMER already in the queue, so a late tick is
            // dropped by the flag.
            if (wParam == kTimer1 && timerEnabled_) app_.Timer1_Timer();
            return 0;
        case kTrayMessage:
            if (LOWORD(lParam) == WM_LBUTTONDBLCLK) app_.TrayMouseHandler();
            return 0;
        case kShownMessage: app_.Form_Shown(); return 0;
        case kTaskMessage: runPosted(); return 0;
        case WM_CLOSE:
            // The close box asks about unsaved edits first; the end of the session sends no WM_CLOSE.
            if (!app_.Form_QueryUnload(UnloadMode::CloseBox)) return 0;
            // The default procedure answers WM_CLOSE by destroying the window.
            break;
        // Claims the background is erased, so nothing flashes before paint() copies its finished
        // picture.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: paint(); return 0;
        case WM_ACTIVATE:
            // The focus comes back to the control that had it (the list at first).
            if (LOWORD(wParam) == WA_INACTIVE) {
                // Remembered only when the focus is inside this window; otherwise the last control
                // stays noted.
                if (HWND had = GetFocus(); had && IsChild(window_, had)) focus_ = had;
            } else if (!HIWORD(wParam)) {
                // Skipped while the window is minimised, when the high word is not zero. Returning
                // here matters: the default handling would give the focus to the window itself.
                SetFocus(focus_ && IsChild(window_, focus_) ? focus_ : lstFileList_);
                return 0;
            }
            break;
        case WM_DPICHANGED: {
            // Stored before layout() runs, which scales by it; 144 stands for 150 percent. The
            // window first takes the rectangle Windows suggests for the new scale.
            dpi_ = HIWORD(wParam);
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            layout();
            return 0;
        }
        case WM_DESTROY:
            // Closing by the close box, by either exit command or by the system: the icon goes with the window.
            KillTimer(window_, kTimer1);
            timerEnabled_ = false;
            // The child windows still exist at this point, so the list and the text box can still
            // be read.
            app_.Form_Terminate();
            // The dialog has no owner and stays open; without its hooks it no longer calls into
            // this object.
            if (add_) add_->detach();
            add_ = nullptr;
            return 0;
        case WM_NCDESTROY:
            // The last message of the window. With window_ and the stored pointer cleared, the
            // destructor does not destroy it again and no later message reaches the object.
            window_ = nullptr;
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            windows_.closed();
            return DefWindowProcA(window, message, wParam, lParam);
        default:
            // Registration gives 0 on failure, which is also the number of WM_NULL, so 0 is ruled
            // out.
            if (message == taskbarCreated_ && taskbarCreated_ != 0 && shellRestart_) {
                shellRestart_();
                return 0;
            }
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace zelto::win32
