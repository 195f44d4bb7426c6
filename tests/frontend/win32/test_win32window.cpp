// The native window's own parts under Wine on a real X server: the list box,
// drops, shortcuts, the Add Files dialog, the preview and the code page texts
// handed to the A functions. The user's answers and the clock are the only stand-ins.
#include "frontend/win32/winapi.h"

#include <gtest/gtest.h>
#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/commandline.h"
#include "app/windowlayout.h"
#include "frontend/win32/adddialog.h"
#include "frontend/win32/dialogs.h"
#include "frontend/win32/mainwindow.h"
#include "frontend/win32/tray.h"
#include "frontend/win32/wintext.h"
#include "platform/posix/environment.h"
#include "platform/posix/filesettingsstore.h"
#include "state/pathtext.h"
#include "support/fakes.h"

namespace zelto::win32 {
namespace {

namespace fs = std::filesystem;
using test::FakeDates;
using test::RecordingSetter;
using test::RecordingTray;
using test::ScriptedDialog;
using test::ScriptedMessages;

// Each instance owns one fresh folder and deletes it with everything in it when it goes out of
// scope. A test may hold several at once, for instance the rig's own and one of pictures. The name
// joins the process id and a counter, so two instances, or two test programs running side by side,
// get different folders.
class TempFolder {
public:
    TempFolder() {
        // Shared by all instances of the process and counted up in each constructor: the first
        // folder's name ends in "-0", the second's in "-1".
        static int next = 0;
        path_ = fs::temp_directory_path() /
                ("zelto-ui-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(next++));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        // The overload with an error code does not throw for a file that cannot be deleted, which
        // in a destructor would end the whole test program. A folder that cannot be removed is
        // left behind without a word.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }
    // A file of the given bytes; answers its full path.
    std::string write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, so the file is closed and its bytes are written before the
        // path is returned. Binary mode keeps "\r\n" and NUL bytes as given. The name may lead
        // through subfolders, as "windows/Data/file0.dat" does, but they must exist already: the
        // stream creates no folder and its failure is not reported here.
        std::ofstream(path_ / name, std::ios::binary) << bytes;
        return pathText(path_ / name);
    }

private:
    fs::path path_;
};

// Handles what is queued for this thread's windows and returns once the queue is empty; it does
// not wait for messages still to come. Tests that depend on work elsewhere therefore call it in a
// loop with a Sleep. A handler that runs its own loop, such as an open menu, keeps this call from
// returning until that loop ends. Shortcut keys need preTranslate, which is not called here;
// press() does that.
void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Reads the texts out of the list box control itself, so a test can compare what is displayed with
// what the program holds, which WindowRig::items() gives.
std::vector<std::string> listTexts(HWND list) {
    std::vector<std::string> texts;
    const LRESULT n = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
        // The length message leaves out the closing NUL, so the buffer gets one byte more, and the
        // resize to the count really copied drops it again: "x.jpg" has length 5, is read into 6
        // bytes and ends up as 5.
        std::string text(std::size_t(SendMessageA(list, LB_GETTEXTLEN, WPARAM(i), 0)) + 1, '\0');
        text.resize(std::size_t(SendMessageA(list, LB_GETTEXT, WPARAM(i), LPARAM(text.data()))));
        texts.push_back(text);
    }
    return texts;
}

// The main window over the real list box, edit box and menus, with scripted answers.
class WindowRig {
public:
    // Creates the window and shows it in the given way, but does not run the program's start; a
    // test that needs it calls start() or window().start() itself, after putting files in place if
    // the load step is to find them. The initialisers run in the order the members are declared,
    // not in the order written here.
    explicit WindowRig(int show = SW_SHOWNORMAL)
        : show_(show), settings_(temp_.path() / "config"), system_(temp_.path() / "windows"),
          window_(GetModuleHandleA(nullptr),
                  Ports{messages, dialog, dates, settings_, system_, wallpaper, tray, storeLock, autostart}, life_) {
        // A fatal ASSERT cannot be used in a constructor, so a failed creation is recorded and the
        // rest still runs.
        EXPECT_TRUE(window_.create());
        if (show == SW_SHOWMINNOACTIVE) return;  // the test shows it after the load step
        ShowWindow(window_.window(), show);
        UpdateWindow(window_.window());
        pump();
    }
    ~WindowRig() {
        // The Add Files dialog is found through a static pointer and can outlive the main window.
        // Left open by a failed or finished test, it would be the next test's current dialog. It
        // is destroyed here, in the destructor's body, while the window and the ports are still
        // alive.
        if (AddDialog* add = AddDialog::current()) DestroyWindow(add->window());
        pump();
    }

    [[nodiscard]] MainWindow& window() { return window_; }
    [[nodiscard]] HWND control(int id) const { return GetDlgItem(window_.window(), id); }
    [[nodiscard]] const TempFolder& temp() const { return temp_; }
    // The list as the program holds it. It is also called after the window has been destroyed,
    // where an empty result shows that nothing was added to it.
    [[nodiscard]] std::vector<std::string> items() const {
        std::vector<std::string> out;
        for (int i = 0; i < window_.listCount(); ++i) out.push_back(window_.listItem(i));
        return out;
    }
    // The program's life counts this window from here, as the program's start
    // does; `quits` then counts the program's ends.
    void start() {
        // Default options stand for a start without arguments, and the show command is the one the
        // constructor used, so a rig made with SW_HIDE is started hidden as well.
        window_.start(StartOptions{}, show_);
        pump();
    }
    // A key pressed while the list has the focus, through the message loop's own handling.
    void press(UINT key) {
        // The message is built by hand because pump() would dispatch it past the shortcut
        // handling. preTranslate gets it first; only when it does not take the key does the
        // message go on to the list box. No key-up follows.
        MSG msg{};
        msg.hwnd = control(controlId("lstFileList"));
        msg.message = WM_KEYDOWN;
        msg.wParam = key;
        if (!window_.preTranslate(msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        pump();
    }

    ScriptedMessages messages;
    ScriptedDialog dialog;
    FakeDates dates;
    RecordingSetter wallpaper;
    RecordingTray tray;
    NoStoreLock storeLock;
    NoAutostart autostart;
    // Raised by the callback given to life_. Tests expect exactly 1 after the end of the program,
    // so an end reported twice fails as well as one that is missing.
    int quits = 0;

private:
    int show_;  // as the window first shows: before the load step, and again as its start
    // The declaration order from here on matters. The settings and system folders lie under temp_,
    // so it must be built first; window_ takes all the others and comes last. Destruction runs the
    // other way: the window goes while its ports still exist, and the folder is deleted at the
    // end.
    TempFolder temp_;
    FileSettingsStore settings_;
    FixedSystemFolder system_;
    NoOtherStarts others_;
    ProgramLife life_{others_, [this] { ++quits; }};
    MainWindow window_;
};

// A drop as the shell hands it over: a DROPFILES block and the names, each
// ended by a NUL, the list by a second one.
HGLOBAL makeDrop(const std::vector<std::string>& names) {
    // The block holds the header, each name with its NUL and one byte for the NUL that ends the
    // list. For "C:\first.bmp" alone that is the header plus 13 plus 1 bytes. GHND fills the
    // memory with zeros, so the last NUL and the header fields not set below need no writing. The
    // block is not freed here; it goes to the window with the message.
    std::size_t bytes = sizeof(DROPFILES) + 1;
    for (const std::string& n : names) bytes += n.size() + 1;
    HGLOBAL memory = GlobalAlloc(GHND, bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // The offset from the block's start to the first name, which follows the header directly.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    char* at = reinterpret_cast<char*>(drop + 1);
    for (const std::string& n : names) {
        // One byte more than the name's size takes its NUL along, and the next name starts right
        // after it.
        std::memcpy(at, n.c_str(), n.size() + 1);
        at += n.size() + 1;
    }
    GlobalUnlock(memory);
    return memory;
}

// Eight names are dropped and five are kept, behind the entry that was there. Upper case letters
// match, ".htm" counts while ".html", ".jpeg" and ".png" do not, the repeated name is added twice,
// and "xjpg" is taken although it has no dot. A stricter check of the ending, or one that removes
// duplicates, would fail here.
TEST(Win32Window, DroppedImagesAreAppendedInTheirOrderAndOthersSkipped) {
    WindowRig rig;
    rig.window().appendListItems({"C:\\first.bmp"});
    const HGLOBAL drop = makeDrop({"C:\\p\\a.JPG", "C:\\p\\b.jpeg", "C:\\p\\c.html", "C:\\p\\d.htm", "C:\\p\\e.png",
                                   "C:\\p\\f.bmp", "C:\\p\\f.bmp", "C:\\p\\xjpg"});
    // The message goes to the list box and not to the main window, as the files are dropped there.
    // SendMessage returns after the handler has run; pump() then handles what it may have queued.
    SendMessageA(rig.control(controlId("lstFileList")), WM_DROPFILES, WPARAM(drop), 0);
    pump();
    EXPECT_EQ(rig.items(), (std::vector<std::string>{"C:\\first.bmp", "C:\\p\\a.JPG", "C:\\p\\d.htm", "C:\\p\\f.bmp",
                                                     "C:\\p\\f.bmp", "C:\\p\\xjpg"}));
    // The list box shows what the program holds.
    EXPECT_EQ(listTexts(rig.control(controlId("lstFileList"))), rig.items());
}

// The same bytes must come back on each way through the window: the list as the program holds it,
// the list box, the collection's edit box, text set from outside and a dropped name. A conversion
// that changes a byte at any of these steps would make a stored path point to another file.
TEST(Win32Window, CodePageTextsPassThroughUnchanged) {
    // The expected bytes are right for code page 1252 only: elsewhere 0xE9 may be another
    // character or part of a longer one, so the test is skipped there and does not fail.
    if (GetACP() != 1252) GTEST_SKIP() << "written for the Western code page, this system has " << GetACP();
    WindowRig rig;
    // Program texts are code page bytes: e-acute and the copyright sign.
    const std::string path = "C:\\p\\caf\xe9 \xa9.jpg";
    rig.window().appendListItems({path});
    rig.window().setCollectionText(path);
    EXPECT_EQ(rig.window().listItem(0), path);
    EXPECT_EQ(listTexts(rig.control(controlId("lstFileList"))), std::vector<std::string>{path});
    EXPECT_EQ(rig.window().collectionText(), path);
    // What the user types replaces it.
    SetWindowTextA(rig.control(controlId("tCollection")), "C:\\typed \xe9.zel");
    EXPECT_EQ(rig.window().collectionText(), "C:\\typed \xe9.zel");
    // A dropped name arrives as the shell spells it.
    const HGLOBAL drop = makeDrop({"C:\\p\\caf\xe9.jpg"});
    SendMessageA(rig.control(controlId("lstFileList")), WM_DROPFILES, WPARAM(drop), 0);
    pump();
    EXPECT_EQ(rig.window().listItem(1), "C:\\p\\caf\xe9.jpg");
}

// The same in UTF-16, as the shell hands over names of every script.
HGLOBAL makeWideDrop(const std::vector<std::wstring>& names) {
    // Sizes are in bytes but names are counted in wchar_t units, so each count is multiplied, the
    // NUL included: with two-byte units "C:\p\plain.bmp" has 14 characters and takes (14 + 1) * 2
    // = 30 bytes. A character outside the first plane already counts as two units in size().
    std::size_t bytes = sizeof(DROPFILES) + sizeof(wchar_t);
    for (const std::wstring& n : names) bytes += (n.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GHND, bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    // Tells the reader that the names are UTF-16. With FALSE it would take the first zero byte, in
    // the middle of the first character, for the end of a name.
    drop->fWide = TRUE;
    auto* at = reinterpret_cast<wchar_t*>(drop + 1);
    for (const std::wstring& n : names) {
        std::memcpy(at, n.c_str(), (n.size() + 1) * sizeof(wchar_t));
        at += n.size() + 1;
    }
    GlobalUnlock(memory);
    return memory;
}

// Five names are dropped: the two that can be spelled are added, the other three are refused. The
// case with the look-alike matters most, as a conversion that turned it into "Ab.jpg" without
// complaint would put a different file into the list.
TEST(Win32Window, DroppedNamesTheCodePageCannotSpellAreRefusedByName) {
    if (GetACP() != 1252) GTEST_SKIP() << "written for the Western code page, this system has " << GetACP();
    WindowRig rig;
    // Cyrillic Zhe has no place in 1252; A-macron only a look-alike ("A");
    // e-acute is spelled; a character beyond the first plane is a surrogate pair.
    const HGLOBAL drop = makeWideDrop({L"C:\\p\\\u0416.jpg", L"C:\\p\\\u0100b.jpg", L"C:\\p\\caf\u00e9.jpg",
                                       L"C:\\p\\\U0001F600.bmp", L"C:\\p\\plain.bmp"});
    SendMessageA(rig.control(controlId("lstFileList")), WM_DROPFILES, WPARAM(drop), 0);
    pump();
    EXPECT_EQ(rig.items(), (std::vector<std::string>{"C:\\p\\caf\xe9.jpg", "C:\\p\\plain.bmp"}));
    // One message for the whole drop, not one for each refused name. The check is fatal because
    // the next line reads the first message.
    ASSERT_EQ(rig.messages.shown.size(), 1u) << testing::PrintToString(rig.messages.texts());
    const std::string& text = rig.messages.shown[0].text;
    for (const char* named : {"C:\\p\\<U+0416>.jpg", "C:\\p\\<U+0100>b.jpg", "C:\\p\\<U+1F600>.bmp"})
        EXPECT_NE(text.find(named), std::string::npos) << named << " is not named in: " << text;
    // A question mark is what code page conversion usually puts in place of a character it cannot
    // spell, so one in the text would mean a name was lost there and not written as its code
    // point.
    EXPECT_EQ(text.find('?'), std::string::npos) << text;
}

// Checks the folder browser without a window. Each kind gets one name the code page can spell and
// one that it cannot: for files "a.jpg" and the name with e-acute are listed, for folders only
// "sub", and neither list shows entries of the other kind.
TEST(Win32Window, AddFilesListsNoNameTheCodePageCannotSpell) {
    if (GetACP() != 1252) GTEST_SKIP() << "written for the Western code page, this system has " << GetACP();
    TempFolder temp;
    temp.write("a.jpg", "x");
    // Wide literals give the file system the exact characters, whatever the code page. The narrow
    // write() could not create this name.
    std::ofstream(temp.path() / L"\u0416.jpg") << "x";
    std::ofstream(temp.path() / L"caf\u00e9.jpg") << "x";
    fs::create_directory(temp.path() / L"\u0416\u0416\u0416\u0416");
    fs::create_directory(temp.path() / "sub");
    const Win32FolderBrowser browser;
    const std::string folder = pathText(temp.path());
    EXPECT_EQ(browser.names(folder, false), (std::vector<std::string>{"a.jpg", "caf\xe9.jpg"}));
    EXPECT_EQ(browser.names(folder, true), std::vector<std::string>{"sub"});
}

TEST(Win32Window, ControlsSitAtTheirTwipsPositionsInPixels) {
    WindowRig rig;
    struct Box {
        int id;
        RECT pixels;  // at 96 dots per inch: twips / 15, edges rounded
    };
    const Box boxes[] = {
        {controlId("lstFileList"), {8, 160, 321, 368}},
        {controlId("tCollection"), {8, 96, 313, 115}},
        {controlId("cmdAdd"), {368, 288, 433, 313}},
        {controlId("Command3"), {448, 288, 513, 313}},
    };
    // Fatal, because the pixel numbers above are worked out for this resolution: 1440 twips to the
    // inch over 96 pixels make 15 twips a pixel, so 120 twips give 8 pixels. At another resolution
    // every comparison below would fail for no useful reason.
    ASSERT_EQ(windowDpi(rig.window().window()), 96u) << "the X server runs at 96 dpi";
    for (const Box& b : boxes) {
        RECT r;
        GetWindowRect(rig.control(b.id), &r);
        // GetWindowRect answers in screen coordinates while the table is relative to the window's
        // client area. The count of 2 converts the rectangle's two corners as two points.
        MapWindowPoints(HWND_DESKTOP, rig.window().window(), reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, b.pixels.left) << b.id;
        EXPECT_EQ(r.top, b.pixels.top) << b.id;
        EXPECT_EQ(r.right, b.pixels.right) << b.id;
        EXPECT_EQ(r.bottom, b.pixels.bottom) << b.id;
    }
    RECT client;
    GetClientRect(rig.window().window(), &client);
    EXPECT_EQ(client.right, 546);
    EXPECT_EQ(client.bottom, 384);
}

// Pixels darker than mid grey in `box` of what `dc` shows.
int darkPixels(HDC dc, RECT box) {
    // Copies the box into a bitmap whose memory can be read directly, which is much faster than
    // asking for each pixel. The caller keeps `dc`; everything created here is released before
    // returning.
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    BITMAPINFO info{};
    // The negative height puts the top row first. At 32 bits a pixel the rows have no padding, so
    // a single index can run over width * height.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC copy = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateDIBSection(copy, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(copy, bitmap);
    BitBlt(copy, 0, 0, width, height, dc, box.left, box.top, SRCCOPY);
    // GDI may hold drawing calls back in a batch. Without the flush the memory could be read
    // before the copy has arrived in it.
    GdiFlush();
    int dark = 0;
    for (int i = 0; i < width * height; ++i) {
        const unsigned p = static_cast<const unsigned*>(bits)[i];
        // The three channels together are compared with 3 * 128 = 384, so their mean decides: a
        // grey of 127 sums to 381 and is dark, one of 128 sums to 384 and is not.
        if ((p >> 16u & 255u) + (p >> 8u & 255u) + (p & 255u) < 3 * 128) ++dark;
    }
    // The bitmap must be taken out of the device context before it is deleted, so the old object
    // goes back in first.
    SelectObject(copy, old);
    DeleteObject(bitmap);
    DeleteDC(copy);
    return dark;
}

// A small bold label reads as bold: its strokes cover clearly more than the
// same text in the regular weight of its face and size.
TEST(Win32Window, ASmallBoldLabelIsDrawnClearlyHeavierThanRegular) {
    WindowRig rig;
    // Forces the whole client area to be painted before the call returns; the label's pixels are
    // read from the window just below and must be there by then.
    RedrawWindow(rig.window().window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    pump();
    const layout::Control& label = *layout::control("Label6");
    // If the label were no longer described as bold, the comparison would test nothing, so the
    // test stops here.
    ASSERT_TRUE(label.face.bold);
    const layout::PixelBox pixels = layout::toPixels(label.box, 96.0);
    const RECT box{pixels.left, pixels.top, pixels.right, pixels.bottom};
    HDC window = GetDC(rig.window().window());
    const int bold = darkPixels(window, box);
    ReleaseDC(rig.window().window(), window);

    // The same text regular, in black on white.
    HDC screen = GetDC(nullptr);
    HDC page = CreateCompatibleDC(screen);
    // Made compatible with the screen because a new memory context holds a monochrome bitmap, and
    // one made to match it would have no greys from smoothing. It reaches from the origin to the
    // box's right and bottom edges, so the same box coordinates serve for both pictures.
    HBITMAP canvas = CreateCompatibleBitmap(screen, box.right, box.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldCanvas = SelectObject(page, canvas);
    const RECT all{0, 0, box.right, box.bottom};
    FillRect(page, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // A negative height asks for the height of the characters without the extra leading. Tenths of
    // a point become pixels by 96 / 720: a size of 80, that is 8 points, gives 10.67, which MulDiv
    // rounds to 11.
    HFONT regular = CreateFontA(-MulDiv(label.face.tenthsOfPoint, 96, 720), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                                DEFAULT_PITCH | FF_SWISS, "Microsoft Sans Serif");
    HGDIOBJ oldFont = SelectObject(page, regular);
    SetBkMode(page, TRANSPARENT);
    SetTextColor(page, RGB(0, 0, 0));
    RECT at = box;
    DrawTextA(page, label.text.data(), int(label.text.size()), &at, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
    const int plain = darkPixels(page, box);
    SelectObject(page, oldFont);
    SelectObject(page, oldCanvas);
    DeleteObject(regular);
    DeleteObject(canvas);
    DeleteDC(page);

    // Guards the next check: if the regular text had not been drawn, its count would be 0 and
    // nearly any bold label would pass.
    EXPECT_GT(plain, 100);
    // Bold must cover more than 1.3 times as much, written in whole numbers: with 200 regular
    // pixels the right side is 2600, so 260 bold pixels fail and 261 pass.
    EXPECT_GT(bold * 10, plain * 13) << bold << " dark pixels bold, " << plain << " regular";
}

// The same reading in two steps as in listTexts: one byte more for the NUL, then cut to the count
// that was copied. A window without text gives an empty string.
std::string windowTextOf(HWND w) {
    std::string text(std::size_t(GetWindowTextLengthA(w)) + 1, '\0');
    text.resize(std::size_t(GetWindowTextA(w, text.data(), int(text.size()))));
    return text;
}

std::string classOf(HWND w) {
    char name[64] = {};
    GetClassNameA(w, name, int(sizeof(name)));
    return name;
}

// Every control that is a window and every menu item as the window's
// description gives them: box, text, kind, tab order, caption and shortcut.
TEST(Win32Window, ControlsAndMenusFollowTheDescription) {
    // Walks the layout tables and looks up the real window or menu item for each entry, so a
    // control added to the description but not created fails here. The menus are compared by count
    // and by position, which also catches extra items.
    WindowRig rig;
    HWND main = rig.window().window();
    const UINT dpi = windowDpi(main);
    std::vector<const layout::Control*> tabOrder;
    for (const layout::Control& c : layout::controls()) {
        HWND w = rig.control(controlId(c.name));
        // A negative tab index marks a control without a window of its own. For it the lookup must
        // find nothing, and it takes no part in the tab order below.
        if (c.tabIndex < 0) {
            EXPECT_EQ(w, nullptr) << c.name << " is drawn on the background";
            continue;
        }
        ASSERT_NE(w, nullptr) << c.name;
        tabOrder.push_back(&c);
        RECT r;
        GetWindowRect(w, &r);
        MapWindowPoints(HWND_DESKTOP, main, reinterpret_cast<POINT*>(&r), 2);
        const layout::PixelBox box = layout::toPixels(c.box, double(dpi));
        EXPECT_EQ((layout::PixelBox{r.left, r.top, r.right, r.bottom}), box) << c.name;
        const char* kind = c.kind == layout::Kind::Button ? "Button"
                           : c.kind == layout::Kind::List ? "ListBox"
                                                          : "Edit";
        EXPECT_STRCASEEQ(classOf(w).c_str(), kind) << c.name;
        // Only a button shows its description's text as a window text; the list box and the edit
        // box hold contents instead.
        if (c.kind == layout::Kind::Button) {
            EXPECT_EQ(windowTextOf(w), std::string(c.text));
        }
    }
    // The table need not be in tab order, so it is sorted first. Then each control is asked for
    // its successor: n controls give n - 1 checks, and the step from the last back to the first is
    // not checked.
    std::sort(tabOrder.begin(), tabOrder.end(),
              [](const layout::Control* a, const layout::Control* b) { return a->tabIndex < b->tabIndex; });
    for (std::size_t i = 0; i + 1 < tabOrder.size(); ++i)
        EXPECT_EQ(GetNextDlgTabItem(main, rig.control(controlId(tabOrder[i]->name)), FALSE),
                  rig.control(controlId(tabOrder[i + 1]->name)))
            << tabOrder[i]->name;

    HMENU bar = GetMenu(main);
    // Counts are checked fatally before the loops because the entries are then fetched by
    // position, and a missing one would shift all that follow.
    ASSERT_EQ(GetMenuItemCount(bar), int(layout::menus().size()));
    int position = 0;
    for (const layout::Menu& m : layout::menus()) {
        char caption[128] = {};
        GetMenuStringA(bar, UINT(position), caption, int(sizeof(caption)), MF_BYPOSITION);
        EXPECT_EQ(std::string(caption), std::string(m.caption));
        HMENU popup = GetSubMenu(bar, position++);
        ASSERT_EQ(GetMenuItemCount(popup), int(m.items.size())) << m.name;
        int at = 0;
        for (const layout::MenuItem& item : m.items) {
            MENUITEMINFOA info{};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_FTYPE;
            GetMenuItemInfoA(popup, UINT(at), TRUE, &info);
            EXPECT_EQ((info.fType & MFT_SEPARATOR) != 0, item.separator()) << item.name;
            if (!item.separator()) {
                GetMenuStringA(popup, UINT(at), caption, int(sizeof(caption)), MF_BYPOSITION);
                std::string expected(item.caption);
                // The shortcut stands after a tab character in the same string, which Windows
                // draws in a right-hand column. An item without a shortcut must have no tab.
                if (!item.shortcut.empty()) expected += "\t" + layout::shortcutText(item.shortcut);
                EXPECT_EQ(std::string(caption), expected) << item.name;
            }
            ++at;
        }
    }
}

// A window that starts minimised gets no paint: the picture the load step
// chose goes to the desktop all the same, but what the start has to say (the
// preview's failure, the picture's own) waits until the window is shown, as
// nobody is there to read it; then it comes up once.
TEST(Win32Window, AMinimisedStartKeepsWhatTheLoadStepHadToSayUntilShown) {
    // The constructor leaves the window unshown for this show command, which gives time to write
    // the store before start() reads it. The store names a single picture that does not exist, so
    // that both the preview and the wallpaper change have something to complain about.
    WindowRig rig(SW_SHOWMINNOACTIVE);
    const fs::path data = rig.temp().path() / "windows" / "Data";
    fs::create_directories(data);
    const std::string gone = (rig.temp().path() / "gone.jpg").string();
    rig.temp().write("windows/Data/file0.dat", "\"" + gone + "\"\r\n");
    rig.temp().write("windows/Data/totalfiles.dat", "1\r\n");
    rig.temp().write("windows/Data/filenumber.dat", "1\r\n");
    rig.temp().write("windows/Data/collection.dat", "\"C:\\l.zel\"\r\n");
    fs::create_directories(rig.temp().path() / "config");
    // The length is given because the text contains a NUL; as a plain literal it would be cut to
    // three bytes.
    rig.temp().write("config/running", std::string("yes\0", 4));

    // As a shortcut set to run minimised starts it.
    rig.window().start(StartOptions{}, SW_SHOWMINNOACTIVE);
    // The change runs alongside the message loop. At least 5 rounds are made, since it may not yet
    // count as busy right after the start; then the loop ends as soon as it is done, or after 500
    // rounds of 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && (i < 5 || rig.window().application().changeBusy()); ++i) {
        pump();
        Sleep(10);
    }
    // The picture reaches the wallpaper setter although its file is missing, while no message has
    // appeared yet and the window still has its first showing ahead of it.
    EXPECT_EQ(rig.wallpaper.applied, std::vector<std::string>{gone});
    EXPECT_TRUE(rig.messages.shown.empty());
    EXPECT_TRUE(rig.window().application().shownPending());

    ShowWindow(rig.window().window(), SW_RESTORE);
    UpdateWindow(rig.window().window());
    for (int i = 0; i < 50 && rig.window().application().shownPending(); ++i) {
        pump();
        Sleep(10);
    }
    pump();
    EXPECT_FALSE(rig.window().application().shownPending());
    // The order counts: first the preview's message, which names the file, then the one about the
    // wallpaper picture. The texts are compared only once, after the pending work is done, so a
    // message that came up twice would make the count wrong.
    ASSERT_EQ(rig.messages.shown.size(), 2u) << testing::PrintToString(rig.messages.texts());
    EXPECT_NE(rig.messages.shown[0].text.find(gone), std::string::npos) << rig.messages.shown[0].text;
    EXPECT_EQ(rig.messages.shown[1].text, "Cannot open this jpeg file because you do not have Windows 98");
}

// One key and the check that proves its command ran. The check gets the rig after the key has been
// handled. The name is also the test's name, so it may hold only letters, digits and underscores
// and must be unique in its suite.
struct ShortcutCase {
    const char* name;
    UINT key;
    std::function<void(WindowRig&)> expect;
};

// A case reads as its name in a failure's report.
template <class Case>
concept NamedCase = requires(const Case& c) {
    c.name;
};
// GoogleTest finds this function through the case's namespace when it prints a parameter. The
// concept lets one definition serve all the case structs here that have a name; without it a
// failure would show the struct's raw bytes.
template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class Shortcut : public testing::TestWithParam<ShortcutCase> {};

// Each key gets a rig of its own, so no case sees what an earlier one did. The list is empty and
// no rotation runs, and the expected messages rely on that.
TEST_P(Shortcut, ReachesItsCommandFromTheList) {
    WindowRig rig;
    rig.press(GetParam().key);
    GetParam().expect(rig);
}

// The keys of the menus' shortcuts, each with what its command does.
std::vector<ShortcutCase> functionKeys() {
    // Used by two suites: the keys pressed in the list and the keys pressed with a menu open. With
    // nothing selected and nothing running, F2 and F5 answer with a refusal, and that refusal is
    // the proof that the command was reached.
    return {
        ShortcutCase{"F1_AddFile", VK_F1,
                     [](WindowRig&) { EXPECT_NE(FindWindowA("ZeltoAddFiles", "Open Wallpapers..."), nullptr); }},
        ShortcutCase{"F2_RemoveFile", VK_F2,
                     [](WindowRig& rig) {
                         EXPECT_EQ(rig.messages.texts(), std::vector<std::string>{"Please select a file first!"});
                     }},
        ShortcutCase{"F5_Force", VK_F5,
                     [](WindowRig& rig) {
                         EXPECT_EQ(rig.messages.texts(),
                                   std::vector<std::string>{"Sorry, you cannot change the wallpaper unless the "
                                                            "program is running! Press Run and Try again"});
                     }},
        ShortcutCase{"F12_Minimize", VK_F12,
                     [](WindowRig& rig) { EXPECT_EQ(rig.window().windowState(), WindowState::Minimized); }},
    };
}

// Tab is added here and not in functionKeys(), so that it is tried only from the list and not with
// a menu open. It is no shortcut but must still move the focus to the next control.
std::vector<ShortcutCase> listKeys() {
    std::vector<ShortcutCase> keys = functionKeys();
    keys.push_back(ShortcutCase{"Tab_MovesFocusOn", VK_TAB,
                                [](WindowRig& rig) { EXPECT_EQ(GetFocus(), rig.control(controlId("tCollection"))); }});
    return keys;
}

std::string caseName(const testing::TestParamInfo<ShortcutCase>& info) { return std::string(info.param.name); }

INSTANTIATE_TEST_SUITE_P(Win32Window, Shortcut, testing::ValuesIn(listKeys()), caseName);

class ShortcutInMenu : public testing::TestWithParam<ShortcutCase> {};

// What the window was told of its menus, seen between the window and its own procedure.
struct MenuWatch {
    // All members are static because a window procedure is a plain function that gets no object.
    // The values stay from one test to the next, so each test must set them again before it
    // installs proc.
    static inline WNDPROC original = nullptr;
    // Pressed once the menu has dropped down.
    static inline UINT key = 0;
    static inline int popups = 0;
    static inline int exits = 0;
    static inline bool forced = false;
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // The count rises only for this message, as the second half is not evaluated for others.
        // The key is posted and not sent: it waits in the queue until the menu's own loop fetches
        // it. It goes out for the first popup alone, so another one cannot press it again.
        if (message == WM_INITMENUPOPUP && ++popups == 1) PostMessageA(window, WM_KEYDOWN, key, 0);
        if (message == WM_EXITMENULOOP) ++exits;
        // Everything is passed on, so the window behaves as it does without the watch.
        return CallWindowProcA(original, window, message, wParam, lParam);
    }
    // A menu still open after a while is closed, so that a failure cannot hang the test.
    static void CALLBACK giveUp(HWND, UINT, UINT_PTR, DWORD) {
        // Runs from the menu's own loop, which dispatches timer messages too. It ends a menu only
        // if one is really open, and sets `forced`, which the test then reports as a failure.
        GUITHREADINFO gui{};
        gui.cbSize = sizeof(gui);
        if (GetGUIThreadInfo(GetCurrentThreadId(), &gui) && (gui.flags & GUI_INMENUMODE)) {
            forced = true;
            EndMenu();
        }
    }
};

// The menu's own loop runs while the File menu is down; the key still reaches
// its command, and the menu goes without an Escape.
TEST_P(ShortcutInMenu, ReachesItsCommandWithTheFileMenuOpen) {
    WindowRig rig;
    const HWND main = rig.window().window();
    MenuWatch::key = GetParam().key;
    MenuWatch::popups = MenuWatch::exits = 0;
    MenuWatch::forced = false;
    // The counters are reset before this swap, as the watch starts to count with the next message.
    // The return value is the window's own procedure, needed both to pass messages on and to put
    // it back.
    MenuWatch::original =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MenuWatch::proc)));
    const UINT_PTR timer = SetTimer(nullptr, 0, 3000, MenuWatch::giveUp);
    // Alt+F as the window gets it; the key follows once the menu is down, and the menu's loop takes it.
    PostMessageA(main, WM_SYSCOMMAND, SC_KEYMENU, 'f');
    // Opening the menu starts a nested loop inside this call, so it returns only after the menu
    // has gone, either through the key or through the timer.
    pump();
    KillTimer(nullptr, timer);
    // A command may have destroyed the window, and then there is no procedure to put back.
    if (IsWindow(main)) SetWindowLongPtrA(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MenuWatch::original));
    EXPECT_EQ(MenuWatch::popups, 1);
    EXPECT_EQ(MenuWatch::exits, 1);
    EXPECT_FALSE(MenuWatch::forced);
    GetParam().expect(rig);
}

INSTANTIATE_TEST_SUITE_P(Win32Window, ShortcutInMenu, testing::ValuesIn(functionKeys()), caseName);

// One walk through the dialog: browse, pick, ignore clicks without a selection, hand over. The
// hidden file must not be listed, and y.txt is, so the dialog lists files that are no pictures
// too.
TEST(Win32Window, AddFilesDialogBrowsesAndHandsItsPicksOverReversed) {
    WindowRig rig;
    const TempFolder folder;
    folder.write("y.txt", "text");
    folder.write("x.jpg", "not really");
    const std::string hidden = folder.write("h.jpg", "hidden");
    SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN);
    fs::create_directory(folder.path() / "sub");
    rig.window().appendListItems({"C:\\first.bmp"});

    rig.window().application().cmdAdd_Click();
    pump();
    AddDialog* add = AddDialog::current();
    ASSERT_NE(add, nullptr);
    const HWND dialog = add->window();
    // A second click brings the same dialog back, with the keyboard.
    SetFocus(rig.control(controlId("lstFileList")));
    // The other command that opens the dialog. It must find the one already open and not create a
    // second, and the focus, moved away just before, must come back into it.
    rig.window().application().cmdAddFile_Click();
    pump();
    EXPECT_EQ(AddDialog::current(), add);
    EXPECT_TRUE(IsChild(dialog, GetFocus()));

    add->setDirPath(folder.path().string());
    const HWND files = GetDlgItem(dialog, addControlId("File1"));
    EXPECT_EQ(listTexts(files), (std::vector<std::string>{"x.jpg", "y.txt"}));
    const std::vector<std::string> folders = listTexts(GetDlgItem(dialog, addControlId("Dir1")));
    ASSERT_FALSE(folders.empty());
    // The folder list indents its lines with blanks, so the leading ones are cut off before the
    // name is compared. The last line is the subfolder, below the chain of parent folders.
    EXPECT_EQ(folders.back().substr(folders.back().find_first_not_of(' ')), "sub");

    auto click = [&](int id) {
        SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
        pump();
    };
    click(addControlId("cmdAddtoList"));  // no file selected: nothing
    SendMessageA(files, LB_SETCURSEL, 1, 0);
    click(addControlId("cmdAddtoList"));
    click(addControlId("cmdAddtoList"));
    SendMessageA(files, LB_SETCURSEL, 0, 0);
    click(addControlId("cmdAddtoList"));
    const HWND picks = GetDlgItem(dialog, addControlId("AddList"));
    // The value -1 clears the selection, so the following Remove has nothing to work on and must
    // leave all three picks in place.
    SendMessageA(picks, LB_SETCURSEL, WPARAM(-1), 0);
    click(addControlId("cmdRemoveFromList"));  // no pick selected: nothing
    const std::string base = folder.path().string();
    EXPECT_EQ(listTexts(picks), (std::vector<std::string>{base + "\\y.txt", base + "\\y.txt", base + "\\x.jpg"}));

    click(addControlId("OKButton"));
    EXPECT_EQ(AddDialog::current(), nullptr);
    EXPECT_FALSE(IsWindow(dialog));
    // The picks y, y, x arrive as x, y, y behind the entry that was there before. OK also destroys
    // the dialog and clears the current pointer.
    EXPECT_EQ(rig.items(),
              (std::vector<std::string>{"C:\\first.bmp", base + "\\x.jpg", base + "\\y.txt", base + "\\y.txt"}));
    EXPECT_TRUE(rig.messages.shown.empty());
}

// The text width of `text` in `list`'s font.
LONG textWidth(HWND list, const std::string& text) {
    // A fresh device context has the system font selected, not the list's, so the list's own font
    // must be selected before measuring. The old one is put back before the context is released.
    HDC dc = GetDC(list);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    return size.cx;
}

bool scrollBarShown(HWND list) {
    SCROLLBARINFO bar{};
    // The structure's size has to be filled in or the call fails, and a failed call counts as no
    // scroll bar. The first state entry describes the bar as a whole.
    bar.cbSize = sizeof(bar);
    return GetScrollBarInfo(list, OBJID_HSCROLL, &bar) && !(bar.rgstate[0] & STATE_SYSTEM_INVISIBLE);
}

// A long path among the Selected Files scrolls into view; once it is
// removed, the scrolling fits the entries left.
TEST(Win32Window, SelectedFilesScrollToTheirWidestEntry) {
    WindowRig rig;
    const TempFolder folder;
    // 150 wide letters make the entry wider than the list in any likely font; the check on
    // `widest` below stops the test if that ever fails to hold.
    const std::string longName = std::string(150, 'w') + ".jpg";
    folder.write(longName, "not really");
    folder.write("a.jpg", "not really");
    rig.window().application().cmdAdd_Click();
    pump();
    AddDialog* add = AddDialog::current();
    ASSERT_NE(add, nullptr);
    add->setDirPath(folder.path().string());
    const HWND dialog = add->window();
    const HWND files = GetDlgItem(dialog, addControlId("File1"));
    const HWND picks = GetDlgItem(dialog, addControlId("AddList"));
    ASSERT_EQ(listTexts(files), (std::vector<std::string>{"a.jpg", longName}));
    RECT inside;
    GetClientRect(picks, &inside);

    SendMessageA(files, LB_SETCURSEL, 0, 0);
    add->cmdAddtoList_Click();
    SendMessageA(files, LB_SETCURSEL, 1, 0);
    add->cmdAddtoList_Click();
    pump();
    const std::vector<std::string> entries = listTexts(picks);
    ASSERT_EQ(entries.size(), 2u);
    // The entry is measured as the list shows it, with its full path, not just the file name.
    const LONG widest = textWidth(picks, entries[1]);
    ASSERT_GT(widest, inside.right) << "the long entry fits the list: nothing to show";
    const auto extent = LONG(SendMessageA(picks, LB_GETHORIZONTALEXTENT, 0, 0));
    EXPECT_GE(extent, widest);
    // The scroll range may exceed the text by a margin of up to 16 pixels: for a text 1200 wide,
    // anything from 1200 to 1216 passes. The upper limit catches a range that is far too wide.
    EXPECT_LE(extent, widest + 16);
    EXPECT_TRUE(scrollBarShown(picks));

    SendMessageA(picks, LB_SETCURSEL, 1, 0);
    add->cmdRemoveFromList_Click();
    pump();
    ASSERT_EQ(listTexts(picks), std::vector<std::string>{entries[0]});
    // After the long entry has gone the range must shrink to the remaining one. If it only ever
    // grew, the list would scroll into empty space.
    const auto left = LONG(SendMessageA(picks, LB_GETHORIZONTALEXTENT, 0, 0));
    EXPECT_GE(left, textWidth(picks, entries[0]));
    EXPECT_LE(left, textWidth(picks, entries[0]) + 16);
    // How long the short path is depends on the machine's temporary folder, so the bar is expected
    // exactly when the range exceeds the list's width and no fixed answer is given.
    EXPECT_EQ(scrollBarShown(picks), left > inside.right);
}

// Every control of the Add Files dialog as the description gives it: box,
// class, text, font and tab order; the frame's client area at its place.
TEST(Win32Window, AddFilesDialogFollowsTheDescription) {
    // The same kind of check as for the main window's controls. Here labels are windows of their
    // own, so only the rules have none; controls with a negative tab index are still checked but
    // stay out of the tab order.
    WindowRig rig;
    rig.window().application().cmdAdd_Click();
    pump();
    AddDialog* add = AddDialog::current();
    ASSERT_NE(add, nullptr);
    const HWND dialog = add->window();
    const UINT dpi = windowDpi(dialog);
    EXPECT_EQ(windowTextOf(dialog), std::string(layout::addfiles::kCaption));
    RECT client;
    GetClientRect(dialog, &client);
    // The client area's own coordinates start at 0, 0. Mapped to the screen they also tell where
    // the dialog stands, which the description fixes along with the size.
    MapWindowPoints(dialog, HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
    EXPECT_EQ((layout::PixelBox{client.left, client.top, client.right, client.bottom}),
              layout::toPixels(layout::addfiles::kClient, double(dpi)));

    std::vector<const layout::addfiles::Control*> tabOrder;
    for (const layout::addfiles::Control& c : layout::addfiles::controls()) {
        const HWND w = GetDlgItem(dialog, addControlId(c.name));
        if (c.kind == layout::Kind::Rule) {
            EXPECT_EQ(w, nullptr) << c.name << " is drawn on the dialog";
            continue;
        }
        ASSERT_NE(w, nullptr) << c.name;
        if (c.tabIndex >= 0) tabOrder.push_back(&c);
        RECT r;
        GetWindowRect(w, &r);
        MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
        const layout::PixelBox box = layout::toPixels(c.box, double(dpi));
        EXPECT_EQ(r.left, box.left) << c.name;
        EXPECT_EQ(r.top, box.top) << c.name;
        EXPECT_EQ(r.right, box.right) << c.name;
        if (c.kind != layout::Kind::DropDown) {  // a closed drop-down sizes itself
            EXPECT_EQ(r.bottom, box.bottom) << c.name;
        }
        const char* kind = c.kind == layout::Kind::Button     ? "Button"
                           : c.kind == layout::Kind::DropDown ? "ComboBox"
                           : c.kind == layout::Kind::Label    ? "Static"
                                                              : "ListBox";
        EXPECT_STRCASEEQ(classOf(w).c_str(), kind) << c.name;
        if (c.kind == layout::Kind::Button || c.kind == layout::Kind::Label) {
            EXPECT_EQ(windowTextOf(w), std::string(c.text)) << c.name;
        }
        LOGFONTA font{};
        ASSERT_TRUE(GetObjectA(HGDIOBJ(SendMessageA(w, WM_GETFONT, 0, 0)), sizeof(font), &font)) << c.name;
        EXPECT_STREQ(font.lfFaceName, "Microsoft Sans Serif") << c.name;
        // The font's height is negative, as in its creation: tenths of a point times the
        // resolution over 720, rounded.
        EXPECT_EQ(font.lfHeight, -MulDiv(layout::kDefaultFace.tenthsOfPoint, int(dpi), 720)) << c.name;
    }
    std::sort(tabOrder.begin(), tabOrder.end(), [](const auto* a, const auto* b) { return a->tabIndex < b->tabIndex; });
    for (std::size_t i = 0; i + 1 < tabOrder.size(); ++i)
        EXPECT_EQ(GetNextDlgTabItem(dialog, GetDlgItem(dialog, addControlId(tabOrder[i]->name)), FALSE),
                  GetDlgItem(dialog, addControlId(tabOrder[i + 1]->name)))
            << tabOrder[i]->name;
    // A newly opened dialog has the keyboard in the control that is first in the tab order.
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, addControlId(tabOrder.front()->name)));
}

// Picking the drive the chooser shows again leaves the folder list where the
// user took it; only another drive moves it.
TEST(Win32Window, DriveChooserMovesOnlyForAnotherDrive) {
    WindowRig rig;
    const TempFolder folder;
    folder.write("x.jpg", "not really");
    rig.window().application().cmdAdd_Click();
    pump();
    AddDialog* add = AddDialog::current();
    ASSERT_NE(add, nullptr);
    const HWND dialog = add->window();
    add->setDirPath(folder.path().string());
    const HWND files = GetDlgItem(dialog, addControlId("File1"));
    ASSERT_EQ(listTexts(files), std::vector<std::string>{"x.jpg"});

    const HWND drives = GetDlgItem(dialog, addControlId("Drive1"));
    const LRESULT shown = SendMessageA(drives, CB_GETCURSEL, 0, 0);
    ASSERT_NE(shown, CB_ERR);
    // Setting a combo box's line by message does not notify its parent, so the notice a user's
    // choice would cause is sent by hand.
    auto pick = [&](LRESULT line) {
        SendMessageA(drives, CB_SETCURSEL, WPARAM(line), 0);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(addControlId("Drive1"), CBN_SELCHANGE), LPARAM(drives));
        pump();
    };
    // The drive already shown is picked again. The file list still holds x.jpg, which it would not
    // if the dialog had gone to another folder of that drive.
    pick(shown);
    EXPECT_EQ(listTexts(files), std::vector<std::string>{"x.jpg"});

    const LRESULT count = SendMessageA(drives, CB_GETCOUNT, 0, 0);
    if (count < 2) GTEST_SKIP() << "one drive only: no other drive to pick";
    pick(shown == 0 ? 1 : 0);
    EXPECT_NE(listTexts(files), std::vector<std::string>{"x.jpg"});
}

// A file dropped and never saved: the close box asks first; Cancel keeps the
// window and the list, No lets it go.
TEST(Win32Window, CloseBoxAsksAboutUnsavedEdits) {
    WindowRig rig;
    const HGLOBAL drop = makeDrop({"C:\\p\\a.jpg"});
    SendMessageA(rig.control(controlId("lstFileList")), WM_DROPFILES, WPARAM(drop), 0);
    pump();
    ASSERT_EQ(rig.items(), std::vector<std::string>{"C:\\p\\a.jpg"});
    const HWND window = rig.window().window();
    const std::vector<std::string> question{"Do you want to save your current collection first?"};

    // The answer is queued before the message is sent, because the question is asked while
    // WM_CLOSE is being handled and the scripted messages must have a reply ready.
    rig.messages.answers.push_back(MessageAnswer::Cancel);
    SendMessageA(window, WM_CLOSE, 0, 0);
    pump();
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(rig.items(), std::vector<std::string>{"C:\\p\\a.jpg"});
    EXPECT_EQ(rig.messages.texts(), question);

    // Cleared so that the comparison at the end proves the question was asked again, once, and not
    // just remembered from the first attempt.
    rig.messages.shown.clear();
    rig.messages.answers.push_back(MessageAnswer::No);
    SendMessageA(window, WM_CLOSE, 0, 0);
    pump();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(rig.messages.texts(), question);
}

TEST(Win32Window, PreviewStretchesThePictureAndReportsWhatItCannotRead) {
    WindowRig rig;
    // A 2 x 2 bitmap, 24 bits, every pixel red (blue, green, red), rows padded to 8 bytes.
    std::string bmp = std::string("BM") + std::string("\x46\0\0\0", 4) + std::string(4, '\0') +
                      std::string("\x36\0\0\0", 4) + std::string("\x28\0\0\0", 4) + std::string("\x02\0\0\0", 4) +
                      std::string("\x02\0\0\0", 4) + std::string("\x01\0\x18\0", 4) + std::string(4, '\0') +
                      std::string("\x10\0\0\0", 4) + std::string(16, '\0');
    // Each row has two pixels of three bytes and two bytes of padding, 8 in all. The lengths are
    // given because the literals contain NULs and would otherwise be cut at the first one.
    for (int row = 0; row < 2; ++row) bmp += std::string("\0\0\xff\0\0\xff\0\0", 8);
    // Two rows are 16 bytes, which leaves 54 for the headers. A wrong length in one of the pieces
    // above shows up here and not as an unreadable picture later.
    ASSERT_EQ(bmp.size(), 70u);
    const std::string red = rig.temp().write("red.bmp", bmp);
    const std::string page = rig.temp().write("page.htm", "<html><body>no picture</body></html>");
    rig.window().appendListItems({red, page});

    rig.window().selectListItem(0);
    // Paints at once, as the pixels are read from the window itself. Points near two corners and
    // in the middle show that the picture of 2 x 2 fills the whole box.
    RedrawWindow(rig.window().window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    pump();
    EXPECT_TRUE(rig.messages.shown.empty());
    HDC dc = GetDC(rig.window().window());
    // The box runs from (352, 136) to (529, 281): its corners and centre are red.
    for (const POINT p : {POINT{354, 138}, POINT{440, 208}, POINT{526, 278}})
        EXPECT_EQ(GetPixel(dc, p.x, p.y), RGB(255, 0, 0)) << p.x << "," << p.y;
    ReleaseDC(rig.window().window(), dc);

    // The page is accepted as an entry but cannot be shown as a picture: the message comes up
    // while the selection is being made and names the file.
    rig.window().selectListItem(1);
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_NE(rig.messages.shown[0].text.find(page), std::string::npos) << rig.messages.shown[0].text;
    EXPECT_EQ(rig.messages.shown[0].title, "Zelto");

    // Read as sentences that name the file: a missing one, and a folder named like a picture.
    const std::string missing = (rig.temp().path() / "missing.bmp").make_preferred().string();
    fs::create_directory(rig.temp().path() / "folder.bmp");
    const std::string folder = (rig.temp().path() / "folder.bmp").make_preferred().string();
    rig.window().appendListItems({missing, folder});
    rig.window().selectListItem(2);
    rig.window().selectListItem(3);
    ASSERT_EQ(rig.messages.shown.size(), 3u);
    // The reason and the file name are joined by a colon, so a reason that kept its own full stop
    // would read ".:" in the middle of the sentence.
    EXPECT_EQ(rig.messages.shown[1].text.find(".:"), std::string::npos) << rig.messages.shown[1].text;
    // Takes the end of the message, as long as the path and the two characters ": " before it:
    // with a path of 40 characters the last 42 are compared.
    EXPECT_EQ(rig.messages.shown[1].text.substr(rig.messages.shown[1].text.size() - missing.size() - 2),
              ": " + missing);
    EXPECT_EQ(rig.messages.shown[2].text, "cannot read " + folder + ": a folder, not a file");
}

// Another program's drop target, as a file manager has one: it takes the file list.
class FileListTarget : public IDropTarget {
public:
    // Lives on the test's stack, so the reference counts below are fixed numbers and Release
    // deletes nothing. The test must revoke the registration before the object goes out of scope.
    virtual ~FileListTarget() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
            *out = static_cast<IDropTarget*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // The target has to name an effect at each step, as the drag goes on to a drop only while the
    // target accepts one. Copy means the source keeps its entry.
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        // Asks for the dragged data as a file list in global memory, the same form that makeDrop
        // builds.
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        if (SUCCEEDED(data->GetData(&format, &medium))) {
            auto* drop = static_cast<HDROP>(medium.hGlobal);
            // With this index the function answers the number of files; with a real index and no
            // buffer it answers a name's length without the NUL.
            for (UINT i = 0, n = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0); i < n; ++i) {
                std::string name(DragQueryFileA(drop, i, nullptr, 0) + 1, '\0');
                name.resize(DragQueryFileA(drop, i, name.data(), UINT(name.size())));
                dropped.push_back(name);
            }
            // The data handed out by GetData belongs to the receiver, so it is released here once
            // the names have been copied.
            ReleaseStgMedium(&medium);
        }
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    std::vector<std::string> dropped;
};

TEST(Win32Window, TheLeftButtonDragsTheSelectedEntryOutAsAFile) {
    // Both registering a drop target and dragging need OLE on this thread. The block that follows
    // makes the rig go before OleUninitialize is called.
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    {
        WindowRig rig;
        // A name in the code page (0xE9 is é in 1252) travels as its bytes.
        const std::string picture = rig.temp().write("caf\xE9.bmp", "BM");
        rig.window().appendListItems({"C:\\first.bmp", picture});
        // A window of its own class: a static control lets the pointer through to what lies below.
        WNDCLASSA targetClass{};
        targetClass.lpfnWndProc = DefWindowProcA;
        targetClass.hInstance = GetModuleHandleA(nullptr);
        targetClass.lpszClassName = "ZeltoTestDropTarget";
        RegisterClassA(&targetClass);
        // The window covers 700 to 900 across and 480 to 630 down, so the pointer, set to 800, 555
        // below, rests in its middle. It stays on top so that the main window cannot cover it.
        HWND target = CreateWindowExA(WS_EX_TOPMOST, "ZeltoTestDropTarget", "", WS_POPUP | WS_VISIBLE, 700, 480, 200,
                                      150, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        FileListTarget drops;
        ASSERT_EQ(RegisterDragDrop(target, &drops), S_OK);
        pump();

        const HWND list = rig.control(controlId("lstFileList"));
        RECT entry{};
        // The messages below carry made-up positions, so the second entry's place is asked for and
        // a point just inside it is used as the start.
        SendMessageA(list, LB_GETITEMRECT, 1, LPARAM(&entry));
        const auto at = [&entry](int dx, int dy) { return MAKELPARAM(entry.left + 4 + dx, entry.top + 2 + dy); };
        // A move within the drag distance is still a click: nothing is dragged.
        SetCursorPos(800, 555);
        // The press both selects the entry and marks where a drag would begin. The move by one
        // pixel stays within the distance that Windows counts as a click.
        SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at(0, 0));
        SendMessageA(list, WM_MOUSEMOVE, MK_LBUTTON, at(1, 0));
        pump();
        EXPECT_TRUE(drops.dropped.empty());
        EXPECT_EQ(rig.window().listIndex(), 1);
        // The right button drags nothing.
        SendMessageA(list, WM_MOUSEMOVE, MK_RBUTTON, at(40, 40));
        pump();
        EXPECT_TRUE(drops.dropped.empty());
        // Past it, the drag starts; the pointer rests over the target and the
        // button is up, so the drop comes there at once.
        SendMessageA(list, WM_MOUSEMOVE, MK_LBUTTON, at(30, 30));
        // The drag's own loop runs while the move is handled, and it looks at the real pointer and
        // the real button, not at the position in the message.
        pump();
        EXPECT_EQ(drops.dropped, std::vector<std::string>{picture});
        // Dragging out copies: the entry stays in the list and the order is unchanged.
        EXPECT_EQ(rig.items(), (std::vector<std::string>{"C:\\first.bmp", picture}));
        RevokeDragDrop(target);
        DestroyWindow(target);
    }
    OleUninitialize();
}

// One way to close the dialog. The function gets the dialog while it is open and must leave it
// closed; the reference is not valid afterwards.
struct DialogCloseCase {
    const char* name;
    std::function<void(AddDialog&)> close;
};

class AddDialogLeftOpen : public testing::TestWithParam<DialogCloseCase> {};

// Continue Run and Exit with the Add Files dialog open: the program stays for
// the dialog, and ends when it goes, however it goes.
TEST_P(AddDialogLeftOpen, TheProgramEndsWhenItClosesAfterTheWindow) {
    WindowRig rig;
    // Needed so that the window counts towards the program's life; `quits` is checked at two
    // points below.
    rig.start();
    rig.window().application().cmdAdd_Click();
    pump();
    AddDialog* add = AddDialog::current();
    ASSERT_NE(add, nullptr);
    const HWND dialog = add->window();
    const HWND main = rig.window().window();

    // Destroys the main window only. The open dialog keeps the program alive, hence no end is
    // counted yet.
    rig.window().application().ContinueExit_Click();
    pump();
    EXPECT_FALSE(IsWindow(main));
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_EQ(rig.quits, 0);

    GetParam().close(*add);
    pump();
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(AddDialog::current(), nullptr);
    // Exactly one end, counted when the last of the two windows goes.
    EXPECT_EQ(rig.quits, 1);
    // Picks have nowhere to go once the window is gone.
    EXPECT_TRUE(rig.items().empty());
    EXPECT_TRUE(rig.messages.shown.empty());
}

const TempFolder& picturesFolder() {
    // Static, because the case's function needs the folder again by reference after this call
    // returns. It is created on first use and deleted when the test program ends.
    static const TempFolder folder;
    folder.write("x.jpg", "not really");
    return folder;
}

INSTANTIATE_TEST_SUITE_P(
    Win32Window, AddDialogLeftOpen,
    testing::Values(DialogCloseCase{"Cancel",
                                    [](AddDialog& add) {
                                        SendMessageA(GetDlgItem(add.window(), addControlId("CancelButton")), BM_CLICK,
                                                     0, 0);
                                    }},
                    DialogCloseCase{"CloseBox", [](AddDialog& add) { SendMessageA(add.window(), WM_CLOSE, 0, 0); }},
                    DialogCloseCase{
                        "AddFilesWithAPick",
                        [](AddDialog& add) {
                            add.setDirPath(picturesFolder().path().string());
                            SendMessageA(GetDlgItem(add.window(), addControlId("File1")), LB_SETCURSEL, 0, 0);
                            add.cmdAddtoList_Click();
                            SendMessageA(GetDlgItem(add.window(), addControlId("OKButton")), BM_CLICK, 0, 0);
                        }}),
    [](const testing::TestParamInfo<DialogCloseCase>& info) { return std::string(info.param.name); });

// The opposite order to the cases above: closing the dialog while the window is still there must
// not end the program, and the window's going then does.
TEST(Win32Window, TheProgramEndsWithTheWindowWhenTheDialogWentFirst) {
    WindowRig rig;
    rig.start();
    rig.window().application().cmdAdd_Click();
    pump();
    ASSERT_NE(AddDialog::current(), nullptr);
    SendMessageA(GetDlgItem(AddDialog::current()->window(), addControlId("CancelButton")), BM_CLICK, 0, 0);
    pump();
    EXPECT_EQ(rig.quits, 0);
    rig.window().application().ContinueExit_Click();
    pump();
    EXPECT_EQ(rig.quits, 1);
}

// A collection of one picture, opened as Open Collection does: Run may start.
std::string openOnePicture(WindowRig& rig) {
    // The collection holds one quoted path ended by "\r\n". It is opened through the program and
    // not filled in by appendListItems, so the list comes from a file, as it does for a user. The
    // returned path is the picture's, not the collection's.
    std::string picture = rig.temp().write("a.bmp", "BM");
    const std::string collection = rig.temp().write("pics.zel", "\"" + picture + "\"\r\n");
    rig.window().application().openCollection(collection);
    pump();
    return picture;
}

// `before` brings the started program into a state, `after` checks what is left once the session
// has ended. By then the window is destroyed, so `after` may look only at files, at the dialog
// pointer and at the rig's own records.
struct SessionCase {
    const char* name;
    std::function<void(WindowRig&)> before;
    std::function<void(WindowRig&)> after;
};

class SessionEnd : public testing::TestWithParam<SessionCase> {};

// Windows asks, then tells, as a logout or a shutdown does: nothing is asked
// of the user, the window goes, the program ends.
TEST_P(SessionEnd, EndsTheProgramWithoutAQuestion) {
    WindowRig rig;
    rig.start();
    GetParam().before(rig);
    const HWND main = rig.window().window();
    // Messages that came up during the preparation are counted first, so that only new ones fail
    // the test.
    const std::size_t shownBefore = rig.messages.shown.size();

    // The answer must be yes without doing anything yet: another program can still refuse, so the
    // window has to be there afterwards.
    EXPECT_EQ(SendMessageA(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_TRUE(IsWindow(main));
    SendMessageA(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    // Gone by the time the message returns: Windows ends the process right after.
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(rig.messages.shown.size(), shownBefore);
    EXPECT_EQ(rig.tray.shown, false);
    pump();
    // Checked after the queue has been emptied, so that an end reported through a message, and
    // also a second one, would be counted.
    EXPECT_EQ(rig.quits, 1);
    GetParam().after(rig);
}

INSTANTIATE_TEST_SUITE_P(
    Win32Window, SessionEnd,
    testing::Values(SessionCase{"Idle", [](WindowRig&) {}, [](WindowRig&) {}},
                    SessionCase{"UnsavedEdits",
                                [](WindowRig& rig) {
                                    // A drop counts as an unsaved edit, which makes the close box
                                    // ask, as CloseBoxAsksAboutUnsavedEdits shows. At the end of a
                                    // session the same state must bring no question.
                                    SendMessageA(rig.control(controlId("lstFileList")), WM_DROPFILES,
                                                 WPARAM(makeDrop({"C:\\p\\a.jpg"})), 0);
                                    pump();
                                    ASSERT_EQ(rig.items(), std::vector<std::string>{"C:\\p\\a.jpg"});
                                },
                                [](WindowRig&) {}},
                    SessionCase{"AddFilesDialogOpen",
                                [](WindowRig& rig) {
                                    rig.window().application().cmdAdd_Click();
                                    pump();
                                    ASSERT_NE(AddDialog::current(), nullptr);
                                },
                                [](WindowRig&) { EXPECT_EQ(AddDialog::current(), nullptr); }},
                    SessionCase{"IconInTheTray",
                                [](WindowRig& rig) {
                                    ShowWindow(rig.window().window(), SW_HIDE);
                                    rig.tray.AddTrayIcon();
                                },
                                [](WindowRig&) {}},
                    // The window waits for the Run's end, and the store it wrote is whole.
                    SessionCase{"RunUnderWay",
                                [](WindowRig& rig) {
                                    openOnePicture(rig);
                                    rig.window().application().cmdRun1_Click();
                                    // Makes sure that the Run has not finished before the session
                                    // ends; otherwise the case would pass without testing the
                                    // wait.
                                    ASSERT_TRUE(rig.window().application().runBusy());
                                },
                                [](WindowRig& rig) {
                                    // The first stored entry, in the same form as in a collection:
                                    // the path in quotes and a line end. A store cut off in the
                                    // middle of writing would lack part of it.
                                    const fs::path entry = rig.temp().path() / "windows" / "Data" / "file0.dat";
                                    std::ifstream in(entry, std::ios::binary);
                                    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
                                    EXPECT_EQ(bytes, "\"" + pathText(rig.temp().path() / "a.bmp") + "\"\r\n");
                                }}),
    [](const testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

// A logout that another program cancelled: everything stays as it was.
TEST(Win32Window, ACancelledSessionEndLeavesTheWindow) {
    WindowRig rig;
    rig.start();
    const HWND main = rig.window().window();
    EXPECT_EQ(SendMessageA(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    // The FALSE says that the session goes on after all. A program that had started to leave on
    // the question alone would fail the two checks below.
    SendMessageA(main, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    pump();
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(rig.quits, 0);
}

// What the icon reports, the keys for its menu and the check. Each key is a message with its
// value: WM_CHAR for the underlined letter of an item, WM_KEYDOWN for arrows, Enter and Escape.
struct TrayMenuCase {
    const char* name;
    // What the icon told the window, and the keys then pressed in its menu.
    UINT mouse;
    std::vector<std::pair<UINT, WPARAM>> keys;
    std::function<void(WindowRig&)> expect;
};

class TrayMenu : public testing::TestWithParam<TrayMenuCase> {};

// The window hidden with its icon in the tray, as a start with the session
// leaves it; the icon's menu opens and an item is chosen with the keyboard.
TEST_P(TrayMenu, RunsTheChosenItem) {
    WindowRig rig(SW_HIDE);
    rig.start();
    rig.tray.AddTrayIcon();
    const HWND main = rig.window().window();
    // The icon's report is imitated: the value 1 is the icon's number, as in the record trayRecord
    // makes, and the mouse message travels in the last parameter.
    PostMessageA(main, kTrayMessage, 1, GetParam().mouse);
    // The keys are queued before anything is handled. The menu opened by the first message then
    // fetches them in its own loop; if they came after pump(), that loop would wait without end.
    for (const auto& [message, key] : GetParam().keys) PostMessageA(main, message, key, 0);
    pump();
    GetParam().expect(rig);
}

// The same text that F5 brings up without a rotation. It stands at namespace scope so that a
// lambda without captures can use it.
const std::string kRefusal =
    "Sorry, you cannot change the wallpaper unless the program is running! Press Run and Try again";

// Restoring shows the window and takes the icon away, while stopping leaves the window hidden and
// the icon in place. One Down from the freshly opened menu reaches its first item, Restore. In the
// left-click case no menu opens, so the letter goes to the hidden window and must do nothing.
INSTANTIATE_TEST_SUITE_P(Win32Window, TrayMenu,
                         testing::Values(TrayMenuCase{"Restore",
                                                      WM_RBUTTONUP,
                                                      {{WM_CHAR, 'r'}},
                                                      [](WindowRig& rig) {
                                                          EXPECT_TRUE(IsWindowVisible(rig.window().window()));
                                                          EXPECT_FALSE(rig.tray.shown);
                                                      }},
                                         TrayMenuCase{"RestoreByArrowAndEnter",
                                                      WM_CONTEXTMENU,
                                                      {{WM_KEYDOWN, VK_DOWN}, {WM_KEYDOWN, VK_RETURN}},
                                                      [](WindowRig& rig) {
                                                          EXPECT_TRUE(IsWindowVisible(rig.window().window()));
                                                          EXPECT_FALSE(rig.tray.shown);
                                                      }},
                                         TrayMenuCase{"StopCurrentCollection",
                                                      WM_RBUTTONUP,
                                                      {{WM_CHAR, 't'}},
                                                      [](WindowRig& rig) {
                                                          EXPECT_EQ(rig.window().status(), "Status: Program Disabled");
                                                          EXPECT_FALSE(IsWindowVisible(rig.window().window()));
                                                          EXPECT_TRUE(rig.tray.shown);
                                                      }},
                                         TrayMenuCase{"ForceWithoutARotation",
                                                      WM_RBUTTONUP,
                                                      {{WM_CHAR, 'f'}},
                                                      [](WindowRig& rig) {
                                                          EXPECT_EQ(rig.messages.texts(),
                                                                    std::vector<std::string>{kRefusal});
                                                      }},
                                         TrayMenuCase{"ContinueRunAndExit",
                                                      WM_RBUTTONUP,
                                                      {{WM_CHAR, 'x'}},
                                                      [](WindowRig& rig) {
                                                          EXPECT_FALSE(IsWindow(rig.window().window()));
                                                          EXPECT_FALSE(rig.tray.shown);
                                                          EXPECT_EQ(rig.quits, 1);
                                                      }},
                                         TrayMenuCase{"EscapeChoosesNothing",
                                                      WM_RBUTTONUP,
                                                      {{WM_KEYDOWN, VK_ESCAPE}},
                                                      [](WindowRig& rig) {
                                                          EXPECT_FALSE(IsWindowVisible(rig.window().window()));
                                                          EXPECT_TRUE(rig.tray.shown);
                                                          EXPECT_NE(rig.window().status(), "Status: Program Disabled");
                                                          EXPECT_TRUE(rig.messages.shown.empty());
                                                      }},
                                         // A left click alone opens nothing.
                                         TrayMenuCase{"LeftClickOpensNoMenu",
                                                      WM_LBUTTONUP,
                                                      {{WM_CHAR, 't'}},
                                                      [](WindowRig& rig) {
                                                          EXPECT_NE(rig.window().status(), "Status: Program Disabled");
                                                          EXPECT_TRUE(rig.tray.shown);
                                                      }}),
                         [](const testing::TestParamInfo<TrayMenuCase>& info) { return std::string(info.param.name); });

TEST(Win32Window, PostedTasksRunOnTheWindowThread) {
    // The other thread has finished before the first check, so the 0 proves that post() only
    // queues the task and does not run it on the caller's thread. The task runs in pump(), while
    // the variable it refers to still exists.
    WindowRig rig;
    std::atomic<DWORD> ranOn{0};
    std::thread other([&] { rig.window().post([&] { ranOn = GetCurrentThreadId(); }); });
    other.join();
    EXPECT_EQ(ranOn.load(), 0u);
    pump();
    EXPECT_EQ(ranOn.load(), GetCurrentThreadId());
}

TEST(Win32Tray, RecordCarriesTheTipPaddedWithBlanks) {
    // The handle is just a number to be carried in the record; no window is needed, as nothing is
    // sent to the notification area.
    const NOTIFYICONDATAA data = trayRecord(reinterpret_cast<HWND>(0x1234), nullptr);
    EXPECT_EQ(data.uID, 1u);
    EXPECT_EQ(data.uFlags, 7u);
    EXPECT_EQ(data.uCallbackMessage, kTrayMessage);
    const std::string tip(data.szTip, 64);
    // The tip's 25 characters, a NUL and 38 blanks fill the 64 bytes compared. The length is given
    // when reading, since a plain conversion would stop at the NUL and miss the padding.
    EXPECT_EQ(tip, std::string("Zelto - Wallpaper Changer") + '\0' + std::string(38, ' '));
}

TEST(Win32FileDialog, FilterNamesTheCollectionPatternThenEveryFile) {
    // The pattern is inserted into the description: "(.zel)" becomes "(*.zel)". The expected text
    // has four parts, each closed by a NUL: 19 + 6 + 16 + 4 = 45 bytes.
    const FileDialogOptions options{"Save Collection To...", "zel", "Zelto File (.zel)"};
    const std::string expected("Zelto File (*.zel)\0*.zel\0All Files (*.*)\0*.*\0", 45);
    const std::string filter = dialogFilter(options);
    EXPECT_EQ(filter, expected);
    // The list's second NUL is the string's own terminator.
    EXPECT_EQ(filter.c_str()[filter.size()], '\0');
}

// A folder with the two texts made from it: the chain of folders leading down to it, root first,
// and the entry for a file picked there.
struct PathCase {
    const char* name;
    std::string folder;
    std::vector<std::string> chain;
    std::string entry;  // ">>>" on "a.jpg" in the folder
};

class FolderPaths : public testing::TestWithParam<PathCase> {};

// A root keeps its closing backslash and the others have none, so the entry gets exactly one
// between folder and file: "C:\" gives "C:\a.jpg". For a network path, server and share together
// are the root, as the server alone is no folder that could be opened.
TEST_P(FolderPaths, ChainAndEntry) {
    EXPECT_EQ(folderChain(GetParam().folder), GetParam().chain);
    EXPECT_EQ(addListEntry(GetParam().folder, "a.jpg"), GetParam().entry);
}

INSTANTIATE_TEST_SUITE_P(
    AddDialog, FolderPaths,
    testing::Values(
        PathCase{"DriveRoot", "C:\\", {"C:\\"}, "C:\\a.jpg"},
        PathCase{"Nested", "C:\\pics\\2027", {"C:\\", "C:\\pics", "C:\\pics\\2027"}, "C:\\pics\\2027\\a.jpg"},
        PathCase{"Share", "\\\\srv\\share\\x", {"\\\\srv\\share\\", "\\\\srv\\share\\x"}, "\\\\srv\\share\\x\\a.jpg"}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelto::win32
