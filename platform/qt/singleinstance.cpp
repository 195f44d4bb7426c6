#include "platform/qt/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QLocalSocket>

#include <cstdint>
#include <cstdio>

namespace zelto {

namespace {

constexpr int kConnectWaitMs = 2000;
constexpr int kLockWaitMs = 5000;

// A stable name for the store's folder (FNV-1a), short enough for a socket path.
QString folderKey(const std::string& folder) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : folder) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return QString::number(hash, 16).rightJustified(16, QLatin1Char('0'));
}

}  // namespace

QString SingleInstance::socketFor(const Environment& env, const XdgFolders& folders) {
    // Keyed by the store, so programs with separate stores (another HOME) never meet.
    const QString key = folderKey(folders.systemFolder().string());
    const std::string runtime = environmentValue(env, "XDG_RUNTIME_DIR");
    if (!runtime.empty() && std::filesystem::path(runtime).is_absolute())
        return QDir(QString::fromStdString(runtime)).filePath(QStringLiteral("zelto-") + key);
    return QDir(QDir::tempPath()).filePath(QStringLiteral("zelto-%1-%2").arg(QString::number(::getuid()), key));
}

SingleInstance::SingleInstance(QString socket, QObject* parent) : QObject(parent), socket_(std::move(socket)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOver(const std::string& file) {
    // Two programs started at once must not both find no one and both listen.
    // A plain advisory lock: the kernel lets go of it when its holder dies.
    const QByteArray lockPath = QFile::encodeName(socket_ + QStringLiteral(".lock"));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0) {
        for (int waited = 0; ::flock(lock, LOCK_EX | LOCK_NB) != 0 && waited < kLockWaitMs; waited += 10)
            ::usleep(10000);
    }
    struct Unlock {
        int fd;
        ~Unlock() {
            if (fd >= 0) ::close(fd);
        }
    } unlock{lock};

    QLocalSocket peer;
    peer.connectToServer(socket_);
    if (peer.waitForConnected(kConnectWaitMs)) {
        peer.write(file.data(), qint64(file.size()));
        peer.flush();
        peer.disconnectFromServer();
        if (peer.state() == QLocalSocket::UnconnectedState || peer.waitForDisconnected(kConnectWaitMs)) return true;
    }

    // No one answers: what is there is a crashed program's socket.
    QLocalServer::removeServer(socket_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    if (!server_->listen(socket_))
        std::fprintf(stderr, "zelto: cannot listen on %s (%s); a later start opens a second window\n",
                     qPrintable(socket_), qPrintable(server_->errorString()));
    return false;
}

void SingleInstance::accept() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        peer->setParent(this);
        // The whole message is the file's name; it is complete when the peer hangs up.
        connect(peer, &QLocalSocket::disconnected, this, [this, peer] { received(peer); });
        if (peer->state() != QLocalSocket::ConnectedState) received(peer);
    }
}

void SingleInstance::received(QLocalSocket* peer) {
    if (peer->property("handled").toBool()) return;
    peer->setProperty("handled", true);
    const QByteArray bytes = peer->readAll();
    peer->deleteLater();
    emit anotherStart(bytes.toStdString());
}

}  // namespace zelto
