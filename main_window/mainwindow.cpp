#include "main_window/mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <limits>

#include "collections/adddialog.h"
#include "collections/filelistwidget.h"
#include "collections/preview.h"
#include "platform/qt/pngicon.h"
#include "platform/qt/twips.h"

namespace zelto {

namespace {

// The client area: white, the background picture at its own size in the
// top-left corner (never scaled or tiled), and the rule Line4.
class ClientArea : public QWidget {
public:
    explicit ClientArea(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }

protected:
    void paintEvent(QPaintEvent*) override {
        // Decoded at the first paint, so the window is mapped without waiting
        // for it. The picture is larger than the window: only the part the area
        // can show is kept (decoded again should the area grow).
        if (picture_.isNull() || !QRect(QPoint(), keptFor_).contains(rect())) {
            const QImage whole(QStringLiteral(":/assets/background.jpg"));
            picture_ = QPixmap::fromImage(whole.copy(rect() & whole.rect()));
            keptFor_ = size();
        }
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.drawPixmap(0, 0, picture_);
        const qreal dpi = screenDpi(this);
        p.setPen(QPen(palette().color(QPalette::WindowText), 1));
        const int y = twipsToPixels(840, dpi);
        p.drawLine(twipsToPixels(240, dpi), y, twipsToPixels(8160, dpi), y);
    }

private:
    QPixmap picture_;
    QSize keptFor_;
};

// The face that stands for MS Sans Serif, at the size and weight given.
QFont sansFont(qreal points, bool bold, bool underline = false) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

std::vector<std::string> toStdStrings(const QStringList& texts) {
    std::vector<std::string> out;
    out.reserve(std::size_t(texts.size()));
    for (const QString& t : texts) out.push_back(t.toStdString());
    return out;
}

constexpr int kClientWidthTwips = 8184;
constexpr int kClientHeightTwips = 5760;
constexpr int kRawBytesRole = Qt::UserRole;

}  // namespace

MainWindow::MainWindow(Ports ports, QWidget* parent) : QMainWindow(parent), app_(*this, ports) {
    setWindowTitle(QStringLiteral("Zelto - Veltrane"));
    setWindowIcon(pngIcon({QStringLiteral(":/assets/zelto.ico.png")}));
    // Only the minimise button: "Minimize and Run" is the window's own way down.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // The window's default face: 8 pt, as MS Sans Serif 8 would be.
    setFont(sansFont(8, false));
    buildControls();
    buildMenus();

    const qreal dpi = screenDpi(this);
    resize(twipsToPixels(kClientWidthTwips, dpi),
           twipsToPixels(kClientHeightTwips, dpi) + menuBar()->sizeHint().height());

    Timer1_ = new QTimer(this);
    Timer1_->setObjectName(QStringLiteral("Timer1"));
    Timer1_->setInterval(10000);
    connect(Timer1_, &QTimer::timeout, this, [this] { app_.Timer1_Timer(); });
    Timer1_->start();
}

MainWindow::~MainWindow() { app_.Form_Terminate(); }

void MainWindow::buildControls() {
    auto* client = new ClientArea(this);
    setCentralWidget(client);
    client->installEventFilter(this);
    const qreal dpi = screenDpi(this);
    auto place = [&](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(twipsRect(left, top, width, height, dpi));
    };
    auto label = [&](const char* name, const char* text, const QFont& font, int l, int t, int w, int h) {
        auto* lbl = new QLabel(QString::fromUtf8(text), client);
        lbl->setObjectName(QString::fromLatin1(name));
        lbl->setFont(font);
        lbl->setWordWrap(true);
        lbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        place(lbl, l, t, w, h);
        return lbl;
    };

    // Created in the order of the layout, so later controls lie above earlier ones.
    auto* Command3 = new QPushButton(QStringLiteral("Remove"), client);
    Command3->setObjectName(QStringLiteral("Command3"));
    place(Command3, 6720, 4320, 972, 372);
    auto* cmdAdd = new QPushButton(QStringLiteral("Add"), client);
    cmdAdd->setObjectName(QStringLiteral("cmdAdd"));
    place(cmdAdd, 5520, 4320, 972, 372);
    tCollection_ = new QLineEdit(client);
    tCollection_->setObjectName(QStringLiteral("tCollection"));
    tCollection_->setMaxLength(std::numeric_limits<int>::max());
    place(tCollection_, 120, 1440, 4572, 288);
    lstFileList_ = new FileListWidget(client);
    lstFileList_->setObjectName(QStringLiteral("lstFileList"));
    lstFileList_->setSelectionMode(QAbstractItemView::SingleSelection);
    lstFileList_->setUniformItemSizes(true);
    place(lstFileList_, 120, 2400, 4692, 3120);

    QLabel* label5 = label("Label5", "Quillon Software", sansFont(12, true), 5040, 0, 3012, 372);
    label5->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label("Label6", "Your currently selected image:", sansFont(7.8, true), 5280, 1680, 2652, 252);

    thumbnail_ = new QLabel(client);
    thumbnail_->setObjectName(QStringLiteral("thumbnail"));
    thumbnail_->setFrameStyle(QFrame::Box | QFrame::Plain);
    thumbnail_->setLineWidth(1);
    thumbnail_->setScaledContents(true);
    place(thumbnail_, 5280, 2040, 2652, 2172);

    label("instruc", "Drag files into list below to add, or click add button.", font(), 120, 1920, 4572, 432);
    QLabel* label4 =
        label("Label4", "Your images will rotate every 24 Hours.", sansFont(7.8, true), 5520, 1200, 2052, 492);
    label4->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label("Label3", "Files in Collection", sansFont(7.8, true, true), 120, 2160, 1812, 252);
    label("Label2", "Collection Path \\ Name", sansFont(7.8, true, true), 120, 1200, 2172, 252);
    status_ = label("status", "Status: Checking...", sansFont(9.6, true, true), 120, 480, 4692, 252);
    QPalette black = status_->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    status_->setPalette(black);
    label("Label1", "Zelto - Version 2.0", sansFont(7.8, true), 120, 120, 2532, 372);

    setTabOrder(lstFileList_, tCollection_);
    setTabOrder(tCollection_, cmdAdd);
    setTabOrder(cmdAdd, Command3);
    lstFileList_->setFocus();

    connect(Command3, &QPushButton::clicked, this, [this] { app_.Command3_Click(); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { app_.cmdAdd_Click(); });
    connect(lstFileList_, &FileListWidget::entryClicked, this, [this] { app_.lstFileList_Click(); });
    connect(lstFileList_, &FileListWidget::filesDropped, this,
            [this](const QStringList& paths) { app_.lstFileList_OLEDragDrop(toStdStrings(paths)); });
}

void MainWindow::buildMenus() {
    auto item = [this](QMenu* menu, const char* name, const char* caption, void (Application::*handler)(),
                       const QKeySequence& shortcut = {}) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(shortcut);
        // The shortcuts reach their commands whichever control has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, handler] { (app_.*handler)(); });
        return action;
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    item(file, "cmdClear", "&New Collection", &Application::cmdClear_Click);
    item(file, "cmdOpenCollection1", "&Open Collection", &Application::cmdOpenCollection1_Click);
    item(file, "cmdSaveChanges", "S&ave Changes", &Application::cmdSaveChanges_Click,
         QKeySequence(Qt::CTRL | Qt::Key_S));
    item(file, "cmdSaveCollection1", "&Save Collection As...", &Application::cmdSaveCollection1_Click);
    file->addSeparator()->setObjectName(QStringLiteral("break"));
    item(file, "cmdMinimize", "Minimize and Run", &Application::cmdMinimize_Click, QKeySequence(Qt::Key_F12));
    item(file, "cmdStopExit", "Stop Run and &Exit", &Application::cmdStopExit_Click);
    item(file, "ContinueExit", "Continue Run and E&xit", &Application::ContinueExit_Click);

    QMenu* list = menuBar()->addMenu(QStringLiteral("&List Options"));
    list->setObjectName(QStringLiteral("mnuList"));
    item(list, "cmdAddFile", "&Add File to List", &Application::cmdAddFile_Click, QKeySequence(Qt::Key_F1));
    item(list, "cmdRemoveFile", "&Remove File from List", &Application::cmdRemoveFile_Click, QKeySequence(Qt::Key_F2));

    QMenu* program = menuBar()->addMenu(QStringLiteral("&Program Options"));
    program->setObjectName(QStringLiteral("mnuProgramOptions"));
    item(program, "cmdRun1", "&Run Currrent Collection", &Application::cmdRun1_Click);
    item(program, "cmdStop1", "S&top Current Collection", &Application::cmdStop1_Click);
    program->addSeparator()->setObjectName(QStringLiteral("break2"));
    item(program, "cmdForce1", "&Force Wallpaper Change", &Application::cmdForce1_Click, QKeySequence(Qt::Key_F5));
}

// ---- MainView

int MainWindow::listCount() const { return lstFileList_->count(); }

std::string MainWindow::listItem(int index) const {
    const QListWidgetItem* it = lstFileList_->item(index);
    if (!it) return {};
    // Bytes that are no UTF-8 are kept beside the text, so a save writes back exactly those.
    const QVariant raw = it->data(kRawBytesRole);
    return raw.isValid() ? raw.toByteArray().toStdString() : it->text().toStdString();
}

void MainWindow::appendListItems(const std::vector<std::string>& items) {
    if (items.empty()) return;
    QStringList texts;
    texts.reserve(qsizetype(items.size()));
    for (const std::string& text : items) texts.append(QString::fromStdString(text));
    const int first = lstFileList_->count();
    // One insertion for the whole block: a 32767-entry collection appears at once.
    lstFileList_->addItems(texts);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (texts[qsizetype(i)].toStdString() == items[i]) continue;
        lstFileList_->item(first + int(i))->setData(kRawBytesRole, QByteArray::fromStdString(items[i]));
    }
}

void MainWindow::removeListItem(int index) { delete lstFileList_->takeItem(index); }

void MainWindow::clearList() {
    const QSignalBlocker quiet(lstFileList_);
    lstFileList_->clear();
}

int MainWindow::listIndex() const {
    const int row = lstFileList_->currentRow();
    const QListWidgetItem* it = lstFileList_->item(row);
    return it && it->isSelected() ? row : -1;
}

void MainWindow::selectListItem(int index) {
    if (index < 0) {
        lstFileList_->setCurrentRow(-1);
        return;
    }
    lstFileList_->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

std::string MainWindow::collectionText() const {
    // A name that is no UTF-8 shows with stand-ins for its bytes; until the user
    // edits the box, it still names the file it showed.
    if (tCollection_->text() == shownCollection_) return rawCollection_;
    return tCollection_->text().toStdString();
}

void MainWindow::setCollectionText(const std::string& text) {
    rawCollection_ = text;
    shownCollection_ = QString::fromStdString(text);
    tCollection_->setText(shownCollection_);
}
std::string MainWindow::status() const { return status_->text().toStdString(); }
void MainWindow::setStatus(const std::string& text) { status_->setText(QString::fromStdString(text)); }
bool MainWindow::timerEnabled() const { return Timer1_->isActive(); }

void MainWindow::setTimerEnabled(bool enabled) {
    if (enabled && !Timer1_->isActive()) Timer1_->start();
    if (!enabled) Timer1_->stop();
}

void MainWindow::Form_Load() {
    app_.Form_Load();
    // A window that is never shown, or starts minimised, applies the picture at once; a shown one
    // after its first paint (see eventFilter).
    QTimer::singleShot(0, this, [this] {
        if (!isVisible() || isMinimized()) app_.Form_Shown();
    });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == centralWidget() && event->type() == QEvent::Paint && app_.shownPending())
        QTimer::singleShot(0, this, [this] { app_.Form_Shown(); });
    return QMainWindow::eventFilter(watched, event);
}

WindowState MainWindow::windowState() const {
    if (isMinimized()) return WindowState::Minimized;
    return isHidden() ? WindowState::Hidden : WindowState::Normal;
}

void MainWindow::minimizeWindow() {
    setWindowState((QMainWindow::windowState() & ~Qt::WindowActive) | Qt::WindowMinimized);
}

void MainWindow::restoreWindow() {
    if (isMinimized()) setWindowState((QMainWindow::windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::unloadWindow() { close(); }

Result MainWindow::showPreview(const std::string& path) {
    QString error;
    const QImage image = loadPreview(QString::fromStdString(path), thumbnail_->contentsRect().size(), &error);
    if (image.isNull()) return Result::failure(error.toStdString());
    thumbnail_->setPixmap(QPixmap::fromImage(image));
    return Result::success();
}

void MainWindow::showAddDialog() {
    if (!add_) {
        // Modeless and without an owner: the main window stays usable, and the
        // dialog outlives it until closed.
        add_ = new AddDialog(nullptr);
        add_->setAttribute(Qt::WA_DeleteOnClose);
        connect(add_, &AddDialog::filesPicked, this,
                [this](const QStringList& entries) { app_.addFilesPicked(toStdStrings(entries)); });
    }
    add_->show();
    add_->raise();
    add_->activateWindow();
}

void MainWindow::post(std::function<void()> task) {
    // Queued to the window's thread; dropped with the window if it goes first.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // An exit command has asked already; the close box asks now, the session's end never.
    if (!app_.Form_QueryUnload(sessionEnding_ ? UnloadMode::SessionEnd : UnloadMode::CloseBox)) {
        event->ignore();
        return;
    }
    // The close box leaves the rotation running, as "Continue Run and Exit"
    // does; the icon goes with the window even while an Add Files dialog stays.
    app_.Form_Terminate();
    event->accept();
}

void MainWindow::sessionEnding() { sessionEnding_ = true; }

void MainWindow::changeEvent(QEvent* event) {
    // The user is back at the window: a logout that was cancelled is over.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) sessionEnding_ = false;
    QMainWindow::changeEvent(event);
}

}  // namespace zelto
