#include "platform/qt/singleinstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace zelto {

namespace {

constexpr int kConnectWaitMs = 2000;
constexpr int kLockWaitMs = 5000;
// Later starts send their message at once: a connection silent for longer is
// none of ours, and of more than this many at a time the oldest goes.
constexpr int kSilenceMs = 5000;
constexpr std::size_t kMaxPeers = 16;
// Out of file descriptors: accepting again at once would only spin.
constexpr int kAcceptPauseMs = 250;
// A request starts with a byte that no file's name holds; a file's name is
// absolute or empty, so a program of an older version takes none for a file.
constexpr char kRequestMark = '\0';
// A file's name with room to spare: a peer that sends more is none of ours.
constexpr std::size_t kMaxMessage = std::size_t{64} * 1024;
// Sent at once when a request arrives, before its reply: a program that does
// not say even this within kConnectWaitMs is hung (or stopped) and is given up
// on. No reply starts with it (a reply starts with its status's digits).
constexpr char kTaken = '+';
// The reply itself may wait for a slow desktop to take a picture; every
// desktop call has its own bound, well within this.
constexpr int kReplyWaitMs = 30000;

// A stable name for the store's folder (FNV-1a), short enough for a socket path.
QString folderKey(const std::string& folder) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : folder) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return QString::number(hash, 16).rightJustified(16, QLatin1Char('0'));
}

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Two programs started at once must not both find no one and both listen.
// A plain advisory lock: the kernel lets go of it when its holder dies. The
// file is never reached through a link, and must be this user's own.
Fd startLock(const QString& socket) {
    const QByteArray lockPath = QFile::encodeName(socket + QStringLiteral(".lock"));
    Fd lock{::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600)};
    struct stat st {};
    if (lock.fd >= 0 && (::fstat(lock.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())) return Fd{-1};
    if (lock.fd >= 0) {
        for (int waited = 0; ::flock(lock.fd, LOCK_EX | LOCK_NB) != 0 && waited < kLockWaitMs; waited += 10)
            ::usleep(10000);
    }
    return lock;
}

bool addressOf(const QByteArray& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return true;
}

// Only this user's own programs talk: a socket in the shared temporary folder
// may be anyone's.
bool sameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// Connected to the program listening on `socket`, or -1 when none does. A
// listener whose queue stays full (one that never accepts) is waited for only
// so long, and one of another user counts as none.
Fd connectTo(const QString& socket) {
    sockaddr_un address{};
    if (!addressOf(QFile::encodeName(socket), address)) return Fd{-1};
    Fd peer{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (peer.fd < 0) return Fd{-1};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectWaitMs);
    while (::connect(peer.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if ((errno != EAGAIN && errno != EINTR) || std::chrono::steady_clock::now() >= end) return Fd{-1};
        ::usleep(10000);
    }
    if (!sameUser(peer.fd)) return Fd{-1};
    // Blocking from here: the asker's reply may wait for the user.
    const int flags = ::fcntl(peer.fd, F_GETFL);
    if (flags < 0 || ::fcntl(peer.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return Fd{-1};
    return peer;
}

// The folder of the socket and its lock: made when missing, and only used
// when it is a folder of this user's that no one else may write.
bool privateFolder(const QString& socket) {
    const QByteArray folder = QFile::encodeName(QFileInfo(socket).absolutePath());
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        const QByteArray parent = QFile::encodeName(QFileInfo(QFileInfo(socket).absolutePath()).absolutePath());
        (void)::mkdir(parent.constData(), 0700);
        (void)::mkdir(folder.constData(), 0700);
    }
    struct stat st {};
    return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Sends all of `bytes` on a socket, waiting while it is full.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, kConnectWaitMs) <= 0) return false;
            continue;
        }
        if (n < 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Sends `bytes` and the end of them, then waits for the running program to
// hang up, which it does once it has the whole message.
bool deliver(int fd, const std::string& bytes) {
    if (!sendAll(fd, bytes)) return false;
    ::shutdown(fd, SHUT_WR);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectWaitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char ignored[64];
        const ssize_t n = ::read(fd, ignored, sizeof ignored);
        if (n == 0) return true;
        if (n < 0 && errno != EINTR && errno != EAGAIN) return errno == ECONNRESET;
    }
}

}  // namespace

struct SingleInstance::Peer {
    QSocketNotifier* notifier;
    std::string bytes;
    std::uint64_t id;
};

QString SingleInstance::socketFor(const Environment& env, const XdgFolders& folders) {
    // Keyed by the store, so programs with separate stores (another HOME) never meet.
    const QString key = folderKey(folders.systemFolder().string());
    const std::string runtime = environmentValue(env, "XDG_RUNTIME_DIR");
    if (!runtime.empty() && std::filesystem::path(runtime).is_absolute())
        return QDir(QString::fromStdString(runtime)).filePath(QStringLiteral("zelto-") + key);
    // Never the shared temporary folder, where another user could take the
    // name first: the user's own cache folder.
    return QDir(QString::fromStdString(folders.cacheFolder().string())).filePath(QStringLiteral("zelto-") + key);
}

SingleInstance::SingleInstance(QString socket, QObject* parent) : QObject(parent), socket_(std::move(socket)) {}

SingleInstance::~SingleInstance() {
    for (auto& [fd, peer] : peers_) ::close(fd);
    // Asked and never answered: the asker reads the end and says so.
    for (const int fd : waiting_) ::close(fd);
    if (server_ >= 0) {
        serverNotifier_.reset();
        ::close(server_);
        ::unlink(QFile::encodeName(socket_).constData());
    }
}

void SingleInstance::take(Handlers handlers) {
    if (handlers.anotherStart) connect(this, &SingleInstance::anotherStart, this, handlers.anotherStart);
    if (handlers.request) connect(this, &SingleInstance::requested, this, handlers.request);
}

SingleInstance::HandOver SingleInstance::handOver(const std::string& file) {
    const bool usable = privateFolder(socket_);
    const Fd lock = startLock(socket_);
    if (const Fd peer = usable ? connectTo(socket_) : Fd{-1}; peer.fd >= 0) {
        // Someone listens: that program runs, whether or not it says so in time.
        if (deliver(peer.fd, file)) return HandOver::Done;
        std::fprintf(stderr, "zelto: the running program did not confirm the hand-over\n");
        return HandOver::Unconfirmed;
    }
    // No one answers: what is there is a crashed program's socket.
    if (usable)
        listen();
    else
        std::fprintf(stderr, "zelto: %s is not a private folder of this user; a later start opens a second window\n",
                     QFile::encodeName(QFileInfo(socket_).absolutePath()).constData());
    return HandOver::NoneRunning;
}

void SingleInstance::stopListening() {
    if (server_ < 0) return;
    serverNotifier_.reset();
    ::close(server_);
    server_ = -1;
    ::unlink(QFile::encodeName(socket_).constData());
    while (!peers_.empty()) dropPeer(peers_.begin()->first);
}

std::optional<std::string> SingleInstance::ask(const QString& socket, const std::string& request) {
    const Fd peer = [&socket] {
        // A program that is starting listens before it lets go of the lock.
        const Fd lock = startLock(socket);
        return connectTo(socket);
    }();
    if (peer.fd < 0) return std::nullopt;
    std::string reply;
    if (!sendAll(peer.fd, kRequestMark + request)) return reply;
    ::shutdown(peer.fd, SHUT_WR);
    const auto start = std::chrono::steady_clock::now();
    bool taken = false;
    char buffer[4096];
    for (;;) {
        const int bound = taken ? kReplyWaitMs : kConnectWaitMs;
        const auto left = std::chrono::milliseconds(bound) - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                 std::chrono::steady_clock::now() - start);
        pollfd p{peer.fd, POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            std::fprintf(stderr,
                         taken ? "zelto: the running program took the command but did not answer within %d s\n"
                               : "zelto: the running program does not answer (it may be stopped or hung); "
                                 "gave up after %d s\n",
                         bound / 1000);
            return std::string();
        }
        const ssize_t n = ::read(peer.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || reply.size() > kMaxMessage) {
            if (reply.empty()) std::fprintf(stderr, "zelto: the running program ended before it answered\n");
            return reply;
        }
        std::size_t skip = 0;
        if (!taken && reply.empty() && buffer[0] == kTaken) skip = 1;
        taken = true;
        reply.append(buffer + skip, static_cast<std::size_t>(n) - skip);
    }
}

void SingleInstance::listen() {
    const QByteArray path = QFile::encodeName(socket_);
    sockaddr_un address{};
    std::string failure;
    if (!addressOf(path, address)) {
        failure = "the path is too long";
    } else {
        ::unlink(path.constData());
        server_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (server_ < 0 || ::bind(server_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(path.constData(), 0600) != 0 || ::listen(server_, 16) != 0) {
            failure = std::generic_category().message(errno);
            if (server_ >= 0) ::close(server_);
            server_ = -1;
        }
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "zelto: cannot listen on %s (%s); a later start opens a second window\n", path.constData(),
                     failure.c_str());
        return;
    }
    serverNotifier_ = std::make_unique<QSocketNotifier>(server_, QSocketNotifier::Read);
    connect(serverNotifier_.get(), &QSocketNotifier::activated, this, &SingleInstance::accept);
}

void SingleInstance::accept() {
    while (server_ >= 0) {
        const int fd = ::accept4(server_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) acceptLater();
            return;
        }
        if (!sameUser(fd)) {
            ::close(fd);
            continue;
        }
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        const std::uint64_t id = nextPeer_++;
        peers_[fd] = std::make_unique<Peer>(Peer{notifier, {}, id});
        connect(notifier, &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
        QTimer::singleShot(kSilenceMs, this, [this, fd, id] {
            const auto it = peers_.find(fd);
            if (it != peers_.end() && it->second->id == id) dropPeer(fd);
        });
        // Too many at once: the one that has been silent longest goes, so a
        // real start, which speaks at once, is never kept waiting.
        if (peers_.size() > kMaxPeers) {
            const auto oldest = std::min_element(
                peers_.begin(), peers_.end(), [](const auto& a, const auto& b) { return a.second->id < b.second->id; });
            dropPeer(oldest->first);
        }
    }
}

void SingleInstance::acceptLater() {
    serverNotifier_->setEnabled(false);
    QTimer::singleShot(kAcceptPauseMs, this, [this] {
        if (serverNotifier_) serverNotifier_->setEnabled(true);
    });
}

void SingleInstance::dropPeer(int fd) {
    const auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    it->second->notifier->setEnabled(false);
    it->second->notifier->deleteLater();
    peers_.erase(it);
    ::close(fd);
}

void SingleInstance::readFrom(int fd) {
    const auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    Peer& peer = *it->second;
    char buffer[4096];
    bool whole = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // more to come
        if (n > 0 && peer.bytes.size() + static_cast<std::size_t>(n) <= kMaxMessage) {
            peer.bytes.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        // The whole message is the file's name; it is complete when the peer hangs up.
        whole = n == 0;
        break;
    }
    const std::string file = std::move(peer.bytes);
    peer.notifier->setEnabled(false);
    peer.notifier->deleteLater();
    peers_.erase(it);
    if (whole && !file.empty() && file.front() == kRequestMark) {
        // The asker waits for the reply; the connection stays open until it is
        // sent. Said at once: this program is alive and has the request.
        (void)::send(fd, &kTaken, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        waiting_.insert(fd);
        const QPointer<SingleInstance> self(this);
        emit requested(file.substr(1), [self, fd](const std::string& reply) {
            if (self) self->answer(fd, reply);
        });
        return;
    }
    // Hanging up tells the later start that its file arrived.
    ::close(fd);
    if (whole) emit anotherStart(file);
}

void SingleInstance::answer(int fd, const std::string& reply) {
    if (waiting_.erase(fd) == 0) return;
    // An asker that has gone away gets nothing; the program goes on.
    (void)sendAll(fd, reply);
    ::close(fd);
}

}  // namespace zelto
