/*
 * Joins the Qt window to the collection, rotation and start-up logic, which it owns as plain
 * members. User actions enter through the slots, and the logic reads and changes the list, status
 * and timer through the MainView overrides. Those overrides work on child widgets whose pointers
 * start null, so the controls must be built before the logic touches the view.
 */
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "collections/adddialog.h"
#include "collections/collectioncommands.h"
#include "collections/listediting.h"
#include "ports/mainview.h"
#include "app/startup.h"
#include "ports/dateservice.h"
#include "ports/filedialog.h"
#include "ports/messagebox.h"
#include "ports/settingsstore.h"
#include "ports/systemfolder.h"
#include "ports/tray.h"
#include "ports/wallpapersetter.h"
#include "rotation/rotation.h"
#include "rotation/wallpaperapplier.h"
#include "state/recordfile.h"
#include "state/settingskey.h"
#include "state/workingstore.h"

namespace zelto {

class FileListWidget;

// The platform services the window works with, picked once by main().
struct Services {
    // References only: a copy of this struct shares the same objects, which must outlive the
    // window.
    MessageBox& messages;
    FileDialog& dialog;
    const DateService& dates;
    SettingsStore& settings;
    const SystemFolder& system;
    WallpaperSetter& wallpaper;
    Tray& tray;
};

// Form1: the main window. Handlers carry the names of the commands they run;
// the logic behind them sees the window through MainView.
class MainWindow : public QMainWindow, public MainView {
    Q_OBJECT
public:
    explicit MainWindow(Services services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The load step; runs once before the window is first shown.
    void Form_Load();

    // MainView
    [[nodiscard]] int listCount() const override;
    // An index with no row gives an empty string.
    [[nodiscard]] std::string listItem(int index) const override;
    // Appends at the end: with 3 rows present, two new items become rows 3 and 4.
    void appendListItems(const std::vector<std::string>& items) override;
    void removeListItem(int index) override;
    void clearList() override;
    // Gives -1 unless the current row is also selected, since a row can stay current without being
    // selected.
    [[nodiscard]] int listIndex() const override;
    // A negative index clears the current row.
    void selectListItem(int index) override;
    [[nodiscard]] std::string collectionText() const override;
    void setCollectionText(const std::string& text) override;
    [[nodiscard]] std::string status() const override;
    void setStatus(const std::string& text) override;
    [[nodiscard]] bool timerEnabled() const override;
    // Enabling a timer that already runs leaves its current interval undisturbed.
    void setTimerEnabled(bool enabled) override;

    [[nodiscard]] FormState& form() { return form_; }
    [[nodiscard]] FileListWidget* fileList() const { return lstFileList_; }
    [[nodiscard]] QLabel* thumbnail() const { return thumbnail_; }
    [[nodiscard]] AddDialog* addDialog() const { return add_; }
    [[nodiscard]] QTimer* timer() { return &Timer1_; }
    [[nodiscard]] Rotation& rotation() { return rotation_; }

public slots:
    void cmdClear_Click();
    void cmdOpenCollection1_Click();
    void cmdSaveChanges_Click();
    void cmdSaveCollection1_Click();
    void cmdMinimize_Click();
    void cmdStopExit_Click();
    void ContinueExit_Click();
    void cmdAddFile_Click();
    void cmdRemoveFile_Click();
    void cmdRun1_Click();
    void cmdStop1_Click();
    void cmdForce1_Click();
    void cmdAdd_Click();
    void Command3_Click();
    void lstFileList_Click();
    void Timer1_Timer();
    void TrayMouseHandler();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Watches the central widget's paint and queues the pending work, so it runs after the paint
    // instead of delaying it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void applyPendingWallpaper();
    void buildMenus();

    // Members are built in this order and destroyed in reverse, so one that keeps a reference to
    // another belongs below it.
    Services services_;
    FormState form_;
    RecordFiles files_;
    SettingsKey key_;
    WorkingStateStore store_;
    WallpaperApplier applier_;
    CollectionCommands collections_;
    ListEditing editing_;
    Rotation rotation_;
    Startup startup_;

    FileListWidget* lstFileList_ = nullptr;
    QLineEdit* tCollection_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* thumbnail_ = nullptr;
    QPushButton* cmdAdd_ = nullptr;
    QPushButton* Command3_ = nullptr;
    QTimer Timer1_;
    // Turns null when the dialog deletes itself on closing, so the next request builds a new one.
    QPointer<AddDialog> add_;
    std::string pendingWallpaper_;  // picked by the load step, applied once the window is drawn
};

}  // namespace zelto
