/*
 * Drives the file-picking dialog through its real controls, inside a window harness that is
 * rebuilt for each test along with a small folder tree. The dialog starts in the process's current
 * folder, so that folder has to be set before the dialog is opened. From there a test opens the
 * dialog, collects entries in its list, and presses a button that hands them over or drops them.
 * It then waits for the dialog to be gone before reading the harness's list and messages. The
 * current folder belongs to the whole process, so it is put back after each test.
 */
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStorageInfo>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/windowlayout.h"
#include "frontend/qt/adddialog.h"
#include "listtesting.h"
#include "platform/qt/twips.h"
#include "support/windowharness.h"

using namespace zelto;
using namespace zelto::test;

namespace {

QStringList texts(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out.append(list->item(i)->text());
    return out;
}

}  // namespace

// QTest runs the private slots without arguments as tests, apart from init, cleanup and the _data
// functions. Helpers therefore stay in the plain private section.
class AddDialogTest : public QObject {
    Q_OBJECT

private slots:
    // The harness comes first because the folder tree is made under its home. The change of
    // current folder comes last, when the tree exists.
    void init() {
        h_ = std::make_unique<WindowHarness>();
        h_->open();
        dir_ = QString::fromStdString(h_->home.path().string()) + QStringLiteral("/pics");
        QVERIFY(QDir().mkpath(dir_ + QStringLiteral("/sub/deeper")));
        QVERIFY(QDir().mkpath(dir_ + QStringLiteral("/.hidden-folder")));
        // The set mixes upper and lower case, a file that is no picture and a hidden one, so that
        // sorting and filtering show in the dialog's file list.
        for (const char* n : {"b.jpg", "a.jpg", "C.gif", "notes.txt", ".hidden.jpg"})
            writeFile(dir_ + u'/' + QLatin1String(n));
        writeFile(dir_ + QStringLiteral("/sub/inner.bmp"));
        savedCwd_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_));
    }
    void cleanup() {
        // The dialog has no owner: it outlives the window unless closed.
        if (AddDialog* d = h_->addDialog()) d->close();
        // Objects handed to deleteLater wait for an event loop, and none runs here. Delivering
        // those deletions now makes them happen while the harness still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Leaves the harness's home before the harness is destroyed, so the process does not sit
        // in a folder below it.
        QDir::setCurrent(savedCwd_);
        h_.reset();
    }

    void theForm();
    void followsTheDescription();
    void keyboard();
    void drivesRootFirst();
    void browsing();
    void unreadableFolderShowsEmpty();
    void entryJoinsWithOneSeparator_data();
    void entryJoinsWithOneSeparator();
    void addFilesAppendsInReverse();
    void collectingAndRemoving();
    void oneDialogAtATime();
    void cancelAndCloseDiscardTheList();
    void refusedNameIsReported();
    void aLongNameCanBeScrolledTo();

private:
    // Calls the command handler directly, so the main window need not be shown. Returns null if no
    // dialog came up. The result of the wait is dropped on purpose: a window that is not exposed
    // in time does not fail the test here.
    AddDialog* openDialog() {
        h_->window->application().cmdAdd_Click();
        AddDialog* d = h_->addDialog();
        if (d) (void)QTest::qWaitForWindowExposed(d);
        return d;
    }
    // Looks a control up by object name and type together; if either does not match, the result is
    // null.
    template <class T>
    T* child(AddDialog* d, const char* name) {
        return d->findChild<T*>(QLatin1String(name));
    }
    // Picks a file as a user would: makes it current in File1, then presses ">>>". The entry must
    // be in the folder now shown, exactly once. A failed check returns from this helper only, and
    // the test goes on with the failure recorded.
    void pick(AddDialog* d, const char* entry) {
        const QString name = QString::fromUtf8(entry);
        auto* files = child<QListWidget>(d, "File1");
        const auto found = files->findItems(name, Qt::MatchExactly);
        QVERIFY2(found.size() == 1, qPrintable(name));
        files->setCurrentItem(found.first());
        child<QPushButton>(d, "cmdAddtoList")->click();
    }
    // Keeps handling events until the harness reports no dialog, and fails after a timeout.
    // Pointers to the old dialog must not be used afterwards.
    void waitGone() { QTRY_VERIFY(!h_->addDialog()); }

    std::unique_ptr<WindowHarness> h_;
    QString dir_;
    QString savedCwd_;
};

void AddDialogTest::theForm() {
    AddDialog* d = openDialog();
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), QStringLiteral("Open Wallpapers..."));
    const Qt::WindowFlags f = d->windowFlags();
    QVERIFY(!(f & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(f & Qt::WindowMaximizeButtonHint));
    QVERIFY(f & Qt::WindowCloseButtonHint);
    QCOMPARE(d->windowType(), Qt::Tool);  // no taskbar button of its own
    QVERIFY(!d->isModal());
    QVERIFY(!d->parentWidget());
    // Qt sets this attribute by default on ordinary windows but not on tool windows. Without it
    // the open dialog would not count when Qt decides whether the last window has closed.
    QVERIFY(d->testAttribute(Qt::WA_QuitOnClose));
    QVERIFY(h_->window->isEnabled());

    const qreal dpi = screenDpi(d);
    // A twip is 1/1440 inch, so at 96 dpi a pixel is 15 twips: 9252 comes to 616.8 pixels and 3348
    // to 223.2. The expected frame thus depends on the dialog's screen.
    QCOMPARE(d->geometry(), twipsRect(2388, 3084, 9252, 3348, dpi));  // the description's frame
    // Equal limits mean that the user cannot resize the dialog.
    QCOMPARE(d->minimumSize(), d->maximumSize());
    QCOMPARE(d->windowIcon().availableSizes(), (QList<QSize>{QSize(32, 32), QSize(16, 16)}));
    QCOMPARE(child<QLabel>(d, "Label1")->text(), QStringLiteral("Selected Files:"));
    QCOMPARE(child<QPushButton>(d, "OKButton")->text(), QStringLiteral("Add Files"));
    QCOMPARE(child<QPushButton>(d, "CancelButton")->text(), QStringLiteral("Cancel"));
    QCOMPARE(child<QPushButton>(d, "cmdAddtoList")->text(), QStringLiteral(">>>"));
    QCOMPARE(child<QPushButton>(d, "cmdRemoveFromList")->text(), QStringLiteral("<<<"));
}

// Every control where, and as, the dialog's description puts it.
void AddDialogTest::followsTheDescription() {
    AddDialog* d = openDialog();
    const qreal dpi = screenDpi(d);
    QCOMPARE(d->windowTitle().toStdString(), std::string(layout::addfiles::kCaption));
    QCOMPARE(d->geometry(), twipsRect(layout::addfiles::kClient, dpi));
    std::vector<std::pair<int, QWidget*>> tabOrder;
    // The layout table is the reference: its names are the widgets' object names, so a control
    // added to the table but not built fails at the lookup.
    for (const layout::addfiles::Control& c : layout::addfiles::controls()) {
        const QString name = QString::fromUtf8(c.name.data(), qsizetype(c.name.size()));
        auto* w = d->findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(w->geometry(), c.kind == layout::Kind::Rule ? ruleRect(c.box, dpi) : twipsRect(c.box, dpi));
        // A negative tabIndex marks a control that must not take the focus at all, and it is left
        // out of the tab order below.
        QCOMPARE(w->focusPolicy() != Qt::NoFocus, c.tabIndex >= 0);
        if (c.tabIndex >= 0) tabOrder.emplace_back(c.tabIndex, w);
        const std::string text(c.text);
        switch (c.kind) {
            case layout::Kind::Button: QCOMPARE(qobject_cast<QPushButton*>(w)->text().toStdString(), text); break;
            case layout::Kind::Label: QCOMPARE(qobject_cast<QLabel*>(w)->text().toStdString(), text); break;
            case layout::Kind::List: QVERIFY2(qobject_cast<QListWidget*>(w), qPrintable(name)); break;
            case layout::Kind::FolderList: QVERIFY2(qobject_cast<QTreeWidget*>(w), qPrintable(name)); break;
            case layout::Kind::DropDown: QVERIFY2(qobject_cast<QComboBox*>(w), qPrintable(name)); break;
            case layout::Kind::Rule: QVERIFY2(qobject_cast<QFrame*>(w), qPrintable(name)); break;
            // A kind new to the table fails here until it gets a case of its own.
            default: QFAIL(qPrintable(name + QStringLiteral(": a kind the dialog does not build")));
        }
    }
    // Pairs sort by their first member, so this puts the widgets in order of tabIndex, whatever
    // order the table has.
    std::sort(tabOrder.begin(), tabOrder.end());
    // Written as i + 1 < size because size() - 1 would wrap around to a huge number if the list
    // were empty.
    for (std::size_t i = 0; i + 1 < tabOrder.size(); ++i) {
        // The focus chain also holds widgets that Tab does not stop at, so these are stepped over
        // before the comparison.
        QWidget* next = tabOrder[i].second->nextInFocusChain();
        while (!(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
        QCOMPARE(next, tabOrder[i + 1].second);
    }
}

void AddDialogTest::keyboard() {
    AddDialog* d = openDialog();
    // The application has no focus widget to compare until one of its windows is active.
    QVERIFY(QTest::qWaitForWindowActive(d));
    QCOMPARE(QApplication::focusWidget(), child<QWidget>(d, "OKButton"));

    QStringList order;
    QWidget* w = child<QWidget>(d, "OKButton");
    // Eight stops, one for each name expected below. The first pass takes OKButton itself; each
    // later one starts one link further on and skips what Tab would skip.
    for (int i = 0; i < 8; ++i, w = w->nextInFocusChain()) {
        while (!(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
        order.append(w->objectName());
    }
    QCOMPARE(order, (QStringList{QStringLiteral("OKButton"), QStringLiteral("CancelButton"), QStringLiteral("Drive1"),
                                 QStringLiteral("Dir1"), QStringLiteral("File1"), QStringLiteral("AddList"),
                                 QStringLiteral("cmdAddtoList"), QStringLiteral("cmdRemoveFromList")}));

    // Escape does nothing; Enter away from the buttons presses none of them.
    pick(d, "a.jpg");
    QTest::keyClick(d, Qt::Key_Escape);
    auto* files = child<QListWidget>(d, "File1");
    files->setFocus();
    QTest::keyClick(files, Qt::Key_Return);
    // Gives a close that was only posted the chance to happen, so that the next check would notice
    // it.
    QCoreApplication::processEvents();
    QVERIFY(h_->addDialog() && d->isVisible());
    // The pick is only in the dialog's own list so far; nothing reaches the main window before
    // "Add Files".
    QCOMPARE(h_->window->listCount(), 0);

    // Enter presses the focused button.
    child<QWidget>(d, "OKButton")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    waitGone();
    // The file picked before Escape is still there, so Escape did not clear the picks either.
    QCOMPARE(toQt(h_->list()), QStringList{dir_ + QStringLiteral("/a.jpg")});
}

void AddDialogTest::drivesRootFirst() {
    AddDialog* d = openDialog();
    auto* drives = child<QComboBox>(d, "Drive1");
    QVERIFY(drives->count() >= 1);
    QCOMPARE(drives->itemData(0).toString(), QStringLiteral("/"));
    QStringList roots;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) roots.append(v.rootPath());
    // Row 0 is exempt because it is always "/", whether or not the system reports that as a
    // mounted volume.
    for (int i = 0; i < drives->count(); ++i) QVERIFY(roots.contains(drives->itemData(i).toString()) || i == 0);
    QCOMPARE(drives->currentData().toString(), QStorageInfo(dir_).rootPath());

    // Picking the volume shown again leaves the folder list where it is.
    d->setDirPath(dir_ + QStringLiteral("/sub"));
    // The dialog was moved to a subfolder first; in the volume's root, a wrongful jump to the root
    // would go unseen.
    const int current = drives->currentIndex();
    drives->showPopup();
    QAbstractItemView* popup = drives->view();
    QVERIFY(popup && popup->currentIndex().row() == current);
    QTest::keyClick(popup, Qt::Key_Return);
    QCOMPARE(drives->currentIndex(), current);
    QCOMPARE(d->dirPath(), dir_ + QStringLiteral("/sub"));
    QCOMPARE(d->filePath(), dir_ + QStringLiteral("/sub"));

    // Picking another volume shows its root.
    if (drives->count() < 2) QSKIP("one mounted volume only: no other volume to pick");
    // Any row but the current one will do: 1 if the first is current, otherwise 0.
    const int other = current == 0 ? 1 : 0;
    const QString root = drives->itemData(other).toString();
    drives->showPopup();
    // This only moves the highlight in the popup. The combo box takes the row when Return is
    // pressed, as with a user's choice.
    drives->view()->setCurrentIndex(drives->model()->index(other, 0));
    QTest::keyClick(drives->view(), Qt::Key_Return);
    QCOMPARE(drives->currentIndex(), other);
    QCOMPARE(d->dirPath(), root);
    QCOMPARE(d->filePath(), root);
    QCOMPARE(QDir::currentPath(), dir_);
}

void AddDialogTest::browsing() {
    AddDialog* d = openDialog();
    QCOMPARE(d->dirPath(), dir_);
    auto* files = child<QListWidget>(d, "File1");
    // C.gif comes after b.jpg, so case is ignored; by character code it would be first. The hidden
    // file is left out, while notes.txt shows that other file types are not.
    QCOMPARE(texts(files), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("C.gif"),
                                        QStringLiteral("notes.txt")}));

    // The folder list: the chain from the root down to the folder, then its
    // visible subfolders.
    auto* folders = child<QTreeWidget>(d, "Dir1");
    QTreeWidgetItem* here = folders->currentItem();
    QCOMPARE(here->text(0), QStringLiteral("pics"));
    QCOMPARE(folders->topLevelItem(0)->text(0), QStringLiteral("/"));
    // The one child is "sub": .hidden-folder is left out, and "deeper" lies a level further down.
    QCOMPARE(here->childCount(), 1);
    QTreeWidgetItem* sub = here->child(0);
    QCOMPARE(sub->text(0), QStringLiteral("sub"));

    // A double-click opens a subfolder; the process's folder stays where it was.
    const QRect r = folders->visualItemRect(sub);
    // A widget's double-click in QTest is the second press alone.
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(d->dirPath(), dir_);
    QTest::mouseDClick(folders->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(d->dirPath(), dir_ + QStringLiteral("/sub"));
    QCOMPARE(texts(files), QStringList{QStringLiteral("inner.bmp")});
    QCOMPARE(QDir::currentPath(), dir_);

    pick(d, "inner.bmp");
    QCOMPARE(d->selectedFiles(), QStringList{dir_ + QStringLiteral("/sub/inner.bmp")});
}

void AddDialogTest::unreadableFolderShowsEmpty() {
    AddDialog* d = openDialog();
    // Deleting the folder makes it unreadable for every user, whereas taking away read permission
    // would not stop root.
    QVERIFY(QDir(dir_ + QStringLiteral("/sub")).removeRecursively());
    d->setDirPath(dir_ + QStringLiteral("/sub"));
    QCOMPARE(child<QListWidget>(d, "File1")->count(), 0);
    QCOMPARE(child<QTreeWidget>(d, "Dir1")->currentItem()->childCount(), 0);
    // ">>>" with nothing to pick adds nothing.
    child<QPushButton>(d, "cmdAddtoList")->click();
    QVERIFY(d->selectedFiles().isEmpty());
}

// QTest calls this first, then runs the test of the same name once for each row.
void AddDialogTest::entryJoinsWithOneSeparator_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("entry");
    // The root already ends in a slash, so simply adding "/" and the name would give "//a.jpg".
    QTest::newRow("root") << "/"
                          << "/a.jpg";
    QTest::newRow("folder") << "/home/me"
                            << "/home/me/a.jpg";
}

void AddDialogTest::entryJoinsWithOneSeparator() {
    QFETCH(QString, folder);
    QFETCH(QString, entry);
    QCOMPARE(addListEntry(folder, QStringLiteral("a.jpg")), entry);
}

void AddDialogTest::addFilesAppendsInReverse() {
    h_->window->appendListItems({"/old/x.jpg"});
    h_->saveAs();
    AddDialog* d = openDialog();
    for (const char* n : {"a.jpg", "b.jpg", "notes.txt"}) pick(d, n);
    child<QPushButton>(d, "OKButton")->click();
    waitGone();
    // The old entry stays in front and the picks follow last to first: a, b, notes arrives as
    // notes, b, a.
    QCOMPARE(toQt(h_->list()), (QStringList{QStringLiteral("/old/x.jpg"), dir_ + QStringLiteral("/notes.txt"),
                                            dir_ + QStringLiteral("/b.jpg"), dir_ + QStringLiteral("/a.jpg")}));
    // The flag has to be true even though three files were added after saveAs.
    QVERIFY(h_->window->application().form().CollectionSaved);
    QVERIFY(h_->messages.shown.empty());

    // An empty selection adds nothing and closes.
    d = openDialog();
    child<QPushButton>(d, "OKButton")->click();
    waitGone();
    // Still the four from before: one old entry and three picks.
    QCOMPARE(h_->window->listCount(), 4);
}

void AddDialogTest::collectingAndRemoving() {
    AddDialog* d = openDialog();
    auto* chosen = child<QListWidget>(d, "AddList");
    pick(d, "a.jpg");
    // The same file may be collected twice; duplicates are kept.
    pick(d, "a.jpg");
    pick(d, "C.gif");
    QCOMPARE(texts(chosen), (QStringList{dir_ + QStringLiteral("/a.jpg"), dir_ + QStringLiteral("/a.jpg"),
                                         dir_ + QStringLiteral("/C.gif")}));

    // "<<<" without a selection does nothing and says nothing.
    child<QPushButton>(d, "cmdRemoveFromList")->click();
    // All three entries remain, which also shows that ">>>" does not leave the new entry selected
    // for "<<<".
    QCOMPARE(chosen->count(), 3);
    QVERIFY(h_->messages.shown.empty());

    // Row 1 is the second of two equal entries. Removal goes by row and not by text, so the first
    // a.jpg stays.
    chosen->setCurrentRow(1);
    child<QPushButton>(d, "cmdRemoveFromList")->click();
    QCOMPARE(texts(chosen), (QStringList{dir_ + QStringLiteral("/a.jpg"), dir_ + QStringLiteral("/C.gif")}));

    child<QPushButton>(d, "OKButton")->click();
    waitGone();
    QCOMPARE(toQt(h_->list()), (QStringList{dir_ + QStringLiteral("/C.gif"), dir_ + QStringLiteral("/a.jpg")}));
}

// A path wider than the Selected Files list can be read: the list scrolls
// sideways to its end, and goes back to no scroll bar without it.
void AddDialogTest::aLongNameCanBeScrolledTo() {
    const QString deep = dir_ + QStringLiteral("/a folder with a long name that goes on and on/and a second one");
    QVERIFY(QDir().mkpath(deep));
    writeFile(deep + QStringLiteral("/the picture itself.jpg"));
    QVERIFY(QDir::setCurrent(deep));
    AddDialog* d = openDialog();
    auto* chosen = child<QListWidget>(d, "AddList");
    pick(d, "the picture itself.jpg");
    QCOMPARE(texts(chosen), QStringList{deep + QStringLiteral("/the picture itself.jpg")});
    // The scroll bar may appear only after a later layout pass, so this waits instead of checking
    // once.
    QTRY_VERIFY(chosen->horizontalScrollBar()->isVisible());
    QVERIFY(chosen->horizontalScrollBar()->maximum() > 0);
    chosen->horizontalScrollBar()->setValue(chosen->horizontalScrollBar()->maximum());
    // At the end, the name's last letters are in view, not cut off.
    const QRect item = chosen->visualItemRect(chosen->item(0));
    // QRect::right() is left + width - 1, so an item ending exactly at the edge gives the
    // viewport's width less 1. The check leaves two pixels of slack beyond that.
    QVERIFY2(item.right() <= chosen->viewport()->width() + 1,
             qPrintable(QStringLiteral("%1 > %2").arg(item.right()).arg(chosen->viewport()->width())));
    // "<<<" acts on the selected row, so one has to be chosen first.
    chosen->setCurrentRow(0);
    child<QPushButton>(d, "cmdRemoveFromList")->click();
    QTRY_VERIFY(!chosen->horizontalScrollBar()->isVisible());
}

void AddDialogTest::oneDialogAtATime() {
    h_->window->show();
    QVERIFY(QTest::qWaitForWindowActive(h_->window.get()));
    AddDialog* d = openDialog();
    // This pick marks the dialog: finding it again below shows that the same dialog came back with
    // its contents.
    pick(d, "b.jpg");

    // The main window stays usable; "Add" and F1 bring back the same dialog.
    h_->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(h_->window.get()));
    h_->window->findChild<QPushButton*>(QStringLiteral("cmdAdd"))->click();
    QCOMPARE(h_->addDialog(), d);
    h_->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(h_->window.get()));
    QTest::keyClick(h_->window.get(), Qt::Key_F1);
    QCOMPARE(h_->addDialog(), d);
    QCOMPARE(d->selectedFiles(), QStringList{dir_ + QStringLiteral("/b.jpg")});
    int dialogs = 0;
    // Each visible dialog adds 1. Hidden ones are not counted, since a top-level widget can
    // outlive its closing.
    for (QWidget* w : QApplication::topLevelWidgets()) dialogs += qobject_cast<AddDialog*>(w) && w->isVisible();
    QCOMPARE(dialogs, 1);

    // The picks go to the list as it stands when "Add Files" is pressed.
    h_->window->appendListItems({"/meanwhile.jpg"});
    child<QPushButton>(d, "OKButton")->click();
    waitGone();
    // The entry added while the dialog was open comes first, so the picks were appended to the
    // current list, not to a copy taken at opening.
    QCOMPARE(toQt(h_->list()), (QStringList{QStringLiteral("/meanwhile.jpg"), dir_ + QStringLiteral("/b.jpg")}));
}

void AddDialogTest::cancelAndCloseDiscardTheList() {
    // One pass leaves by the Cancel button, the other by closing the window; both must have the
    // same effect.
    for (bool closeBox : {false, true}) {
        AddDialog* d = openDialog();
        pick(d, "a.jpg");
        if (closeBox)
            d->close();
        else
            child<QPushButton>(d, "CancelButton")->click();
        waitGone();
        d = openDialog();
        QVERIFY(d->selectedFiles().isEmpty());
        // A newly opened dialog starts in the process's current folder again.
        QCOMPARE(d->dirPath(), dir_);
        d->close();
        waitGone();
    }
    QCOMPARE(h_->window->listCount(), 0);
}

void AddDialogTest::refusedNameIsReported() {
    // Double quotes are legal in file names on Unix file systems, so such a file can really turn
    // up in the list.
    writeFile(dir_ + QStringLiteral("/say \"cheese\".jpg"));
    AddDialog* d = openDialog();
    pick(d, "say \"cheese\".jpg");
    pick(d, "b.jpg");
    child<QPushButton>(d, "OKButton")->click();
    waitGone();
    // The refusal concerns one file only; the other pick is still added.
    QCOMPARE(toQt(h_->list()), QStringList{dir_ + QStringLiteral("/b.jpg")});
    QCOMPARE(int(h_->messages.shown.size()), 1);
    // Looks just for the file's name, so the rest of the message can be reworded freely.
    QVERIFY(QString::fromStdString(h_->messages.shown[0].text).contains(QStringLiteral("say \"cheese\".jpg")));
}

// Supplies main with an application object and runs the tests, with init and cleanup around each
// one and around each data row. The .moc include below is needed because a Q_OBJECT class is
// defined in this .cpp.
QTEST_MAIN(AddDialogTest)
#include "test_adddialog.moc"
