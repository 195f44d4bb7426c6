#include <QApplication>
#include <QIcon>
#include <QPointer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "main_window/mainwindow.h"
#include "platform/desktop/detector.h"
#include "platform/posix/environment.h"
#include "platform/posix/filesettingsstore.h"
#include "platform/posix/flockstorelock.h"
#include "platform/qt/qtdateservice.h"
#include "platform/qt/qtfiledialog.h"
#include "platform/qt/qtmessagebox.h"
#include "platform/qt/qttray.h"
#include "state/atomicfile.h"

int main(int argc, char* argv[]) {
#ifdef __GLIBC__
    // Picture buffers (a decoded wallpaper, a preview) are large and short-lived:
    // with a fixed threshold they go back to the system when freed, instead of
    // staying in the heap of a program that sits in the tray for days.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    // A write over the file-size limit then fails with EFBIG and is reported,
    // instead of the signal ending the program with a half-written file.
    zelto::ignoreFileSizeSignal();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelto"));
    QApplication::setDesktopFileName(QStringLiteral("zelto"));
    // The smiley at both sizes, so the tray and the task bar need not scale it.
    QIcon icon;
    icon.addFile(QStringLiteral(":/assets/zelto-16.png"));
    icon.addFile(QStringLiteral(":/assets/zelto-32.png"));
    QApplication::setWindowIcon(icon);

    // The environment is read here once; everything below is handed what it needs.
    const zelto::Environment env = zelto::currentEnvironment();
    const zelto::XdgFolders folders(env);

    zelto::QtMessageBox messages;
    zelto::QtFileDialog dialog;
    zelto::QtDateService dates;
    zelto::FileSettingsStore settings(folders.settingsKeyFolder());
    const zelto::FixedSystemFolder system(folders.systemFolder());
    const std::unique_ptr<zelto::WallpaperSetter> wallpaper = zelto::makeWallpaperSetter(env);
    zelto::QtTray tray(icon);
    zelto::FlockStoreLock storeLock;

    const QPointer<zelto::MainWindow> window =
        new zelto::MainWindow(zelto::Ports{messages, dialog, dates, settings, system, *wallpaper, tray, storeLock});
    // Closing unloads the window; an open Add Files dialog keeps the program
    // alive until it is closed as well.
    window->setAttribute(Qt::WA_DeleteOnClose);
    messages.setParent(window);
    dialog.setParent(window);
    QObject::connect(&tray, &zelto::QtTray::doubleClicked, window,
                     [&window] { window->application().TrayMouseHandler(); });

    window->Form_Load();
    window->show();
    const int status = QApplication::exec();
    // The window goes before the services it holds references to.
    delete window.data();
    return status;
}
