// The main window as a user meets it: its layout, keys and menus, and the
// list keeping the bytes of a collection file. (The collection commands
// themselves are tested on the core, tests/core/app/test_collections.cpp.)
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/windowlayout.h"
#include "platform/desktop/staging.h"
#include "platform/qt/twips.h"
#include "support/windowharness.h"

using namespace zelto;
using namespace zelto::test;
namespace fs = std::filesystem;

namespace {

// Looks an action up by its object name, not by its visible text. The result is null when there is
// no such action, so names that come from a table are checked before use.
QAction* action(MainWindow& w, const char* name) { return w.findChild<QAction*>(QString::fromLatin1(name)); }

}  // namespace

// Each test makes its own harness and window as locals, so nothing carries over from one test or
// table row to the next. The first tests compare the window with fixed numbers and with the layout
// table, the middle ones go through menus, focus and keys, and the last ones follow file names,
// file contents and pages through the window.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void followsTheDescription();
    void windowFrameAndTimer();
    void menus_data();
    void menus();
    void tabOrder();
    void shortcutsFromEveryControl_data();
    void shortcutsFromEveryControl();

    void bytesThatAreNoUtf8SurviveTheList();
    void pathBoxKeepsTheBytesOfTheFileItShows();
    void aPagesPreviewIsThePageLaidOut();
};

// The text column is compared for labels and buttons only. It is left empty for the path box, the
// list and the preview, where it plays no part.
void MainWindowTest::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");
    // Left, top, width, height in twips; 15 twips to a pixel at 96 dpi.
    QTest::newRow("Command3") << "Command3" << QRect(6720, 4320, 972, 372) << "Remove";
    // For example, left 5520 / 15 = 368 and top 4320 / 15 = 288 pixels.
    QTest::newRow("cmdAdd") << "cmdAdd" << QRect(5520, 4320, 972, 372) << "Add";
    QTest::newRow("tCollection") << "tCollection" << QRect(120, 1440, 4572, 288) << "";
    QTest::newRow("lstFileList") << "lstFileList" << QRect(120, 2400, 4692, 3120) << "";
    QTest::newRow("Label5") << "Label5" << QRect(5040, 0, 3012, 372) << "Quillon Software";
    QTest::newRow("Label6") << "Label6" << QRect(5280, 1680, 2652, 252) << "Your currently selected image:";
    QTest::newRow("thumbnail") << "thumbnail" << QRect(5280, 2040, 2652, 2172) << "";
    QTest::newRow("instruc") << "instruc" << QRect(120, 1920, 4572, 432)
                             << "Drag files into list below to add, or click add button.";
    QTest::newRow("Label4") << "Label4" << QRect(5520, 1200, 2052, 492) << "Your images will rotate every 24 Hours.";
    QTest::newRow("Label3") << "Label3" << QRect(120, 2160, 1812, 252) << "Files in Collection";
    QTest::newRow("Label2") << "Label2" << QRect(120, 1200, 2172, 252) << "Collection Path \\ Name";
    QTest::newRow("status") << "status" << QRect(120, 480, 4692, 252) << "Status: Checking...";
    QTest::newRow("Label1") << "Label1" << QRect(120, 120, 2532, 372) << "Zelto - Version 2.0";
}

// The position has to match to the pixel, while the size may differ by one, since a twip size is
// seldom a whole number of pixels. A width of 972 twips is 64.8 pixels, so both 64 and 65 pass.
void MainWindowTest::layout() {
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, text);
    WindowHarness h;
    MainWindow& w = h.open();
    QWidget* control = w.centralWidget()->findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    // Only the corner of this rectangle is used, hence the zero size.
    const QRect px(qRound(twips.x() / 15.0), qRound(twips.y() / 15.0), 0, 0);
    QCOMPARE(control->pos(), px.topLeft());
    QVERIFY(qAbs(control->width() - twips.width() / 15.0) <= 1);
    QVERIFY(qAbs(control->height() - twips.height() / 15.0) <= 1);
    // The preview is a label too, but it holds a picture and has no text to compare.
    if (auto* label = qobject_cast<QLabel*>(control); label && name != QStringLiteral("thumbnail")) {
        QCOMPARE(label->text(), text);
        QVERIFY(!label->autoFillBackground());  // the background picture shows through
    }
    if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), text);
}

// Every control exactly where, and as, the window's description puts it.
void MainWindowTest::followsTheDescription() {
    WindowHarness h;
    MainWindow& w = h.open();
    const qreal dpi = screenDpi(&w);
    for (const layout::Control& c : layout::controls()) {
        // The name is passed with its length, so it needs no terminating zero.
        const QString name = QString::fromUtf8(c.name.data(), qsizetype(c.name.size()));
        QWidget* control = w.centralWidget()->findChild<QWidget*>(name);
        // A rule has no widget of its own, so finding one under its name would be an error, and
        // none of the checks below can apply to it.
        if (c.kind == layout::Kind::Rule) {
            QVERIFY2(!control, qPrintable(name));  // drawn on the background
            continue;
        }
        QVERIFY2(control, qPrintable(name));
        QCOMPARE(control->geometry(), twipsRect(c.box, dpi));
        const QFont font = control->font();
        // Font sizes are kept as whole tenths of a point: 85 stands for 8.5.
        QCOMPARE(font.pointSizeF(), c.face.tenthsOfPoint / 10.0);
        QCOMPARE(font.bold(), c.face.bold);
        QCOMPARE(font.underline(), c.face.underline);
        // A negative tab index marks a control that must not take the focus at all; zero and above
        // must be able to.
        QCOMPARE(control->focusPolicy() != Qt::NoFocus, c.tabIndex >= 0);
        if (c.kind == layout::Kind::Label) {
            auto* label = qobject_cast<QLabel*>(control);
            QVERIFY2(label, qPrintable(name));
            QCOMPARE(label->text().toStdString(), std::string(c.text));
            // The alignment also carries vertical flags, which the table does not describe, so
            // they are masked off before comparing.
            const Qt::Alignment horizontal = label->alignment() & Qt::AlignHorizontal_Mask;
            QCOMPARE(horizontal, c.align == layout::Align::Right    ? Qt::AlignRight
                                 : c.align == layout::Align::Center ? Qt::AlignHCenter
                                                                    : Qt::AlignLeft);
        }
    }
}

void MainWindowTest::windowFrameAndTimer() {
    WindowHarness h;
    MainWindow& w = h.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("Zelto - Veltrane"));
    // The size without frame and menu bar, since it is the central widget that holds the controls.
    QCOMPARE(w.centralWidget()->size(), QSize(546, 384));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!w.windowIcon().isNull());
    auto* timer = w.findChild<QTimer*>(QStringLiteral("Timer1"));
    QVERIFY(timer);
    // In milliseconds, so the timer fires every ten seconds. It must already be running once the
    // window is up.
    QCOMPARE(timer->interval(), 10000);
    QVERIFY(timer->isActive());
    auto* list = w.findChild<QWidget*>(QStringLiteral("lstFileList"));
    QVERIFY(list);
    // The focus starts in the list; tabOrder counts on the same starting point.
    QCOMPARE(QApplication::focusWidget(), list);

    // Enlarging shows more background; the controls stay where they are.
    const QRect before = list->geometry();
    // The central widget gets less than 1000 pixels of height because the menu bar takes its
    // share, and row 900, sampled below, must still lie inside it.
    w.resize(1400, 1000);
    QTest::qWait(20);
    QCOMPARE(list->geometry(), before);
    const QImage shot = w.centralWidget()->grab().toImage();
    QCOMPARE(shot.pixelColor(1300, 900), QColor(Qt::white));  // beyond the 1024 x 768 picture
}

// Each item is written the way menus() puts it together: the text with its ampersand, then a tab
// and the shortcut if there is one, and "-" for a separator. The order counts as well.
void MainWindowTest::menus_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("File") << "&File"
                          << QStringList{QStringLiteral("&New Collection"),
                                         QStringLiteral("&Open Collection"),
                                         QStringLiteral("S&ave Changes\tCtrl+S"),
                                         QStringLiteral("&Save Collection As..."),
                                         QStringLiteral("-"),
                                         QStringLiteral("Minimize and Run\tF12"),
                                         QStringLiteral("Stop Run and &Exit"),
                                         QStringLiteral("Continue Run and E&xit")};
    QTest::newRow("List") << QStringLiteral("&List Options")
                          << QStringList{QStringLiteral("&Add File to List\tF1"),
                                         QStringLiteral("&Remove File from List\tF2")};
    QTest::newRow("Program") << QStringLiteral("&Program Options")
                             << QStringList{QStringLiteral("&Run Currrent Collection"),
                                            QStringLiteral("S&top Current Collection"), QStringLiteral("-"),
                                            QStringLiteral("&Force Wallpaper Change\tF5")};
}

void MainWindowTest::menus() {
    QFETCH(QString, menu);
    QFETCH(QStringList, items);
    WindowHarness h;
    MainWindow& w = h.open();
    // Stays null if no menu on the bar has exactly this text, ampersand included, and the check
    // after the loop then names the menu.
    QMenu* found = nullptr;
    for (QAction* a : w.menuBar()->actions())
        if (a->text() == menu) found = a->menu();
    QVERIFY2(found, qPrintable(menu));
    // The drop-down in the face and size of the bar it hangs from.
    QCOMPARE(QFontInfo(found->font()).family(), QFontInfo(w.menuBar()->font()).family());
    QCOMPARE(QFontInfo(found->font()).pointSizeF(), QFontInfo(w.menuBar()->font()).pointSizeF());
    QStringList seen;
    for (QAction* a : found->actions()) {
        // Separators are taken out first, as the checks below are meant for commands only.
        if (a->isSeparator()) {
            seen << QStringLiteral("-");
            continue;
        }
        QVERIFY(a->isEnabled() && a->isVisible() && !a->isCheckable());
        // toString() gives the portable form of the shortcut by default, so "Ctrl+S" compares
        // equal whatever the language or platform.
        seen << (a->shortcut().isEmpty() ? a->text() : a->text() + QStringLiteral("\t") + a->shortcut().toString());
    }
    QCOMPARE(seen, items);
}

// Starts in the list and presses Tab four times. The last expected name is the list again, so the
// test also shows that the order closes into a ring with no further stop in it.
void MainWindowTest::tabOrder() {
    WindowHarness h;
    MainWindow& w = h.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    const QStringList expected{QStringLiteral("tCollection"), QStringLiteral("cmdAdd"), QStringLiteral("Command3"),
                               QStringLiteral("lstFileList")};
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("lstFileList"));
    for (const QString& next : expected) {
        // The key is sent to whichever widget has the focus at that moment, so each step builds on
        // the one before.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
    }
}

void MainWindowTest::shortcutsFromEveryControl_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("actionName");
    // The modifiers are plain integers here because the table column is an int; the test turns
    // them back into Qt flags.
    const struct {
        int key;
        int mods;
        const char* action;
    } keys[] = {{Qt::Key_S, Qt::ControlModifier, "cmdSaveChanges"},
                {Qt::Key_F12, 0, "cmdMinimize"},
                {Qt::Key_F1, 0, "cmdAddFile"},
                {Qt::Key_F2, 0, "cmdRemoveFile"},
                {Qt::Key_F5, 0, "cmdForce1"}};
    // Four controls times five keys make twenty rows, each named after both, such as "tCollection
    // cmdSaveChanges", so that a failure tells which control kept the key.
    for (const char* control : {"lstFileList", "tCollection", "cmdAdd", "Command3"})
        for (const auto& k : keys)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(control), QLatin1String(k.action))))
                << QString::fromLatin1(control) << k.key << k.mods << QString::fromLatin1(k.action);
}

void MainWindowTest::shortcutsFromEveryControl() {
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, actionName);
    WindowHarness h;
    MainWindow& w = h.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QWidget* target = w.findChild<QWidget*>(control);
    // The focus decides which widget sees the key first. A control that used the key for itself
    // would keep it from the action.
    target->setFocus();
    QAction* a = action(w, qPrintable(actionName));
    QVERIFY(a);
    // Keep the command itself from running: only that the key reaches it counts here.
    QObject::disconnect(a, &QAction::triggered, &w, nullptr);
    // The disconnect above removes only connections that lead to the window, so the spy still
    // hears the signal.
    QSignalSpy spy(a, &QAction::triggered);
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Zero would mean that the control swallowed the key or that the shortcut was ambiguous; more
    // than one would run the command twice for a single press.
    QCOMPARE(spy.count(), 1);
}

// Bytes that are no UTF-8 go through the real list and come back unchanged.
void MainWindowTest::bytesThatAreNoUtf8SurviveTheList() {
    WindowHarness h;
    MainWindow& w = h.open();
    // One quoted path on a line ended by CR LF. The bytes 0xFF and 0xFE never occur in UTF-8, so
    // an ordinary conversion to text and back would replace them.
    const std::string bytes = "\"/\xff\xfe.jpg\"\r\n";
    const fs::path file = h.home.path() / "bytes.zel";
    writeBytes(file, bytes);
    // The dialog's answer is queued before the command is triggered, because the command asks for
    // it while it runs.
    h.dialog.answers.push_back(file.string());
    action(w, "cmdOpenCollection1")->trigger();
    auto* list = w.findChild<QListWidget*>(QStringLiteral("lstFileList"));
    QVERIFY(list);
    QCOMPARE(list->count(), 1);

    const fs::path copy = h.home.path() / "copy.zel";
    h.dialog.answers.push_back(copy.string());
    action(w, "cmdSaveCollection1")->trigger();
    // Only the save reports anything; opening a file with such a name in it must pass without a
    // message.
    QCOMPARE(h.texts(), std::vector<std::string>{"Collection Saved"});
    QCOMPARE(QByteArray::fromStdString(readBytes(copy)), QByteArray::fromStdString(bytes));
}

// A collection whose name is no UTF-8 (opened from the command line or a file
// manager) is saved under its own name by Save Changes, not under the text
// the box shows for it; a name the user types replaces it.
void MainWindowTest::pathBoxKeepsTheBytesOfTheFileItShows() {
    WindowHarness h;
    MainWindow& w = h.open();
    const fs::path folder = h.home.path() / "collections";
    // 0xE9 would have to be followed by continuation bytes in UTF-8, and a dot is none, so the
    // name cannot be decoded without loss.
    const fs::path file = folder / "caf\xe9.zel";
    writeBytes(file, "\"/p/a.jpg\"\r\n");
    w.application().openCollection(file.string());
    QCOMPARE(w.listCount(), 1);
    // Adds an entry so that the saved file must differ from the one opened; otherwise a save that
    // wrote nothing would go unnoticed.
    w.application().lstFileList_OLEDragDrop({"/p/b.jpg"});

    action(w, "cmdSaveChanges")->trigger();
    QCOMPARE(h.texts(), std::vector<std::string>{"Collection Saved"});
    // The entry dropped last is written first, ahead of the one that was loaded.
    QCOMPARE(QByteArray::fromStdString(readBytes(file)), QByteArray("\"/p/b.jpg\"\r\n\"/p/a.jpg\"\r\n"));
    // Looks at the whole folder, because a save under the converted name would leave a second file
    // beside the first.
    QCOMPARE(fileNames(folder), (std::vector<std::string>{"caf\xe9.zel"}));

    auto* box = w.findChild<QLineEdit*>(QStringLiteral("tCollection"));
    QVERIFY(box);
    const QString typed = QString::fromStdString((folder / "typed.zel").string());
    box->setText(typed);
    action(w, "cmdSaveChanges")->trigger();
    // The list has not changed since the first save, so the file under the new name must equal the
    // old one byte for byte.
    QCOMPARE(QByteArray::fromStdString(readBytes(folder / "typed.zel")), QByteArray::fromStdString(readBytes(file)));
}

// A page in the list previews as the wallpaper route lays it out (in its
// child process, off the window's thread), scaled to the box; no message.
void MainWindowTest::aPagesPreviewIsThePageLaidOut() {
    WindowHarness h;
    MainWindow& w = h.open();
    const fs::path folder = h.home.cacheFolder() / "preview";
    // The folder is captured by value, as a QString of its own, so the renderer does not depend on
    // the local path object. The program's binary is named outright because the running executable
    // here is the test.
    w.setPageRenderer([folder = QString::fromStdString(folder.string())](const QString& page, QSize screen, QSize box) {
        return renderPagePicture(folder, page, screen, box, QStringLiteral(ZELTO_BINARY));
    });
    const fs::path page = h.home.path() / "page.htm";
    writeBytes(page, "<html><body bgcolor=\"#00ff00\"><h1>Today</h1></body></html>");
    w.appendListItems({page.string()});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.selectListItem(0);
    // Selecting the entry returns before the page is drawn, so the picture is polled for with the
    // event loop running, for up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!h.thumbnail()->pixmap().isNull(), 20000);
    const QImage shown = h.thumbnail()->pixmap().toImage();
    QCOMPARE(shown.size(), h.thumbnail()->contentsRect().size());
    // The heading is at the top left, so two pixels in from the bottom right corner only the
    // page's green background can show. Finding it there means that the page fills the box.
    QCOMPARE(QColor(shown.pixel(shown.width() - 2, shown.height() - 2)), QColor(0, 255, 0));
    QCOMPARE(h.texts(), std::vector<std::string>{});
    // The rendering it was scaled from is not kept.
    QVERIFY(fs::is_empty(folder));
}

QTEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"
