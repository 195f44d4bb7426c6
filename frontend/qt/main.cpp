#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/commandline.h"
#include "app/programlife.h"
#include "app/shellcommand.h"
#include "frontend/qt/mainwindow.h"
#include "frontend/qt/qtfiledialog.h"
#include "frontend/qt/qtmessagebox.h"
#include "frontend/qt/qttray.h"
#include "platform/desktop/detector.h"
#include "platform/desktop/displays.h"
#include "platform/desktop/staging.h"
#include "platform/posix/environment.h"
#include "platform/posix/filesettingsstore.h"
#include "platform/posix/flockstorelock.h"
#include "platform/posix/xdgautostart.h"
#include "platform/qt/pngicon.h"
#include "platform/qt/qtdateservice.h"
#include "platform/qt/singleinstance.h"
#include "state/atomicfile.h"

namespace {

// Qt ends the program when the display it picks does not answer: it is told
// to start with the one that does.
void choosePlatform(const zelto::Environment& env, const zelto::Displays& displays) {
    if (const std::string platform = zelto::platformFor(env, displays); !platform.empty())
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platform));
}

// The system services of this user's session, built once for the window and
// for a shell command alike; after the Qt application, whose path they use.
struct SessionServices {
    SessionServices(const zelto::Environment& env, const zelto::XdgFolders& folders)
        : settings(folders.settingsKeyFolder()), system(folders.systemFolder()),
          wallpaper(zelto::makeWallpaperSetter(env, QCoreApplication::applicationFilePath())),
          autostart(folders.configHome / "autostart" / "zelto.desktop",
                    QCoreApplication::applicationFilePath().toStdString()) {}

    zelto::QtDateService dates;
    zelto::FileSettingsStore settings;
    const zelto::FixedSystemFolder system;
    const std::unique_ptr<zelto::WallpaperSetter> wallpaper;
    zelto::FlockStoreLock storeLock;
    zelto::XdgAutostart autostart;
};

// --next, --stop and --current: through the running program, or on the store
// and the settings when none runs.
int runShellCommand(int& argc, char* argv[], zelto::ShellCommand command) {
    const zelto::Environment env = zelto::currentEnvironment();
    const zelto::XdgFolders folders(env);
    zelto::CommandAnswer answer;
    if (const std::optional<std::string> reply =
            zelto::SingleInstance::ask(zelto::SingleInstance::socketFor(env, folders), zelto::commandName(command))) {
        // An empty reply: the asking has said why on standard error already.
        answer = zelto::decodeAnswer(*reply).value_or(zelto::CommandAnswer{
            1, {}, reply->empty() ? std::string() : "zelto: the running program's answer cannot be read\n"});
    } else {
        // Only a wallpaper needs the display (the screen's size); the rest works
        // without one, and so does a change when the display does not answer.
        const zelto::Displays displays = command == zelto::ShellCommand::Next ? zelto::reachableDisplays(env)
                                                                              : zelto::Displays{};
        choosePlatform(env, displays);
        const std::unique_ptr<QCoreApplication> app = displays.any() ? std::make_unique<QGuiApplication>(argc, argv)
                                                                     : std::make_unique<QCoreApplication>(argc, argv);
        SessionServices services(env, folders);
        answer = zelto::runWithoutWindow(command, {services.dates, services.settings, services.system,
                                                   *services.wallpaper, services.storeLock, services.autostart});
    }
    std::cout << answer.out << std::flush;
    std::cerr << answer.err << std::flush;
    return answer.status;
}

}  // namespace

int main(int argc, char* argv[]) {
#ifdef __GLIBC__
    // Picture buffers (a decoded wallpaper, a preview) are large and short-lived:
    // with a fixed threshold they go back to the system when freed, instead of
    // staying in the heap of a program that sits in the tray for days.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);  // NOLINT(concurrency-mt-unsafe): no other thread yet
#endif
    // The child that lays out a page (see renderPage): nothing else of the program.
    if (argc > 1 && std::string_view(argv[1]) == zelto::kRenderPageOption) return zelto::renderPageChild(argc, argv);
    // A write over the file-size limit then fails with EFBIG and is reported,
    // instead of the signal ending the program with a half-written file.
    zelto::ignoreFileSizeSignal();
    // Before any window: --help and a wrong option need no display.
    std::error_code noFolder;  // a working folder that is gone only fails a relative file name
    const zelto::CommandLine line = zelto::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc),
                                                            std::filesystem::current_path(noFolder).string(), std::cout,
                                                            std::cerr);
    if (line.exitStatus) return *line.exitStatus;
    if (line.options.command != zelto::ShellCommand::None) return runShellCommand(argc, argv, line.options.command);
    // The environment is read here once; everything below is handed what it needs.
    const zelto::Environment env = zelto::currentEnvironment();
    const zelto::Displays displays = zelto::reachableDisplays(env);
    if (!displays.any() && zelto::environmentValue(env, "QT_QPA_PLATFORM").empty()) {
        std::cerr << "zelto: the window needs a display, and none answers (DISPLAY='"
                  << zelto::environmentValue(env, "DISPLAY") << "', WAYLAND_DISPLAY='"
                  << zelto::environmentValue(env, "WAYLAND_DISPLAY")
                  << "'); --next, --stop and --current work without one\n";
        return 1;
    }
    choosePlatform(env, displays);
    QApplication app(argc, argv);
    QApplication::setStyle(new zelto::PngIconStyle);  // the application owns it
    QApplication::setApplicationName(QStringLiteral("Zelto"));
    QApplication::setDesktopFileName(QStringLiteral("zelto"));
    // The smiley at both sizes, so the tray and the task bar need not scale it.
    const QIcon icon =
        zelto::pngIcon({QStringLiteral(":/assets/zelto-16.png"), QStringLiteral(":/assets/zelto-32.png")});
    QApplication::setWindowIcon(icon);

    const zelto::XdgFolders folders(env);
    zelto::SingleInstance instance(zelto::SingleInstance::socketFor(env, folders));
    // The program ends once its last window has closed: the main window, or
    // an Add Files dialog that outlives it.
    QApplication::setQuitOnLastWindowClosed(false);
    zelto::ProgramLife life(instance, [] { QCoreApplication::quit(); });
    if (const std::optional<int> ended = life.handOver(line.options.file)) return *ended;

    zelto::QtMessageBox messages;
    zelto::QtFileDialog dialog;
    SessionServices services(env, folders);
    // Outlives the tray, which shows it without owning it.
    QMenu trayMenu;
    zelto::QtTray tray(icon);

    const QPointer<zelto::MainWindow> window =
        new zelto::MainWindow(zelto::Ports{messages, dialog, services.dates, services.settings, services.system,
                                           *services.wallpaper, tray, services.storeLock, services.autostart});
    // Closing unloads the window; an open Add Files dialog keeps the program
    // alive until it is closed as well.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setLife(&life);
    messages.setParent(window);
    dialog.setParent(window);
    QObject::connect(&tray, &zelto::QtTray::doubleClicked, window,
                     [&window] { window->application().TrayMouseHandler(); });
    window->fillTrayMenu(&trayMenu);
    tray.setContextMenu(&trayMenu);
    // sway and the compositors reached through swaybg keep no minimised windows.
    if (const zelto::Desktop desktop = zelto::detectDesktop(env);
        desktop == zelto::Desktop::Sway || desktop == zelto::Desktop::LayerShell)
        window->setMinimizeToTray(&tray);
    window->setPageRenderer(
        [folder = QString::fromStdString((folders.cacheFolder() / "preview").string()),
         program = QCoreApplication::applicationFilePath()](const QString& page, QSize screen, QSize box) {
            return zelto::renderPagePicture(folder, page, screen, box, program);
        });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window, [&window] { window->sessionEnding(); });
    QObject::connect(window, &QObject::destroyed, &instance, [&life] { life.mainWindowUnloaded(); });

    window->start(line.options, QSystemTrayIcon::isSystemTrayAvailable());
    const int status = QApplication::exec();
    // The window goes before the services it holds references to.
    delete window.data();
    return status;
}
