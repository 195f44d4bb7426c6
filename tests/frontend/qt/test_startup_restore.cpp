// The start-up restore in the real window: a store prepared on disk, the
// window loaded, and what its own widgets then show: the restored entries in
// the list, the current one selected and its picture in the preview. (What
// the load step restores is tested on the core, tests/core/app/test_startup.cpp.)
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include "support/startupstore.h"
#include "support/windowharness.h"

using namespace zelto;
using namespace zelto::test;

class StartupRestoreTest : public QObject {
    Q_OBJECT

private slots:
    void listAndPreview_data();
    void listAndPreview();
};

void StartupRestoreTest::listAndPreview_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("selected");  // list row, -1: none
    QTest::addColumn<int>("shown");     // stored picture in the preview, -1: none

    // Stored entries a, b, c show as c, b, a; the current entry is stored entry P - 1.
    QTest::newRow("P=2: b") << 2 << 1 << 1;
    QTest::newRow("P=3: c") << 3 << 0 << 2;
    QTest::newRow("P=0: none") << 0 << -1 << -1;
}

void StartupRestoreTest::listAndPreview() {
    QFETCH(int, position);
    QFETCH(int, selected);
    QFETCH(int, shown);

    WindowHarness h;
    const std::vector<std::string> pictures = makePictures(h.home, 3);
    writeStore(h.home, {pictures, position, (h.home.path() / "holiday.zel").string()});
    MainWindow& w = h.start();
    QCoreApplication::processEvents();

    auto* list = w.findChild<QListWidget*>(QStringLiteral("lstFileList"));
    QVERIFY(list);
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    QStringList expected;
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) expected << QString::fromStdString(*it);
    QCOMPARE(rows, expected);
    // What the program reads as the list's index: the shown window's list may
    // hold a current row without a selection once it has the focus.
    QCOMPARE(w.listIndex(), selected);
    QCOMPARE(list->selectedItems().size(), selected < 0 ? 0 : 1);
    if (selected >= 0) QCOMPARE(list->selectedItems().at(0), list->item(selected));

    auto* thumbnail = w.findChild<QLabel*>(QStringLiteral("thumbnail"));
    QVERIFY(thumbnail);
    const QImage preview = thumbnail->pixmap().toImage();
    QCOMPARE(preview.isNull(), shown < 0);
    if (shown >= 0) QCOMPARE(preview.pixelColor(preview.rect().center()).rgb(), pictureColor(shown).rgb());
    QCOMPARE(h.texts(), std::vector<std::string>{});
}

QTEST_MAIN(StartupRestoreTest)
#include "test_startup_restore.moc"
