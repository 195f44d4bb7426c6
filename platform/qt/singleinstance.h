#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/posix/environment.h"
#include "ports/otherstarts.h"

class QSocketNotifier;

namespace zelto {

// One running program per user session and store: a later start hands its
// collection file (if any) to the running one over a Unix socket and ends, or
// asks it to do a request (a shell command) and gets its reply.
// Plain sockets under Qt's event loop, not QLocalServer: Qt's network library
// would be loaded and kept in memory by every start for this alone.
class SingleInstance : public QObject, public OtherStarts {
    Q_OBJECT
public:
    // The socket of the program that uses the store under `folders`: in
    // $XDG_RUNTIME_DIR, or in the temporary folder with the user's id.
    [[nodiscard]] static QString socketFor(const Environment& env, const XdgFolders& folders);

    explicit SingleInstance(QString socket, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `file` (absolute, or empty) to a running program. Without one
    // this one becomes the running program: a stale socket left by a crash,
    // or one that is not this user's, is replaced.
    [[nodiscard]] HandOver handOver(const std::string& file) override;
    // The signals below reach `handlers` as well.
    void take(Handlers handlers) override;

    // Takes no more hand-overs: a start from now on opens a window of its
    // own. Requests already taken are still answered.
    void stopListening() override;

    // Asks the program that runs on `socket` to do `request` and answers its
    // reply, or nothing when no program runs there; never starts listening.
    // A program that does not take the request as a start would be confirmed
    // (hung, or stopped) is given up on, saying so on standard error: the
    // reply is then empty, as is one from a program that ended first.
    [[nodiscard]] static std::optional<std::string> ask(const QString& socket, const std::string& request);

    // Sends the reply to a request; a second call, or one after the asker left, does nothing.

signals:
    // A later start handed over; `file` (its bytes) is empty when it was given none.
    void anotherStart(const std::string& file);
    // A later start asks for `request`; it waits until `reply` is called.
    void requested(const std::string& request, const zelto::SingleInstance::Reply& reply);

private:
    struct Peer;
    void listen();
    void accept();
    void readFrom(int fd);
    void dropPeer(int fd);
    void acceptLater();
    void answer(int fd, const std::string& reply);

    QString socket_;
    int server_ = -1;
    std::unique_ptr<QSocketNotifier> serverNotifier_;
    std::map<int, std::unique_ptr<Peer>> peers_;
    std::uint64_t nextPeer_ = 0;
    // Askers whose reply is still to come.
    std::set<int> waiting_;
};

}  // namespace zelto
