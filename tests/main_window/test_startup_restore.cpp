// The start-up restore: a store prepared on disk, the real main window
// loaded, and what the user then sees: list, selection, path box, status
// line, tray icon and the wallpaper applied.
#include <QLabel>
#include <QTest>

#include "main_window/test_startup_store.h"
#include "support/windowharness.h"

using namespace zelto;
using namespace zelto::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kRunning = "Status: Running displayed collection";
constexpr const char* kNotRunning = "Status: Not Running'";
constexpr const char* kChecking = "Status: Checking...";

// Loads the window as the program does, and lets the deferred wallpaper through.
MainWindow& load(WindowHarness& h) {
    MainWindow& w = h.open();
    w.Form_Load();
    QCoreApplication::processEvents();
    return w;
}

std::vector<std::string> reversed(std::vector<std::string> v) {
    std::reverse(v.begin(), v.end());
    return v;
}

}  // namespace

class StartupRestoreTest : public QObject {
    Q_OBJECT

private slots:
    void restore_data();
    void restore();
    void secondStartShowsTheSame();
};

void StartupRestoreTest::restore_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("position");
    // What is wrong with the store before the start.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("listRestored");
    QTest::addColumn<int>("selected");  // list position, -1: none
    QTest::addColumn<bool>("pathShown");
    QTest::addColumn<bool>("icon");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("applied");  // stored entry set as wallpaper, -1: none

    // Stored entries a, b, c come back as c, b, a; the current entry is stored entry P - 1.
    QTest::newRow("abc, P=2: b") << 3 << 2 << "" << true << 1 << true << true << kRunning << 1;
    QTest::newRow("abc, P=3: c") << 3 << 3 << "" << true << 0 << true << true << kRunning << 2;
    QTest::newRow("abc, P=1: a") << 3 << 1 << "" << true << 2 << true << true << kRunning << 0;
    QTest::newRow("abc, P=0: no change yet") << 3 << 0 << "" << true << -1 << true << true << kRunning << -1;
    QTest::newRow("abc, P>C") << 3 << 4 << "" << true << -1 << true << true << kRunning << -1;
    QTest::newRow("abc, P<0") << 3 << -1 << "" << true << -1 << true << true << kRunning << -1;
    QTest::newRow("count 0") << 0 << 0 << "" << true << -1 << true << true << kRunning << -1;
    QTest::newRow("255 entries") << 255 << 100 << "" << true << 155 << true << true << kRunning << 99;
    QTest::newRow("300 entries, last") << 300 << 300 << "" << true << 0 << true << true << kRunning << 299;
    QTest::newRow("collection file deleted") << 3 << 2 << "no .zel" << true << 1 << true << true << kRunning << 1;

    QTest::newRow("not running") << 3 << 2 << "not running" << false << -1 << false << false << kNotRunning << -1;
    QTest::newRow("not running, no DataFolder")
        << 3 << 2 << "not running, no DataFolder" << false << -1 << false << false << kNotRunning << -1;

    // A broken store ends quietly with nothing restored.
    QTest::newRow("no DataFolder") << 3 << 2 << "no DataFolder" << false << -1 << false << false << kChecking << -1;
    QTest::newRow("no totalfiles.dat") << 3 << 2 << "rm totalfiles.dat" << false << -1 << false << false << kChecking
                                       << -1;
    QTest::newRow("empty filenumber.dat")
        << 3 << 2 << "empty filenumber.dat" << false << -1 << false << false << kChecking << -1;
    QTest::newRow("an entry file missing") << 3 << 2 << "rm file1.dat" << false << -1 << false << false << kChecking
                                           << -1;
    QTest::newRow("no collection.dat") << 3 << 2 << "rm collection.dat" << false << -1 << false << false << kChecking
                                       << -1;
    QTest::newRow("negative count") << 3 << 2 << "count -3" << false << -1 << false << false << kChecking << -1;
}

void StartupRestoreTest::restore() {
    QFETCH(int, count);
    QFETCH(int, position);
    QFETCH(QString, damage);
    QFETCH(bool, listRestored);
    QFETCH(int, selected);
    QFETCH(bool, pathShown);
    QFETCH(bool, icon);
    QFETCH(QString, status);
    QFETCH(int, applied);

    WindowHarness h;
    const std::vector<std::string> pictures = makePictures(h.home, count);
    const std::string zel = (h.home.path() / "holiday.zel").string();
    writeStore(h.home, {pictures, position, zel});

    const fs::path data = h.home.dataFolder();
    if (damage.startsWith("not running")) writeBytes(h.home.settingsFolder() / "running", std::string("no\0", 3));
    if (damage.endsWith("no DataFolder")) fs::remove_all(data);
    if (damage == "no .zel") fs::remove(zel);
    if (damage.startsWith("rm ")) fs::remove(data / damage.mid(3).toStdString());
    if (damage == "empty filenumber.dat") writeBytes(data / "filenumber.dat", "");
    if (damage == "count -3") writeBytes(data / "totalfiles.dat", intRecord(-3));

    MainWindow& w = load(h);

    QCOMPARE(h.list(), listRestored ? reversed(pictures) : std::vector<std::string>{});
    QCOMPARE(w.listIndex(), selected);
    QCOMPARE(w.collectionText(), pathShown ? zel : std::string());
    QCOMPARE(h.tray.shown, icon);
    QCOMPARE(QString::fromStdString(w.status()), status);
    QCOMPARE(h.wallpaper.applied,
             applied < 0 ? std::vector<std::string>{} : std::vector<std::string>{pictures[std::size_t(applied)]});
    // The selected entry's preview is up, and the start said nothing.
    QCOMPARE(!w.thumbnail()->pixmap().isNull(), selected >= 0);
    QCOMPARE(h.texts(), std::vector<std::string>{});
    // A start only reads: the DataFolder is never created.
    if (damage.endsWith("no DataFolder")) QVERIFY(!fs::exists(data));
    QCOMPARE(w.form().RotateInterval, std::string(damage.startsWith("not running") ? "" : "d"));
}

// Start, leave with the rotation on, start again: the same list, selection,
// path and wallpaper, and the store untouched.
void StartupRestoreTest::secondStartShowsTheSame() {
    WindowHarness h;
    const std::vector<std::string> pictures = makePictures(h.home, 5);
    const std::string zel = (h.home.path() / "five.zel").string();
    writeStore(h.home, {pictures, 4, zel});
    auto snapshot = [&] {
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(h.home.dataFolder())) files.push_back(readBytes(e.path()));
        files.push_back(readBytes(h.home.settingsFolder() / "running"));
        std::sort(files.begin(), files.end());
        return files;
    };
    const std::vector<std::string> before = snapshot();

    MainWindow& first = load(h);
    const std::vector<std::string> firstList = h.list();
    const int firstIndex = first.listIndex();
    first.ContinueExit_Click();
    h.window.reset();

    MainWindow& second = load(h);
    QCOMPARE(h.list(), firstList);
    QCOMPARE(second.listIndex(), firstIndex);
    QCOMPARE(second.listItem(second.listIndex()), pictures[3]);
    QCOMPARE(second.collectionText(), zel);
    QCOMPARE(h.wallpaper.applied, (std::vector<std::string>{pictures[3], pictures[3]}));
    QCOMPARE(snapshot(), before);
}

QTEST_MAIN(StartupRestoreTest)
#include "test_startup_restore.moc"
