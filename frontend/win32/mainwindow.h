#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/application.h"
#include "app/programlife.h"
#include "app/windowlayout.h"
#include "frontend/win32/picture.h"
#include "frontend/win32/winapi.h"

#include <shellapi.h>

namespace zelto::win32 {

class AddDialog;

// Controls that are windows take ids from here, in the order of the window's
// description; none is IDOK or IDCANCEL.
inline constexpr int kFirstControlId = 201;
// The id of the control named `name` (0 for none).
[[nodiscard]] int controlId(std::string_view name);

// Form1 as a native window: it builds its controls, shows what the program
// tells it through MainView, and passes each event on to the Application.
class MainWindow : public MainView {
public:
    // `life` is told when the window and its Add Files dialogs come and go.
    MainWindow(HINSTANCE instance, Ports ports, ProgramLife& life);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Creates the window, hidden, with its controls, menus and running timer.
    [[nodiscard]] bool create();
    [[nodiscard]] HWND window() const { return window_; }
    // Starts the window through its life, as the program does: the load step
    // and the file given, then its first show: the window as `show` asks
    // (the shortcut's Run setting), the task bar, or the tray's icon alone.
    void start(const StartOptions& options, int show);
    [[nodiscard]] Application& application() { return app_; }
    // Called when the shell starts again and the tray icon must be put back.
    void onShellRestart(std::function<void()> handler) { shellRestart_ = std::move(handler); }

    // Accelerators and the keys a dialog would handle (Tab, Enter, Escape),
    // for this window and an open Add Files dialog; true when the message was taken.
    bool preTranslate(MSG& msg);

    // MainView
    [[nodiscard]] int listCount() const override;
    [[nodiscard]] std::string listItem(int index) const override;
    void appendListItems(const std::vector<std::string>& items) override;
    void removeListItem(int index) override;
    void clearList() override;
    [[nodiscard]] int listIndex() const override;
    void selectListItem(int index) override;
    [[nodiscard]] std::string collectionText() const override;
    void setCollectionText(const std::string& text) override;
    [[nodiscard]] std::string status() const override;
    void setStatus(const std::string& text) override;
    [[nodiscard]] bool timerEnabled() const override;
    void setTimerEnabled(bool enabled) override;
    [[nodiscard]] WindowState windowState() const override;
    void minimizeWindow() override;
    void restoreWindow() override;
    void unloadWindow() override;
    Result showPreview(const std::string& path) override;
    void showAddDialog() override;
    // Runs `task` on the window's thread soon; safe from any thread.
    void post(std::function<void()> task) override;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK menuFilter(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK listProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void buildControls();
    void buildMenus();
    // Places the controls and makes the fonts for the window's current DPI.
    void layout();
    // Decodes the background picture at the window's current DPI.
    void loadBackground();
    void paint();
    void command(int id, int code);
    void filesDropped(HDROP drop);
    // The left button alone moved past the drag distance from where it was
    // pressed: the selected entry is dragged out. True when the move was the list's.
    bool lstFileList_MouseMove(WPARAM keys, POINT at);
    void runPosted();
    // The window goes: tasks posted from now on, and those still waiting, are dropped.
    void stopPosting();
    void updateListExtent(const std::vector<std::string>& added);
    // A shortcut key pressed while the menu bar is open: the menu closes and
    // the command runs. True when the key was one.
    bool menuShortcut(const MSG& msg);
    void endMenuFilter();
    // The notification-area icon's context menu, at the pointer; the item chosen runs.
    void trayMenu();
    // The session ends: the window goes without a question, after a Run under way.
    void sessionEnding();
    // Tells Windows why the session's end waits while a Run writes, and no longer once it has ended.
    void followRun();
    // Hands an open Add Files dialog over to the program's life alone.
    void detachAddDialog();
    [[nodiscard]] RECT thumbnailInside() const;

    HINSTANCE instance_;
    ProgramLife& life_;
    Tray& tray_;  // the icon a start with the session shows alone
    MessageBox& messages_;
    // What post() hands to the window's thread, and where it posts; before
    // app_, whose workers may post until app_ has been destroyed.
    std::mutex tasksMutex_;
    std::deque<std::function<void()>> tasks_;
    HWND postTo_ = nullptr;
    Application app_;
    HWND window_ = nullptr;
    HWND lstFileList_ = nullptr;
    HWND tCollection_ = nullptr;
    // The controls that are windows, as the description gives them.
    std::vector<std::pair<const layout::Control*, HWND>> controls_;
    std::vector<HWND> buttons_;
    HWND focus_ = nullptr;
    WNDPROC listDefault_ = nullptr;
    // Where the left button went down on the list, while it is held.
    std::optional<POINT> pressedAt_;
    // The entry being dragged out, until the drag's own drop has come back.
    std::string draggedOut_;
    HACCEL accelerators_ = nullptr;
    std::vector<ACCEL> shortcuts_;
    UINT dpi_ = 96;
    UINT taskbarCreated_ = 0;
    bool blockingShutdown_ = false;

    // One font for each face the window uses, made for the current DPI.
    std::vector<std::pair<layout::Face, HFONT>> fonts_;
    [[nodiscard]] HFONT fontFor(const layout::Face& face);
    void freeFonts();

    // The entries as the program gave them, kept beside the list box's own copy
    // so that a long list is read back without a message per entry.
    std::vector<std::string> items_;
    LONG listExtent_ = 0;
    std::string status_ = "Status: Checking...";
    bool timerEnabled_ = false;
    Picture background_;
    Picture preview_;
    AddDialog* add_ = nullptr;
    std::function<void()> shellRestart_;
};

}  // namespace zelto::win32
