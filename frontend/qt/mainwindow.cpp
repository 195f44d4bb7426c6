#include "frontend/qt/mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <algorithm>
#include <limits>
#include <utility>

#include "app/windowlayout.h"
#include "frontend/qt/adddialog.h"
#include "frontend/qt/filelistwidget.h"
#include "frontend/qt/preview.h"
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
        for (const layout::Control& c : layout::controls())
            if (c.kind == layout::Kind::Rule) p.fillRect(ruleRect(c.box, dpi), palette().color(QPalette::WindowText));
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

QFont faceFont(const layout::Face& face) { return sansFont(face.tenthsOfPoint / 10.0, face.bold, face.underline); }

Qt::Alignment alignmentOf(layout::Align align) {
    switch (align) {
        case layout::Align::Center: return Qt::AlignHCenter;
        case layout::Align::Right: return Qt::AlignRight;
        case layout::Align::Left: break;
    }
    return Qt::AlignLeft;
}

std::vector<std::string> toStdStrings(const QStringList& texts) {
    std::vector<std::string> out;
    out.reserve(std::size_t(texts.size()));
    for (const QString& t : texts) out.push_back(t.toStdString());
    return out;
}

constexpr int kRawBytesRole = FileListWidget::kRawBytesRole;

}  // namespace

MainWindow::MainWindow(Ports ports, QWidget* parent) : QMainWindow(parent), tray_(ports.tray), app_(*this, ports) {
    setWindowTitle(QString::fromUtf8(layout::kCaption.data(), qsizetype(layout::kCaption.size())));
    // Both sizes: task bars and window lists pick the small one.
    setWindowIcon(pngIcon({QStringLiteral(":/assets/zelto-16.png"), QStringLiteral(":/assets/zelto.ico.png")}));
    // Only the minimise button: "Minimize and Run" is the window's own way down.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // The window's default face: 8 pt, as MS Sans Serif 8 would be.
    setFont(faceFont(layout::kDefaultFace));
    buildControls();
    buildMenus();

    const qreal dpi = screenDpi(this);
    resize(twipsToPixels(layout::kClientWidth, dpi),
           twipsToPixels(layout::kClientHeight, dpi) + menuBar()->sizeHint().height());

    Timer1_ = new QTimer(this);
    Timer1_->setObjectName(QStringLiteral("Timer1"));
    Timer1_->setInterval(layout::kTimerInterval);
    connect(Timer1_, &QTimer::timeout, this, [this] { app_.Timer1_Timer(); });
    Timer1_->start();
}

MainWindow::~MainWindow() {
    // A page's preview still being laid out: its thread ends within the layout's bounds.
    for (QThread* worker : findChildren<QThread*>(Qt::FindDirectChildrenOnly)) worker->wait();
    app_.Form_Terminate();
}

void MainWindow::buildControls() {
    auto* client = new ClientArea(this);
    setCentralWidget(client);
    client->installEventFilter(this);
    const qreal dpi = screenDpi(this);

    std::vector<std::pair<int, QWidget*>> tabOrder;
    for (const layout::Control& c : layout::controls()) {
        const QString name = QString::fromUtf8(c.name.data(), qsizetype(c.name.size()));
        const QString text = QString::fromUtf8(c.text.data(), qsizetype(c.text.size()));
        QWidget* widget = nullptr;
        switch (c.kind) {
            case layout::Kind::Button: {
                auto* button = new QPushButton(text, client);
                connect(button, &QPushButton::clicked, this, [this, click = c.click] { (app_.*click)(); });
                widget = button;
                break;
            }
            case layout::Kind::TextBox: {
                tCollection_ = new QLineEdit(client);
                tCollection_->setMaxLength(std::numeric_limits<int>::max());
                widget = tCollection_;
                break;
            }
            case layout::Kind::List: {
                lstFileList_ = new FileListWidget(client);
                lstFileList_->setSelectionMode(QAbstractItemView::SingleSelection);
                lstFileList_->setUniformItemSizes(true);
                connect(lstFileList_, &FileListWidget::entryClicked, this,
                        [this, click = c.click] { (app_.*click)(); });
                connect(lstFileList_, &FileListWidget::filesDropped, this,
                        [this](const QStringList& paths) { app_.lstFileList_OLEDragDrop(toStdStrings(paths)); });
                widget = lstFileList_;
                break;
            }
            case layout::Kind::Label: {
                auto* label = new QLabel(text, client);
                label->setWordWrap(true);
                label->setAlignment(alignmentOf(c.align) | Qt::AlignTop);
                if (c.black) {
                    QPalette black = label->palette();
                    black.setColor(QPalette::WindowText, Qt::black);
                    label->setPalette(black);
                }
                if (c.name == "status") status_ = label;
                widget = label;
                break;
            }
            case layout::Kind::Picture: {
                thumbnail_ = new QLabel(client);
                thumbnail_->setFrameStyle(QFrame::Box | QFrame::Plain);
                thumbnail_->setLineWidth(1);
                thumbnail_->setScaledContents(true);
                widget = thumbnail_;
                break;
            }
            case layout::Kind::Rule:  // drawn by the client area
            case layout::Kind::DropDown:
            case layout::Kind::FolderList: continue;  // the Add Files dialog's kinds
        }
        widget->setObjectName(name);
        if (!(c.face == layout::kDefaultFace)) widget->setFont(faceFont(c.face));
        widget->setGeometry(twipsRect(c.box, dpi));
        if (c.tabIndex >= 0) tabOrder.emplace_back(c.tabIndex, widget);
    }
    std::sort(tabOrder.begin(), tabOrder.end());
    for (std::size_t i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
    if (!tabOrder.empty()) tabOrder.front().second->setFocus();
}

void MainWindow::buildMenus() {
    for (const layout::Menu& m : layout::menus()) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(m.caption.data(), qsizetype(m.caption.size())));
        // A drop-down is a window of its own, which takes no font from the bar.
        menu->setFont(menuBar()->font());
        menu->setObjectName(QString::fromUtf8(m.name.data(), qsizetype(m.name.size())));
        for (const layout::MenuItem& item : m.items) {
            const QString name = QString::fromUtf8(item.name.data(), qsizetype(item.name.size()));
            if (item.separator()) {
                menu->addSeparator()->setObjectName(name);
                continue;
            }
            QAction* action = menu->addAction(QString::fromUtf8(item.caption.data(), qsizetype(item.caption.size())));
            action->setObjectName(name);
            action->setShortcut(QKeySequence(QString::fromStdString(layout::shortcutText(item.shortcut))));
            // The shortcuts reach their commands whichever control has the focus.
            action->setShortcutContext(Qt::WindowShortcut);
            connect(action, &QAction::triggered, this, [this, handler = item.handler] { (app_.*handler)(); });
        }
    }
}

void MainWindow::fillTrayMenu(QMenu* menu) {
    menu->setFont(menuBar()->font());
    for (const layout::MenuItem& item : layout::trayMenu()) {
        if (item.separator()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(item.caption.data(), qsizetype(item.caption.size())));
        action->setObjectName(QString::fromUtf8(item.name.data(), qsizetype(item.name.size())));
        connect(action, &QAction::triggered, this, [this, handler = item.handler] { (app_.*handler)(); });
    }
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

void MainWindow::start(const StartOptions& options, bool trayAvailable) {
    switch (life_->start(app_, options, trayAvailable)) {
        case ProgramLife::FirstShow::Window: show(); break;
        case ProgramLife::FirstShow::Tray: tray_.AddTrayIcon(); break;
        case ProgramLife::FirstShow::Minimized: showMinimized(); break;
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == centralWidget() && event->type() == QEvent::Paint) app_.windowPainted();
    return QMainWindow::eventFilter(watched, event);
}

WindowState MainWindow::windowState() const {
    if (isMinimized()) return WindowState::Minimized;
    return isHidden() ? WindowState::Hidden : WindowState::Normal;
}

void MainWindow::minimizeWindow() {
    if (minimizeToTray_ && QSystemTrayIcon::isSystemTrayAvailable()) {
        hide();
        minimizeToTray_->AddTrayIcon();
        return;
    }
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
    ++previewGeneration_;
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    if (pageRenderer_ && (suffix == QLatin1String("htm") || suffix == QLatin1String("html"))) {
        showPage(QString::fromStdString(path));
        return Result::success();
    }
    const Expected<QImage, QString> image =
        loadPreview(QString::fromStdString(path), thumbnail_->contentsRect().size());
    if (!image) return Result::failure(image.error().toStdString());
    thumbnail_->setPixmap(QPixmap::fromImage(*image));
    return Result::success();
}

void MainWindow::showPage(const QString& page) {
    const int generation = previewGeneration_;
    const QSize box = thumbnail_->contentsRect().size();
    const QScreen* screen = this->screen();
    const QSize screenSize = screen ? (QSizeF(screen->size()) * screen->devicePixelRatio()).toSize()
                                    : QSize(1920, 1080);
    const QPointer<MainWindow> self(this);
    QThread* worker = QThread::create([self, render = pageRenderer_, page, screenSize, box, generation] {
        // A page that cannot be laid out leaves the box empty: the entry is still a wallpaper.
        const QImage image = render(page, screenSize, box).value_or(QImage());
        QMetaObject::invokeMethod(
            qApp,
            [self, image, generation] {
                // Only the newest click shows; a page that cannot be laid out leaves the box empty.
                if (self && generation == self->previewGeneration_)
                    self->thumbnail_->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
            },
            Qt::QueuedConnection);
    });
    worker->setParent(this);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void MainWindow::showAddDialog() {
    if (!add_) {
        // Modeless and without an owner: the main window stays usable, and the
        // dialog outlives it until closed.
        add_ = new AddDialog(nullptr);
        add_->setAttribute(Qt::WA_DeleteOnClose);
        connect(add_, &AddDialog::filesPicked, this,
                [this](const QStringList& entries) { app_.addFilesPicked(toStdStrings(entries)); });
        if (life_) {
            life_->windowOpened();
            // The dialog may outlive this window: the program is told directly.
            connect(add_, &QObject::destroyed, qApp, [life = life_] { life->windowClosed(); });
        }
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
