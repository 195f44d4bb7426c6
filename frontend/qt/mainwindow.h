#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <functional>

#include "app/application.h"
#include "app/programlife.h"
#include "ports/expected.h"

class QLabel;
class QMenu;
class QLineEdit;
class QPushButton;

namespace zelto {

class AddDialog;
class FileListWidget;

// Form1: the main window. It builds its controls, shows what the program
// tells it through MainView, and passes each event on to the Application.
class MainWindow : public QMainWindow, public MainView {
    Q_OBJECT
public:
    explicit MainWindow(Ports ports, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The program's life, told of each Add Files dialog that opens and closes.
    void setLife(ProgramLife* life) { life_ = life; }
    // Starts the window through its life (setLife), as the program does: the
    // load step and the file given, then its first show: the window, the
    // task bar, or the tray's icon alone.
    void start(const StartOptions& options, bool trayAvailable);
    // The notification-area icon's right-click menu: the window back, and its
    // own commands with their own texts. The items act while the window lives.
    void fillTrayMenu(QMenu* menu);
    // Lays a page out as the wallpaper route does, at the screen's size, and
    // scales it to the box; called off the window's thread. Without one, a
    // page's preview fails as any unreadable picture does.
    using PageRenderer = std::function<Expected<QImage, QString>(const QString& page, QSize screen, QSize box)>;
    void setPageRenderer(PageRenderer renderer) { pageRenderer_ = std::move(renderer); }
    // Where the desktop keeps no minimised windows (sway and its kin), Minimize
    // and Run hides the window to the notification area, when there is one.
    void setMinimizeToTray(Tray* tray) { minimizeToTray_ = tray; }
    // The session manager asks for the data to be kept: the session is ending,
    // and a close from now on is the session's, which asks nothing.
    void sessionEnding();
    // The program behind the window, for events that reach it from outside
    // the window (the tray icon, the command line).
    [[nodiscard]] Application& application() { return app_; }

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
    void post(std::function<void()> task) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    // The page's preview, laid out off the window's thread; the newest asked wins.
    void showPage(const QString& page);

    Tray& tray_;  // the icon a start with the session shows alone
    Application app_;
    FileListWidget* lstFileList_ = nullptr;
    QLineEdit* tCollection_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* thumbnail_ = nullptr;
    QTimer* Timer1_ = nullptr;
    QPointer<AddDialog> add_;
    ProgramLife* life_ = nullptr;
    // The bytes of the path box's text as the program set it, and the text shown for them.
    std::string rawCollection_;
    QString shownCollection_;
    bool sessionEnding_ = false;
    PageRenderer pageRenderer_;
    Tray* minimizeToTray_ = nullptr;
    int previewGeneration_ = 0;
};

}  // namespace zelto
