// Another program for drag and drop tests: a window at a given place that
// starts a drag of the files named on its command line when pressed, and
// prints the text of whatever is dropped on it.
//   zelto_dragpeer X Y FILE...
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class Peer : public QWidget {
public:
    explicit Peer(QList<QUrl> urls) : urls_(std::move(urls)) { setAcceptDrops(true); }

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* data = new QMimeData;
        data->setUrls(urls_);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction | Qt::MoveAction);
    }
    void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override {
        std::printf("dropped:%s\n", qPrintable(e->mimeData()->text()));
        // The file list exactly as it came, bytes and all.
        const QByteArray uris = e->mimeData()->data(QStringLiteral("text/uri-list"));
        std::printf("uri-list:%s\n", uris.trimmed().replace("\r\n", " ").constData());
        std::fflush(stdout);
        e->acceptProposedAction();
    }

private:
    QList<QUrl> urls_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 3) return 2;
    QList<QUrl> urls;
    for (qsizetype i = 3; i < args.size(); ++i) urls.append(QUrl::fromLocalFile(args[i]));
    Peer peer(urls);
    peer.setGeometry(args[1].toInt(), args[2].toInt(), 200, 200);
    peer.show();
    QTimer::singleShot(300, &peer, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
