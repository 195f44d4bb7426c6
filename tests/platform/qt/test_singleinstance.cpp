// The hand-over between a later start and the running program, against peers
// that do not play along: a listener that never accepts, connections that
// never speak, a link where the start lock would go. Real sockets; the later
// start is a forked process, as it is another process in life.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/qt/singleinstance.h"
#include "support/temphome.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string socketOf(const TempHome& home) {
    Environment env = home.environment({});
    return SingleInstance::socketFor(env, XdgFolders(env)).toStdString();
}

// A process that hands `file` over to the socket; its answer, or -1.
pid_t startHandOver(const std::string& socket, const std::string& file) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        SingleInstance later(QString::fromStdString(socket));
        const SingleInstance::HandOver answer = later.handOver(file);
        ::_exit(static_cast<int>(answer));
    }
    return child;
}

// Waits for the process while the event loop runs (the listener lives in it).
int waitServing(pid_t child, std::chrono::milliseconds timeout = 20s) {
    const auto end = Clock::now() + timeout;
    int status = 0;
    while (Clock::now() < end) {
        if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
}

int connectedTo(const std::string& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class SingleInstanceTest : public testing::Test {
protected:
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    TempHome home_;
};

TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheSocketIsInTheUsersOwnFolder) {
    const std::string socket = socketOf(home_);
    EXPECT_TRUE(socket.starts_with((home_.path() / ".cache/zelto/").string())) << socket;
    SingleInstance first(QString::fromStdString(socket));
    ASSERT_EQ(first.handOver(""), SingleInstance::HandOver::NoneRunning);
    EXPECT_EQ(fs::status(fs::path(socket).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(socket).type(), fs::file_type::socket);
}

TEST_F(SingleInstanceTest, ALaterStartHandsOverUntilTheProgramStopsListening) {
    const std::string socket = socketOf(home_);
    SingleInstance first(QString::fromStdString(socket));
    ASSERT_EQ(first.handOver(""), SingleInstance::HandOver::NoneRunning);
    std::vector<std::string> files;
    QObject::connect(&first, &SingleInstance::anotherStart, &first,
                     [&files](const std::string& file) { files.push_back(file); });

    EXPECT_EQ(waitServing(startHandOver(socket, "/lists/a.zel")), int(SingleInstance::HandOver::Done));
    QCoreApplication::processEvents();
    EXPECT_EQ(files, std::vector<std::string>{"/lists/a.zel"});

    // Its window gone, the program takes no more: the later start runs on its own.
    first.stopListening();
    EXPECT_EQ(waitServing(startHandOver(socket, "/lists/b.zel")), int(SingleInstance::HandOver::NoneRunning));
    EXPECT_EQ(files, std::vector<std::string>{"/lists/a.zel"});
}

// A listener that never accepts (its queue full) once blocked every start for
// good; now a start waits a bounded time, then takes the name over.
TEST_F(SingleInstanceTest, AListenerThatNeverAcceptsDoesNotHoldAStart) {
    const std::string socket = socketOf(home_);
    fs::create_directories(fs::path(socket).parent_path());
    fs::permissions(fs::path(socket).parent_path(), fs::perms::owner_all);
    const int squatter = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(squatter, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(squatter, 0), 0);
    std::vector<int> queued;
    for (int fd; (fd = connectedTo(socket)) >= 0 && queued.size() < 64;) queued.push_back(fd);

    const auto start = Clock::now();
    EXPECT_EQ(waitServing(startHandOver(socket, "/lists/a.zel"), 30s), int(SingleInstance::HandOver::NoneRunning));
    EXPECT_LT(Clock::now() - start, 15s);
    for (const int fd : queued) ::close(fd);
    ::close(squatter);
}

// Connections that never say anything are let go after a while, and more of
// them than the program keeps at once do not keep a real start out.
TEST_F(SingleInstanceTest, SilentConnectionsAreLetGo) {
    const std::string socket = socketOf(home_);
    SingleInstance first(QString::fromStdString(socket));
    ASSERT_EQ(first.handOver(""), SingleInstance::HandOver::NoneRunning);
    std::vector<std::string> files;
    QObject::connect(&first, &SingleInstance::anotherStart, &first,
                     [&files](const std::string& file) { files.push_back(file); });
    std::vector<int> silent;
    for (int i = 0; i < 40; ++i) {
        const int fd = connectedTo(socket);
        if (fd >= 0) silent.push_back(fd);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(silent.size(), 40u);

    EXPECT_EQ(waitServing(startHandOver(socket, "/lists/a.zel")), int(SingleInstance::HandOver::Done));
    QCoreApplication::processEvents();
    EXPECT_EQ(files, std::vector<std::string>{"/lists/a.zel"});
    // Every silent one is hung up on, the oldest at once, the rest in time.
    std::vector<bool> hungUp(silent.size());
    const auto end = Clock::now() + 30s;
    while (std::count(hungUp.begin(), hungUp.end(), true) < static_cast<long>(silent.size()) && Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (std::size_t i = 0; i < silent.size(); ++i) {
            char c;
            if (!hungUp[i] && ::recv(silent[i], &c, 1, MSG_DONTWAIT) == 0) hungUp[i] = true;
        }
    }
    EXPECT_EQ(std::count(hungUp.begin(), hungUp.end(), true), static_cast<long>(silent.size()));
    for (const int fd : silent) ::close(fd);
}

TEST_F(SingleInstanceTest, TheStartLockIsNeverReachedThroughALink) {
    const std::string socket = socketOf(home_);
    fs::create_directories(fs::path(socket).parent_path());
    fs::permissions(fs::path(socket).parent_path(), fs::perms::owner_all);
    const fs::path elsewhere = home_.path() / "elsewhere";
    fs::create_symlink(elsewhere, socket + ".lock");
    SingleInstance first(QString::fromStdString(socket));
    EXPECT_EQ(first.handOver(""), SingleInstance::HandOver::NoneRunning);
    EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere)));
}

TEST_F(SingleInstanceTest, AFolderOthersMayWriteIsNotUsed) {
    const std::string socket = socketOf(home_);
    fs::create_directories(fs::path(socket).parent_path());
    fs::permissions(fs::path(socket).parent_path(), fs::perms::all);
    SingleInstance first(QString::fromStdString(socket));
    EXPECT_EQ(first.handOver(""), SingleInstance::HandOver::NoneRunning);
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
}

}  // namespace
}  // namespace zelto::test
