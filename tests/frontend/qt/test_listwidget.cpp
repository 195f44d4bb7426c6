/*
 * Exercises the file list and its preview box with synthetic drops, clicks, keys and direct calls,
 * on a window opened anew for each test. Two things are read back throughout: the messages the
 * harness recorded, which tell of refusals and failed previews, and the pixmap in the preview
 * label, which tells whether the picture changed. Where the saved flag matters, a test saves first
 * and then looks at whether the action cleared it. The last test builds its own window around the
 * real file dialog instead.
 */
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "frontend/qt/filelistwidget.h"
#include "frontend/qt/qtfiledialog.h"
#include "listtesting.h"
#include "support/windowharness.h"

using namespace zelto;
using namespace zelto::test;

namespace {

// A picture whose left half is red and right half blue, four times as wide as high.
void writeHalves(const QString& path, const char* format) {
    // Columns 0 to 79 stay red and 80 to 159 turn blue, so the colour border lies exactly in the
    // middle.
    QImage image(160, 40, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() / 2; x < image.width(); ++x) image.setPixel(x, y, qRgb(0, 0, 255));
    QVERIFY(image.save(path, format));
}

// The names of a table row.
QStringList names(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* n : list) out.append(QString::fromUtf8(n));
    return out;
}

// Allows each channel to be off by up to 39, because JPEG is lossy and scaling blends neighbouring
// pixels. For pure red, (250, 10, 8) passes and (200, 0, 0) does not.
bool near(QRgb pixel, QColor want) {
    return qAbs(qRed(pixel) - want.red()) < 40 && qAbs(qGreen(pixel) - want.green()) < 40 &&
           qAbs(qBlue(pixel) - want.blue()) < 40;
}

}  // namespace

class ListWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        h_ = std::make_unique<WindowHarness>();
        h_->open();
        dir_ = QString::fromStdString(h_->home.path().string()) + QStringLiteral("/pics");
        QVERIFY(QDir().mkpath(dir_));
    }
    void cleanup() { h_.reset(); }

    void drop_data();
    void drop();
    void dropWithoutFileListAddsNothing();
    void previewStretchesThePicture_data();
    void previewStretchesThePicture();
    void previewFailureKeepsThePicture_data();
    void previewFailureKeepsThePicture();
    void oneClickOnePreview();
    void removeButton();
    void removeAfterSaveAsAsksForASaveBeforeRun();

private:
    FileListWidget* list() { return h_->fileList(); }
    QString pic(const QString& name) { return dir_ + u'/' + name; }
    // Puts entries in the list without a drop. The files need not exist: several tests add paths
    // that were never written.
    void add(const QStringList& paths) {
        std::vector<std::string> items;
        for (const QString& p : paths) items.push_back(p.toStdString());
        h_->window->appendListItems(items);
    }
    // Item rectangles are relative to the viewport, so the click is sent there and not to the list
    // widget around it. The row must exist.
    void clickRow(int row) {
        const QRect r = list()->visualItemRect(list()->item(row));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Copies the preview's present picture, so that a test can hold it and compare pixels later.
    // It is a null image while no picture has been shown.
    QImage shown() { return h_->thumbnail()->pixmap().toImage(); }

    std::unique_ptr<WindowHarness> h_;
    QString dir_;
};

void ListWidgetTest::drop_data() {
    QTest::addColumn<QStringList>("dropped");  // names under the pictures folder, or URLs with a scheme
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<int>("messages");

    // Only the last three characters count, in either case: "b.jpeg" ends in "peg" and "c.html" in
    // "tml", so both are passed over without a message, while "d.htm" is taken.
    QTest::newRow("by the last three letters")
        << names({"a.JPG", "b.jpeg", "c.html", "d.htm", "e.png", "f.bmp"}) << names({"a.JPG", "d.htm", "f.bmp"}) << 0;
    // "xjpg" passes without a dot, and "gi" covers a name shorter than the three characters
    // compared.
    QTest::newRow("no dot needed") << names({"xjpg", "short", "gi"}) << names({"xjpg"}) << 0;
    // drop() creates this folder beforehand, so the row shows that a matching name is enough.
    QTest::newRow("a folder named x.bmp") << names({"x.bmp"}) << names({"x.bmp"}) << 0;
    QTest::newRow("the same file twice") << names({"a.gif", "a.gif"}) << names({"a.gif", "a.gif"}) << 0;
    // The second URL has the file scheme but names another host, so the scheme alone must not make
    // it local.
    QTest::newRow("non-local URLs skipped")
        << names({"http://example.com/p.jpg", "file://elsewhere.example/share/q.jpg", "g.gif"}) << names({"g.gif"})
        << 0;
    // In the URL the space and the percent sign are escaped; the list must hold the plain path
    // again.
    QTest::newRow("space and escapes") << names({"my pictures/sea 100%.jpg"}) << names({"my pictures/sea 100%.jpg"})
                                       << 0;
    // The refused name costs one message and does not end the drop: the file after it is still
    // added.
    QTest::newRow("a quote is refused") << names({"say \"cheese\".jpg", "h.jpg"}) << names({"h.jpg"}) << 1;
}

void ListWidgetTest::drop() {
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, added);
    QFETCH(int, messages);
    QVERIFY(QDir().mkpath(pic(QStringLiteral("x.bmp"))));
    // An entry already present shows that dropped files go behind what is there and replace
    // nothing.
    add({QStringLiteral("/old/first.jpg")});
    // Sets the saved flag that the last check expects to find still set after the drop.
    h_->saveAs();

    QList<QUrl> urls;
    // A name holding "://" is used as a URL as it stands; the rest become local files under the
    // pictures folder.
    for (const QString& d : dropped)
        urls.append(d.contains(QStringLiteral("://")) ? QUrl(d) : QUrl::fromLocalFile(pic(d)));
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = list()->viewport()->rect().center();
    // Offers both copy and move, so that the choice is left to the list and can be checked on the
    // drop event.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(list()->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropEvent(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(list()->viewport(), &dropEvent);
    // A move would make the file manager delete the originals.
    QCOMPARE(dropEvent.dropAction(), Qt::CopyAction);

    QStringList want{QStringLiteral("/old/first.jpg")};
    for (const QString& a : added) want.append(pic(a));
    QCOMPARE(toQt(h_->list()), want);
    QCOMPARE(int(h_->messages.shown.size()), messages);
    QVERIFY(h_->window->application().form().CollectionSaved);
}

void ListWidgetTest::dropWithoutFileListAddsNothing() {
    add({QStringLiteral("/old/first.jpg")});
    QMimeData data;
    data.setText(pic(QStringLiteral("a.jpg")));  // what a drag out of the list carries
    const QPoint at = list()->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(list()->viewport(), &enter);
    QVERIFY(!enter.isAccepted());
    // A real drag would not get this far after the refused enter. The drop is sent all the same,
    // so that the drop handling is checked by itself.
    QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(list()->viewport(), &dropEvent);
    QCOMPARE(toQt(h_->list()), QStringList{QStringLiteral("/old/first.jpg")});
    QVERIFY(h_->messages.shown.empty());
}

void ListWidgetTest::previewStretchesThePicture_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("bitmap") << "wide.bmp" << QByteArray("BMP");
    QTest::newRow("jpeg") << "wide.jpg" << QByteArray("JPEG");
}

void ListWidgetTest::previewStretchesThePicture() {
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    writeHalves(pic(name), format.constData());
    add({pic(name)});
    h_->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(h_->window.get()));
    clickRow(0);
    QVERIFY(h_->messages.shown.empty());

    // Decoded at the box's size, then drawn to fill it: the picture is as high
    // as the box although it is four times wider than high.
    QLabel* box = h_->thumbnail();
    const QRect inside = box->contentsRect();
    QCOMPARE(box->pixmap().size(), inside.size());
    const QImage drawn = box->grab().toImage();
    // The corners are sampled two pixels inside the edge. In a box of about 177 by 145 pixels, a
    // picture that kept its shape would be only some 44 pixels high, and the corners would show no
    // red or blue.
    const int x0 = inside.left() + 2, x1 = inside.right() - 2, y0 = inside.top() + 2, y1 = inside.bottom() - 2;
    QVERIFY(near(drawn.pixel(x0, y0), Qt::red));
    QVERIFY(near(drawn.pixel(x0, y1), Qt::red));
    QVERIFY(near(drawn.pixel(x1, y0), Qt::blue));
    QVERIFY(near(drawn.pixel(x1, y1), Qt::blue));
    // Four pixels to either side of the centre the colours must already be pure, which pins the
    // border to the middle of the box and rules out a cropped or shifted picture.
    QVERIFY(near(drawn.pixel(inside.center().x() - 4, inside.center().y()), Qt::red));
    QVERIFY(near(drawn.pixel(inside.center().x() + 4, inside.center().y()), Qt::blue));
}

void ListWidgetTest::previewFailureKeepsThePicture_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");  // empty: no such file
    QTest::newRow("missing file") << "gone.jpg" << QByteArray();
    QTest::newRow("html page") << "page.htm" << QByteArray("<html><body><h1>Hello</h1></body></html>\n");
    QTest::newRow("corrupt jpeg") << "broken.jpg" << QByteArray("\xFF\xD8\xFF\xE0 not really a jpeg", 22);
    // The content "dir" is a marker: the test makes a folder of that name instead of writing a
    // file.
    QTest::newRow("folder") << "folder.bmp" << QByteArray("dir");
}

void ListWidgetTest::previewFailureKeepsThePicture() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    writeHalves(pic(QStringLiteral("good.bmp")), "BMP");
    if (content == "dir") {
        QVERIFY(QDir().mkpath(pic(name)));
    } else if (!content.isEmpty()) {
        writeFile(pic(name), content);
    }
    add({pic(QStringLiteral("good.bmp")), pic(name)});
    // A good picture has to be showing first, otherwise a failure that cleared the box could not
    // be told from one that left it alone.
    h_->window->selectListItem(0);
    const QImage before = shown();
    QVERIFY(!before.isNull());

    h_->window->selectListItem(1);
    QCOMPARE(int(h_->messages.shown.size()), 1);
    const auto& box = h_->messages.shown[0];
    QVERIFY2(!box.text.empty(), "the reader's description");
    QCOMPARE(box.title, std::string("Zelto"));
    QCOMPARE(box.buttons, MessageButtons::Ok);
    // QImage compares pixel by pixel, so this holds only if the good picture is still there
    // unaltered.
    QCOMPARE(shown(), before);
    QCOMPARE(h_->window->listCount(), 2);
}

// Each newly selected entry is previewed once, whether the mouse, the keys or
// the program selected it; clicking the selected entry again previews it again.
void ListWidgetTest::oneClickOnePreview() {
    for (const char* n : {"a.htm", "b.htm", "c.htm"}) writeFile(pic(QLatin1String(n)), "<html></html>");
    add({pic(QStringLiteral("a.htm")), pic(QStringLiteral("b.htm")), pic(QStringLiteral("c.htm"))});
    h_->window->show();
    QVERIFY(QTest::qWaitForWindowActive(h_->window.get()));
    // Previewing one of these pages raises one message here, as the html row of the failure test
    // shows, so the number of messages is the number of previews.
    auto previews = [&] { return int(h_->messages.shown.size()); };

    clickRow(1);
    QCOMPARE(previews(), 1);
    clickRow(1);
    QCOMPARE(previews(), 2);
    // The key goes to the list with row 1 selected, so Down moves to row 2 and counts as a new
    // selection.
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Down);
    QCOMPARE(list()->currentRow(), 2);
    QCOMPARE(previews(), 3);
    h_->window->selectListItem(0);
    QCOMPARE(previews(), 4);
}

void ListWidgetTest::removeButton() {
    writeHalves(pic(QStringLiteral("a.bmp")), "BMP");
    // The same path stands first and last, so removing row 0 must go by position: the later copy
    // has to survive. The middle file is never written.
    add({pic(QStringLiteral("a.bmp")), pic(QStringLiteral("b.bmp")), pic(QStringLiteral("a.bmp"))});
    h_->saveAs();
    auto* remove = h_->window->findChild<QPushButton*>(QStringLiteral("Command3"));
    QVERIFY(remove);

    // Nothing is selected yet, so the button only asks for a selection; the list and the saved
    // flag stay as they were.
    remove->click();
    QCOMPARE(h_->texts(), std::vector<std::string>{"Please select a file first!"});
    QCOMPARE(h_->window->listCount(), 3);
    QVERIFY(h_->window->application().form().CollectionSaved);

    h_->window->selectListItem(0);
    const QImage before = shown();
    QVERIFY(!before.isNull());
    remove->click();
    QCOMPARE(toQt(h_->list()), (QStringList{pic(QStringLiteral("b.bmp")), pic(QStringLiteral("a.bmp"))}));
    QVERIFY(!h_->window->application().form().CollectionSaved);
    // The preview keeps the removed entry's picture, and nothing is selected.
    QCOMPARE(shown(), before);
    QCOMPARE(h_->window->listIndex(), -1);
    // Still just the message from the first click. Had the selection moved on to the missing
    // b.bmp, its failed preview would have added another.
    QCOMPARE(int(h_->messages.shown.size()), 1);
}

// Saved through the real file dialog (answered as a user types a name), then
// an entry removed: Run refuses until the collection is saved again.
void ListWidgetTest::removeAfterSaveAsAsksForASaveBeforeRun() {
    // Declared before the window that is given it, so it is destroyed after that window.
    QtFileDialog realDialog;
    MainWindow w(Ports{h_->messages, realDialog, h_->dates, h_->settings, h_->system, h_->wallpaper, h_->tray,
                       h_->storeLock, h_->autostart});
    realDialog.setParent(&w);
    w.appendListItems({pic(QStringLiteral("a.jpg")).toStdString(), pic(QStringLiteral("b.jpg")).toStdString()});
    const QString target = dir_ + QStringLiteral("/mine.zel");

    bool answered = false;
    // The save command blocks in the modal dialog, so the answer has to be queued beforehand; the
    // timer fires inside the dialog's own event loop. If no dialog or name field is found,
    // answered stays false and the test fails.
    QTimer::singleShot(0, &w, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* name = modal ? modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name) return;
        name->setText(target);
        QTest::keyClick(name, Qt::Key_Return);
        answered = true;
    });
    w.application().cmdSaveCollection1_Click();
    QVERIFY(answered);
    QVERIFY(QFile::exists(target));
    QVERIFY(w.application().form().CollectionSaved);

    w.selectListItem(1);
    w.application().Command3_Click();
    QVERIFY(!w.application().form().CollectionSaved);
    // Drops whatever the save and the removal reported, so that the comparison below sees only
    // what Run says.
    h_->messages.shown.clear();
    w.application().cmdRun1_Click();
    QCOMPARE(h_->texts(), std::vector<std::string>{"Please save your collection before starting"});
}

QTEST_MAIN(ListWidgetTest)
#include "test_listwidget.moc"
