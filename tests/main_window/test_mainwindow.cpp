// The main window as a user meets it: its layout, keys and menus, and the
// File menu's collection commands writing and reading real files.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "collections/filelistwidget.h"
#include "support/windowharness.h"

using namespace zelto;
using namespace zelto::test;
namespace fs = std::filesystem;

Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// Looks an action up by its object name, so the names in these tests have to match those the
// window gives. An unknown name yields null, and most callers trigger the result without a check.
QAction* action(MainWindow& w, const char* name) { return w.findChild<QAction*>(QString::fromLatin1(name)); }

// Test tables hold a list of strings as one text joined by '|', which keeps the columns plain
// QStrings: "a.jpg|b.jpg" becomes two entries. The empty text has to be caught first, because
// QString::split would turn it into one empty entry instead of no entries.
std::vector<std::string> split(const QString& joined) {
    std::vector<std::string> out;
    if (joined.isEmpty()) return out;
    for (const QString& s : joined.split('|')) out.push_back(s.toStdString());
    return out;
}

}  // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name ending in
// _data fills a table. Each test builds its own WindowHarness, so window, queued answers and
// recorded messages start afresh and no test relies on the one before it.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void windowFrameAndTimer();
    void menus_data();
    void menus();
    void tabOrder();
    void shortcutsFromEveryControl_data();
    void shortcutsFromEveryControl();

    void saveAsWritesLastEntryFirst();
    void openReadsInFileOrder();
    void newCollection_data();
    void newCollection();
    void newAsksAfterFilesWereAdded();
    void saveChanges_data();
    void saveChanges();
    void saveAsKeepsThePathBox();
    void saveFailureIsReported();
    void openBadInput_data();
    void openBadInput();
    void openFailureClosesItsFile();
};

void MainWindowTest::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<QString>("text");
    // Left, top, width, height in twips; 15 twips to a pixel at 96 dpi.
    QTest::newRow("Command3") << "Command3" << QRect(6720, 4320, 972, 372) << "Remove";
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

void MainWindowTest::layout() {
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, text);
    WindowHarness h;
    MainWindow& w = h.open();
    // The search starts at the central widget, so a menu action or the window itself can't satisfy
    // a row by having the same name.
    QWidget* control = w.centralWidget()->findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    // Only the corner is used, hence the zero size. The positions in the table are whole multiples
    // of 15 twips and must match exactly: cmdAdd at 5520, 4320 has to sit at pixel 368, 288.
    const QRect px(qRound(twips.x() / 15.0), qRound(twips.y() / 15.0), 0, 0);
    QCOMPARE(control->pos(), px.topLeft());
    // Sizes needn't divide evenly, so a difference of up to one pixel passes. A button 972 twips
    // wide is 64.8 pixels, which accepts both 64 and 65.
    QVERIFY(qAbs(control->width() - twips.width() / 15.0) <= 1);
    QVERIFY(qAbs(control->height() - twips.height() / 15.0) <= 1);
    // The thumbnail is checked for place and size alone; its caption and background fill are left
    // open.
    if (auto* label = qobject_cast<QLabel*>(control); label && name != "thumbnail") {
        QCOMPARE(label->text(), text);
        QVERIFY(!label->autoFillBackground());  // the background picture shows through
    }
    if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), text);
}

void MainWindowTest::windowFrameAndTimer() {
    WindowHarness h;
    MainWindow& w = h.open();
    w.show();
    // Focus and painting mean little before the window system has shown the window, so this wait
    // comes ahead of the checks below.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QString("Zelto - Veltrane"));
    QCOMPARE(w.centralWidget()->size(), QSize(546, 384));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!w.windowIcon().isNull());
    // The interval is in milliseconds, so the timer fires every ten seconds.
    QCOMPARE(w.timer()->interval(), 10000);
    QVERIFY(w.timer()->isActive());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.fileList()));

    // Enlarging shows more background; the controls stay where they are.
    const QRect before = w.fileList()->geometry();
    // The new size exceeds the picture both ways, so there is bare background to sample. The
    // sampled point must also stay inside the central widget, which can be lower than the window
    // by the height of the menu bar.
    w.resize(1400, 1000);
    // Gives the event loop time to deliver the resize and any layout work it causes; without it
    // the geometry could be compared before anything had a chance to move.
    QTest::qWait(20);
    QCOMPARE(w.fileList()->geometry(), before);
    const QImage shot = w.centralWidget()->grab().toImage();
    QCOMPARE(shot.pixelColor(1300, 900), QColor(Qt::white));  // beyond the 1024 x 768 picture
}

// Each item is written as its text, then a tab and the shortcut if it has one, with "-" for a
// separator. The comparison is letter for letter and in order, so ampersands and spelling count
// too.
void MainWindowTest::menus_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("File") << "&File"
                          << QStringList{"&New Collection", "&Open Collection", "S&ave Changes\tCtrl+S",
                                         "&Save Collection As...", "-", "Minimize and Run\tF12",
                                         "Stop Run and &Exit", "Continue Run and E&xit"};
    QTest::newRow("List") << "&List Options" << QStringList{"&Add File to List\tF1", "&Remove File from List\tF2"};
    QTest::newRow("Program") << "&Program Options"
                             << QStringList{"&Run Currrent Collection", "S&top Current Collection", "-",
                                            "&Force Wallpaper Change\tF5"};
}

void MainWindowTest::menus() {
    QFETCH(QString, menu);
    QFETCH(QStringList, items);
    WindowHarness h;
    MainWindow& w = h.open();
    QMenu* found = nullptr;
    for (QAction* a : w.menuBar()->actions())
        if (a->text() == menu) found = a->menu();
    QVERIFY2(found, qPrintable(menu));
    QStringList seen;
    for (QAction* a : found->actions()) {
        // Separators are noted and skipped before the state checks, which are meant for real
        // commands only.
        if (a->isSeparator()) {
            seen << "-";
            continue;
        }
        QVERIFY(a->isEnabled() && a->isVisible() && !a->isCheckable());
        // Rebuilds the notation of the table. QKeySequence::toString gives the portable form by
        // default, so "Ctrl+S" reads the same on every platform and in every language.
        seen << (a->shortcut().isEmpty() ? a->text() : a->text() + "\t" + a->shortcut().toString());
    }
    QCOMPARE(seen, items);
}

void MainWindowTest::tabOrder() {
    WindowHarness h;
    MainWindow& w = h.open();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Focus starts on the list, so four Tab presses go once round the window. Ending on
    // lstFileList again shows that the order closes into a ring and that no other control takes
    // part.
    const QStringList expected{"tCollection", "cmdAdd", "Command3", "lstFileList"};
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("lstFileList"));
    for (const QString& next : expected) {
        // The key goes to whichever widget has the focus now, so each step starts from the result
        // of the last one. It also requires the list to pass Tab on instead of keeping it for its
        // own navigation.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
    }
}

void MainWindowTest::shortcutsFromEveryControl_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("actionName");
    // Key and modifiers are kept as plain ints to fit the int columns; the test casts them back to
    // Qt's types before sending the key.
    const struct {
        int key;
        int mods;
        const char* action;
    } keys[] = {{Qt::Key_S, Qt::ControlModifier, "cmdSaveChanges"},
                {Qt::Key_F12, 0, "cmdMinimize"},
                {Qt::Key_F1, 0, "cmdAddFile"},
                {Qt::Key_F2, 0, "cmdRemoveFile"},
                {Qt::Key_F5, 0, "cmdForce1"}};
    // Crosses four controls with five keys into twenty rows, named by both parts, such as
    // "lstFileList cmdSaveChanges", so that a failure tells which control held back which key.
    for (const char* control : {"lstFileList", "tCollection", "cmdAdd", "Command3"})
        for (const auto& k : keys)
            QTest::newRow(qPrintable(QString("%1 %2").arg(control, k.action)))
                << control << k.key << k.mods << k.action;
}

void MainWindowTest::shortcutsFromEveryControl() {
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, actionName);
    WindowHarness h;
    MainWindow& w = h.open();
    w.show();
    // Shortcuts and keyboard focus work only in an active window, so the key must not be sent
    // earlier.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QWidget* target = w.findChild<QWidget*>(control);
    target->setFocus();
    QAction* a = action(w, qPrintable(actionName));
    QVERIFY(a);
    // Keep the command itself from running: only that the key reaches it counts here.
    QObject::disconnect(a, &QAction::triggered, &w, nullptr);
    QSignalSpy spy(a, &QAction::triggered);
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Zero would mean that the control kept the key for itself or that two actions claim it, since
    // Qt does not emit triggered for an ambiguous shortcut.
    QCOMPARE(spy.count(), 1);
}

void MainWindowTest::saveAsWritesLastEntryFirst() {
    WindowHarness h;
    MainWindow& w = h.open();
    w.appendListItems({"C:\\a.jpg", "D:\\b.bmp"});
    const fs::path file = h.home.path() / "two.zel";
    // Answers are queued before the trigger because the command asks for the file name during that
    // call. With an empty queue the dialog counts as cancelled, which the newCollection rows make
    // use of.
    h.dialog.answers.push_back(file.string());
    action(w, "cmdSaveCollection1")->trigger();

    // Raw bytes are compared so that the quotes, the CR LF line ends and the order of the records
    // are all fixed, with no text conversion in between to hide a difference.
    QCOMPARE(readBytes(file), hexBytes("22 44 3A 5C 62 2E 62 6D 70 22 0D 0A 22 43 3A 5C 61 2E 6A 70 67 22 0D 0A"));
    QCOMPARE(h.texts(), std::vector<std::string>{"Collection Saved"});
    QCOMPARE(h.messages.shown[0].title, std::string("Zelto"));
    QVERIFY(h.dialog.shown.at(0).save);
    QCOMPARE(h.dialog.shown.at(0).options.defaultExt, std::string("zel"));
    QCOMPARE(h.dialog.shown.at(0).options.title, std::string("Save Collection To..."));
    QVERIFY(w.form().CollectionSaved);
    QCOMPARE(w.form().dialogFileName, file.string());
    QCOMPARE(w.collectionText(), std::string());  // Save As leaves the path box alone

    // Opened again, the list comes back reversed.
    h.dialog.answers.push_back(file.string());
    action(w, "cmdOpenCollection1")->trigger();
    QCOMPARE(h.list(), (std::vector<std::string>{"D:\\b.bmp", "C:\\a.jpg"}));
}

void MainWindowTest::openReadsInFileOrder() {
    WindowHarness h;
    MainWindow& w = h.open();
    // This entry must be gone afterwards: opening replaces the list and does not add to it.
    w.appendListItems({"old entry"});
    const fs::path file = h.home.path() / "three.zel";
    // The second record has a comma inside its quotes, which must not split it in two.
    writeBytes(file, "\"/p/1.jpg\"\r\n\"/p/2, with comma.jpg\"\r\n\"/p/3.bmp\"\r\n");
    h.dialog.answers.push_back(file.string());
    action(w, "cmdOpenCollection1")->trigger();

    QCOMPARE(h.list(), (std::vector<std::string>{"/p/1.jpg", "/p/2, with comma.jpg", "/p/3.bmp"}));
    // Open puts the chosen path into the path box, unlike Save As. A later Save Changes therefore
    // goes to the opened file.
    QCOMPARE(w.collectionText(), file.string());
    QCOMPARE(w.status(), std::string("Running a previous collection..."));
    QVERIFY(w.form().CollectionSaved);
    QVERIFY(h.messages.shown.empty());
    QVERIFY(!h.dialog.shown.at(0).save);
}

// The messages and lists are joined by '|' for split(). "before" is the text the test puts into
// the path box, so finding it afterwards means that New was abandoned, while "New" means it went
// through.
void MainWindowTest::newCollection_data() {
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("entries");
    QTest::addColumn<int>("answer");  // MessageAnswer to the question, -1: no question expected
    QTest::addColumn<bool>("dialogAnswers");
    QTest::addColumn<QString>("messages");
    QTest::addColumn<QString>("pathAfter");
    QTest::addColumn<QString>("listAfter");
    QTest::addColumn<bool>("fileWritten");

    QTest::newRow("saved list: no question") << true << "a.jpg|b.jpg" << -1 << false << "" << "New" << "" << false;
    QTest::newRow("unsaved, No") << false << "a.jpg" << int(MessageAnswer::No) << false
                                 << "Do you want to save your current collection first?" << "New" << "" << false;
    // The question depends on the saved flag and not on the list having entries. Yes then fails
    // for want of files, and a save that did not happen also stops New, so the path box stays.
    QTest::newRow("unsaved empty, Yes") << false << "" << int(MessageAnswer::Yes) << false
                                        << "Do you want to save your current collection first?|"
                                           "Please add files to list before saving it"
                                        << "before" << "" << false;
    // No file name is queued, which cancels the dialog. The list must survive, since the user
    // asked for it to be saved and it was not.
    QTest::newRow("Yes, dialog cancelled") << false << "a.jpg" << int(MessageAnswer::Yes) << false
                                           << "Do you want to save your current collection first?" << "before"
                                           << "a.jpg" << false;
    QTest::newRow("Yes, saved") << false << "a.jpg|b.jpg" << int(MessageAnswer::Yes) << true
                                << "Do you want to save your current collection first?|Collection Saved" << "New"
                                << "" << true;
    QTest::newRow("Cancel keeps everything") << false << "a.jpg" << int(MessageAnswer::Cancel) << false
                                             << "Do you want to save your current collection first?" << "before"
                                             << "a.jpg" << false;
}

void MainWindowTest::newCollection() {
    QFETCH(bool, saved);
    QFETCH(QString, entries);
    QFETCH(int, answer);
    QFETCH(bool, dialogAnswers);
    QFETCH(QString, messages);
    QFETCH(QString, pathAfter);
    QFETCH(QString, listAfter);
    QFETCH(bool, fileWritten);

    WindowHarness h;
    MainWindow& w = h.open();
    w.appendListItems(split(entries));
    w.setCollectionText("before");
    // Set after the entries and the path text, so that the row's value holds whatever those two
    // calls do to the flag.
    w.form().CollectionSaved = saved;
    if (answer >= 0) h.messages.answers.push_back(MessageAnswer(answer));
    const fs::path file = h.home.path() / "saved.zel";
    if (dialogAnswers) h.dialog.answers.push_back(file.string());

    action(w, "cmdClear")->trigger();

    QCOMPARE(h.texts(), split(messages));
    if (answer >= 0) {
        QCOMPARE(h.messages.shown.at(0).buttons, MessageButtons::YesNoCancel);
        QCOMPARE(h.messages.shown.at(0).title, std::string("Are you sure?"));
    }
    QCOMPARE(QString::fromStdString(w.collectionText()), pathAfter);
    QCOMPARE(h.list(), split(listAfter));
    QCOMPARE(fs::exists(file), fileWritten);
    // Only a row that starts out saved or really writes its file may end with the flag set. In
    // "unsaved, No" the list is cleared, yet the flag is still false.
    QCOMPARE(w.form().CollectionSaved, saved || fileWritten);  // clearing leaves the flag alone
}

void MainWindowTest::newAsksAfterFilesWereAdded() {
    WindowHarness h;
    MainWindow& w = h.open();
    const fs::path file = h.home.path() / "c.zel";
    writeBytes(file, "\"/p/a.jpg\"\r\n");
    h.dialog.answers.push_back(file.string());
    action(w, "cmdOpenCollection1")->trigger();
    QVERIFY(w.form().CollectionSaved);

    // A file dropped since the open would be lost without a word.
    emit w.fileList()->filesDropped({QStringLiteral("/p/dropped.jpg")});
    // One entry came from the file and one from the drop. The drop must also have taken back the
    // saved flag, or New would clear both without asking.
    QCOMPARE(w.listCount(), 2);
    h.messages.answers.push_back(MessageAnswer::Cancel);
    action(w, "cmdClear")->trigger();
    QCOMPARE(h.texts(), std::vector<std::string>{"Do you want to save your current collection first?"});
    QCOMPARE(w.listCount(), 2);
}

// Save Changes has three outcomes by the path box: nothing at all when it is empty, a direct write
// for an absolute path, and the Save As dialog for any other text.
void MainWindowTest::saveChanges_data() {
    QTest::addColumn<QString>("pathBox");  // "<home>" stands for the temporary home
    QTest::addColumn<bool>("expectDialog");
    QTest::addColumn<QString>("messages");

    QTest::newRow("empty path box: nothing") << "" << false << "";
    QTest::newRow("absolute path: written") << "<home>/mine.zel" << false << "Collection Saved";
    QTest::newRow("'New' acts as Save As") << "New" << true << "Collection Saved";
    QTest::newRow("relative text acts as Save As") << "mine.zel" << true << "Collection Saved";
}

void MainWindowTest::saveChanges() {
    QFETCH(QString, pathBox);
    QFETCH(bool, expectDialog);
    QFETCH(QString, messages);
    WindowHarness h;
    MainWindow& w = h.open();
    w.appendListItems({"/p/a.jpg", "/p/b.jpg"});
    const QString home = QString::fromStdString(h.home.path().string());
    // The home folder is known only once the harness exists, so the row carries a placeholder. The
    // replacement works on a copy because pathBox is tested for "<home>" again further down.
    w.setCollectionText(QString(pathBox).replace("<home>", home).toStdString());
    const fs::path asked = h.home.path() / "asked.zel";
    // Queued even for rows that expect no dialog. If one appeared there it would be answered, and
    // the check on h.dialog.shown would report it.
    h.dialog.answers.push_back(asked.string());

    // Twice: the file holds one copy of the list, not two.
    action(w, "cmdSaveChanges")->trigger();
    // Save As leaves the path box alone, so the second run meets the same text, asks again and
    // needs an answer of its own.
    if (!messages.isEmpty()) h.dialog.answers.push_back(asked.string());
    action(w, "cmdSaveChanges")->trigger();

    QCOMPARE(h.dialog.shown.empty(), !expectDialog);
    const std::string expected = "\"/p/b.jpg\"\r\n\"/p/a.jpg\"\r\n";
    if (pathBox.startsWith("<home>")) QCOMPARE(readBytes(h.home.path() / "mine.zel"), expected);
    if (expectDialog) QCOMPARE(readBytes(asked), expected);
    const std::vector<std::string> shown = h.texts();
    // Each successful run gives one message, so two runs give two, and an empty path box gives
    // none.
    QCOMPARE(shown.size(), messages.isEmpty() ? size_t(0) : size_t(2));
    for (const std::string& s : shown) QCOMPARE(QString::fromStdString(s), messages);
    // Text that is no absolute path must not be used as a file name in the current folder.
    QVERIFY(!fs::exists(fs::current_path() / "New"));
}

void MainWindowTest::saveAsKeepsThePathBox() {
    WindowHarness h;
    MainWindow& w = h.open();
    w.appendListItems({"/p/a.jpg"});
    const fs::path first = h.home.path() / "first.zel";
    const fs::path second = h.home.path() / "second.zel";
    w.setCollectionText(first.string());
    h.dialog.answers.push_back(second.string());
    action(w, "cmdSaveCollection1")->trigger();
    QCOMPARE(w.collectionText(), first.string());
    QVERIFY(fs::exists(second) && !fs::exists(first));
    w.appendListItems({"/p/b.jpg"});
    // Save Changes follows the path box, not the file last written by Save As. The first file
    // therefore gets both entries, while the second keeps its single record.
    action(w, "cmdSaveChanges")->trigger();
    QCOMPARE(readBytes(first), std::string("\"/p/b.jpg\"\r\n\"/p/a.jpg\"\r\n"));
    QCOMPARE(readBytes(second), std::string("\"/p/a.jpg\"\r\n"));

    // Save As with an empty list: only the message, no dialog.
    h.dialog.shown.clear();
    h.messages.shown.clear();
    w.clearList();
    action(w, "cmdSaveCollection1")->trigger();
    QCOMPARE(h.texts(), std::vector<std::string>{"Please add files to list before saving it"});
    QVERIFY(h.dialog.shown.empty());
}

void MainWindowTest::saveFailureIsReported() {
    WindowHarness h;
    MainWindow& w = h.open();
    w.appendListItems({"/p/a.jpg"});
    // A folder where the file should go, and a file whose folder is missing.
    const fs::path folder = h.home.path() / "taken.zel";
    fs::create_directories(folder);
    for (const fs::path& target : {folder, h.home.path() / "missing" / "x.zel"}) {
        // Messages pile up over the life of the harness, so they are dropped here to count those
        // of one target only.
        h.messages.shown.clear();
        w.setCollectionText(target.string());
        action(w, "cmdSaveChanges")->trigger();
        QCOMPARE(h.messages.shown.size(), size_t(1));
        // The wording of the failure is left open; what matters is that something is reported and
        // that it is not the success message.
        QVERIFY2(h.messages.shown[0].text != "Collection Saved", h.messages.shown[0].text.c_str());
        QVERIFY(!w.form().CollectionSaved);
    }
    // The failed save must not replace the folder by a file. It is also the single entry the count
    // below allows, so the "missing" folder must not have been created either.
    QVERIFY(fs::is_directory(folder));
    // No temporary file is left behind.
    QCOMPARE(std::distance(fs::directory_iterator(h.home.path()), fs::directory_iterator()), 1);
}

// A count of -1 leaves the number of entries open, and an empty first entry is not compared.
void MainWindowTest::openBadInput_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<bool>("message");

    QTest::newRow("LF-only lines") << QByteArray("\"/a.jpg\"\n\"/b.jpg\"\n") << 2 << QByteArray("/a.jpg") << false;
    QTest::newRow("no last line end") << QByteArray("\"/a.jpg\"\r\n\"/b.jpg\"") << 2 << QByteArray("/a.jpg") << false;
    // The bytes FF and FE never occur in valid UTF-8, so any detour through a decoded string would
    // change this name.
    QTest::newRow("invalid UTF-8 kept as bytes") << QByteArray("\"/\xff\xfe.jpg\"\r\n") << 1 << QByteArray("/\xff\xfe.jpg")
                                                 << false;
    QByteArray binary;
    // 37 is odd and so shares no factor with 256: every run of 256 steps meets each byte value
    // once, and 4096 bytes hold sixteen such runs. Zero bytes, quotes and line ends are all among
    // them.
    for (int i = 0; i < 4096; ++i) binary.append(char((i * 37) % 256));
    QTest::newRow("binary") << binary << -1 << QByteArray() << false;
    QTest::newRow("10 MB line") << QByteArray(10 * 1024 * 1024, 'x') << 1 << QByteArray() << false;
    QByteArray many;
    // One record more than the list takes: 32767 entries are kept, and the user is told by a
    // message.
    for (int i = 0; i < 32768; ++i) many.append("\"/p/" + QByteArray::number(i) + ".jpg\"\r\n");
    QTest::newRow("32768 records") << many << 32767 << QByteArray("/p/0.jpg") << true;
}

void MainWindowTest::openBadInput() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(QByteArray, first);
    QFETCH(bool, message);
    WindowHarness h;
    MainWindow& w = h.open();
    const fs::path file = h.home.path() / "bad.zel";
    writeBytes(file, bytes.toStdString());
    h.dialog.answers.push_back(file.string());
    action(w, "cmdOpenCollection1")->trigger();

    if (count >= 0) QCOMPARE(w.listCount(), count);
    // Holds for every row, including the binary one, whose exact number of entries is left open.
    QVERIFY(w.listCount() <= MainView::kMaxEntries);
    if (!first.isEmpty()) QCOMPARE(w.listItem(0), first.toStdString());
    QCOMPARE(h.messages.shown.size(), message ? size_t(1) : size_t(0));

    // What was read saves back byte for byte (bytes that are no UTF-8 included).
    if (!message && count > 0 && bytes.endsWith("\r\n")) {
        const fs::path copy = h.home.path() / "copy.zel";
        h.dialog.answers.push_back(copy.string());
        action(w, "cmdSaveCollection1")->trigger();
        h.dialog.answers.push_back(copy.string());
        action(w, "cmdOpenCollection1")->trigger();
        h.dialog.answers.push_back(copy.string());
        action(w, "cmdSaveCollection1")->trigger();  // reversed twice: file order again
        QCOMPARE(QByteArray::fromStdString(readBytes(copy)), bytes);
    }
}

void MainWindowTest::openFailureClosesItsFile() {
    WindowHarness h;
    MainWindow& w = h.open();
    w.appendListItems({"/p/old.jpg"});
    // Chosen, then gone before it is read.
    const fs::path gone = h.home.path() / "gone.zel";
    // The file is never created, so the dialog returns a name that can't be opened.
    h.dialog.answers.push_back(gone.string());
    action(w, "cmdOpenCollection1")->trigger();
    QCOMPARE(h.messages.shown.size(), size_t(1));
    QVERIFY(QString::fromStdString(h.messages.shown[0].text).contains("not found", Qt::CaseInsensitive));
    // The path box and the status change even though the read fails. The flag checked below stays
    // unset, so New would still ask before clearing.
    QCOMPARE(w.collectionText(), gone.string());
    QCOMPARE(w.status(), std::string("Running a previous collection..."));
    QVERIFY(!w.form().CollectionSaved);

    // The number used for reading is free again: a later open works.
    const fs::path good = h.home.path() / "good.zel";
    writeBytes(good, "\"/p/a.jpg\"\r\n");
    h.dialog.answers.push_back(good.string());
    action(w, "cmdOpenCollection1")->trigger();
    QCOMPARE(h.list(), std::vector<std::string>{"/p/a.jpg"});
    QVERIFY(w.form().CollectionSaved);
}

// Supplies main() with the application object that widgets need and runs the slots of the class.
// The moc file has to be included after it because a Q_OBJECT class declared in a .cpp has no
// header for moc to work from.
QTEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"
