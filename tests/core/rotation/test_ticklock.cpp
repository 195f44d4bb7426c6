// Several copies of the program on one store: the daily step is taken once,
// whichever copies tick at the same moment. Real processes, real flock().
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shellcommand.h"
#include "platform/posix/flockstorelock.h"
#include "ports/autostart.h"
#include "rotationrig.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using LockedRig = BasicRotationRig<FakeDates, FlockStoreLock>;

constexpr int kCopies = 6;

// Forks `copies` children that each run one tick at the same moment (they wait
// on a pipe that the parent closes). Answers the pictures they applied in all.
int tickTogether(LockedRig& rig, int copies) {
    int gate[2];
    if (::pipe(gate) != 0) return -1;
    std::fflush(nullptr);
    std::vector<pid_t> children;
    for (int i = 0; i < copies; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(gate[1]);
            char c;
            // Returns when the parent closes its end.
            if (::read(gate[0], &c, 1) < 0) ::_exit(100);
            rig.tick();
            ::_exit(static_cast<int>(rig.setter.applied.size()));
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    int applied = 0;
    for (const pid_t child : children) {
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        applied += WEXITSTATUS(status);
    }
    return applied;
}

TEST(TickAcrossProcesses, CopiesTickingAtOnceTakeOneStepADay) {
    LockedRig rig;
    rig.run({rig.picture("A.jpg"), rig.picture("B.jpg"), rig.picture("C.jpg")});
    ASSERT_TRUE(rig.messages.shown.empty());
    // Day 5 wraps round: the reset and the step are one step too.
    const std::vector<std::string> numbers = {"31 0D 0A", "32 0D 0A", "33 0D 0A", "31 0D 0A", "32 0D 0A"};
    for (std::size_t d = 0; d < numbers.size(); ++d) {
        SCOPED_TRACE("day " + std::to_string(d + 2));
        rig.dates.day = FakeDates::plus(rig.dates.day, 1);
        EXPECT_EQ(tickTogether(rig, kCopies), 1);
        EXPECT_EQ(rig.number(), hexBytes(numbers[d]));
        EXPECT_EQ(rig.value("lastdate"), rig.dateValue(rig.dates.day));
        // Later ticks of the day, in any copy, change nothing.
        EXPECT_EQ(tickTogether(rig, 2), 0);
        EXPECT_EQ(rig.number(), hexBytes(numbers[d]));
    }
    // The lock is the system folder's own, so a Run's swap of the store keeps
    // it, and nothing is added beside the store.
    EXPECT_EQ(fileNames(rig.home.dataFolder().parent_path()), (std::vector<std::string>{"Data"}));
}

// A Run while another program writes the same store (it holds the lock) waits
// for it instead of taking that program's half-written store away, and then
// runs: the store and the settings are this Run's, whole.
TEST(RunAcrossProcesses, ARunWaitsForAnotherProgramsRun) {
    LockedRig rig;
    fs::create_directories(rig.home.dataFolder());
    int held[2];
    int release[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::fflush(nullptr);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        FlockStoreLock lock;
        auto hold = lock.acquire(rig.home.dataFolder().parent_path(), milliseconds(0));
        // The other program's Run, half-written.
        fs::create_directories(rig.home.dataFolder().parent_path() / "Data.new");
        if (::write(held[1], hold ? "y" : "n", 1) != 1) ::_exit(1);
        char c;
        if (::read(release[0], &c, 1) < 0) ::_exit(1);
        // Its swap: what it wrote becomes the store.
        fs::remove_all(rig.home.dataFolder());
        fs::rename(rig.home.dataFolder().parent_path() / "Data.new", rig.home.dataFolder());
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    rig.view.items = {rig.picture("A.jpg"), rig.picture("B.jpg")};
    rig.form.CollectionSaved = true;
    rig.form.collectionPath = (rig.home.path() / "home.zel").string();
    rig.rotation.cmdRun1_Click();
    // While the other holds the store, this Run has written nothing and
    // taken nothing away.
    EXPECT_FALSE(rig.view.runPostedWhile([&] { return rig.rotation.runBusy(); }, milliseconds(300)));
    EXPECT_TRUE(rig.rotation.runBusy());
    EXPECT_TRUE(fs::is_directory(rig.home.dataFolder().parent_path() / "Data.new"));
    EXPECT_EQ(rig.value("running"), "<missing>");

    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    rig.finishRun();
    EXPECT_TRUE(rig.messages.shown.empty()) << rig.messages.shown.front().text;
    EXPECT_EQ(rig.value("running"), std::string("yes\0", 4));
    EXPECT_EQ(readBytes(rig.home.dataFolder() / "file1.dat"), "\"" + rig.picture("B.jpg") + "\"\r\n");
    EXPECT_EQ(readBytes(rig.home.dataFolder() / "totalfiles.dat"), "2\r\n");
}

// Another program holds the store (its tick, its Run): nothing steps past it.
// The forced change says so at once and writes nothing; the tick leaves the
// day's step to a later tick, which takes it once the store is free; a
// command from a shell without a window waits its bound, then says so.
TEST(StepAcrossProcesses, NoStepWhileAnotherProgramHoldsTheStore) {
    LockedRig rig;
    rig.run({rig.picture("A.jpg"), rig.picture("B.jpg")});
    const fs::path system = rig.home.dataFolder().parent_path();
    FlockStoreLock other;
    auto held = other.acquire(system, milliseconds(0));
    ASSERT_TRUE(held);

    rig.force();
    ASSERT_EQ(rig.messages.shown.size(), 1u);
    EXPECT_NE(rig.messages.shown[0].text.find("Another Zelto is using"), std::string::npos);
    EXPECT_NE(rig.messages.shown[0].text.find(system.string()), std::string::npos) << rig.messages.shown[0].text;
    rig.dates.day = FakeDates::plus(rig.dates.day, 1);
    rig.tick();
    EXPECT_EQ(rig.number(), hexBytes("30 0D 0A"));
    EXPECT_TRUE(rig.setter.applied.empty());
    EXPECT_EQ(rig.messages.shown.size(), 1u);

    NoAutostart autostart;
    const auto start = std::chrono::steady_clock::now();
    const CommandAnswer answer =
        runWithoutWindow(ShellCommand::Next, {rig.dates, rig.settings, rig.system, rig.setter, rig.lock, autostart});
    EXPECT_GE(std::chrono::steady_clock::now() - start, Rotation::kShellLockWait);
    EXPECT_EQ(answer.status, 1);
    EXPECT_NE(answer.err.find("Another Zelto is using"), std::string::npos) << answer.err;
    EXPECT_EQ(rig.number(), hexBytes("30 0D 0A"));

    held.reset();
    rig.tick();
    EXPECT_EQ(rig.setter.applied, std::vector<std::string>{rig.picture("A.jpg", false)});
    EXPECT_EQ(rig.number(), hexBytes("31 0D 0A"));
}

TEST(FlockStoreLock, ASecondHolderWaitsAtMostItsBound) {
    TempHome home;
    fs::create_directories(home.dataFolder());
    FlockStoreLock lock;
    auto first = lock.acquire(home.dataFolder(), milliseconds(0));
    ASSERT_TRUE(first);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(lock.acquire(home.dataFolder(), milliseconds(150)));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, milliseconds(150));
    EXPECT_LT(waited, milliseconds(1500));

    first.reset();
    EXPECT_TRUE(lock.acquire(home.dataFolder(), milliseconds(0)));
}

TEST(FlockStoreLock, AHolderKilledWhileHoldingLeavesTheStoreFree) {
    TempHome home;
    fs::create_directories(home.dataFolder());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FlockStoreLock lock;
        auto hold = lock.acquire(home.dataFolder(), milliseconds(0));
        if (::write(ready[1], hold ? "y" : "n", 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(c, 'y');

    FlockStoreLock lock;
    EXPECT_FALSE(lock.acquire(home.dataFolder(), milliseconds(50)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(lock.acquire(home.dataFolder(), milliseconds(0)));
}

// A store's folder that is there but cannot be opened (here a file in its
// place) makes the lock unusable, naming it; one not made yet does not.
TEST(FlockStoreLock, AFolderThatCannotBeOpenedIsNotUsable) {
    TempHome home;
    FlockStoreLock lock;
    const fs::path system = home.dataFolder().parent_path();
    EXPECT_TRUE(lock.usable(system));
    fs::create_directories(system.parent_path());
    writeBytes(system, "not a folder");
    const Result usable = lock.usable(system);
    EXPECT_FALSE(usable);
    EXPECT_NE(usable.reason().find(system.string()), std::string::npos) << usable.reason();
    EXPECT_FALSE(lock.acquire(system, milliseconds(0)));
}

TEST(FlockStoreLock, NoFolderFailsAtOnce) {
    TempHome home;
    FlockStoreLock lock;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(lock.acquire(home.dataFolder(), milliseconds(500)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(500));
}

// What an older program or another user left in the folder (a lock file that
// cannot be opened, a FIFO, a folder) never keeps the store from being locked.
TEST(FlockStoreLock, WhateverLiesInTheFolderDoesNotStopIt) {
    TempHome home;
    fs::create_directories(home.dataFolder());
    ASSERT_EQ(::mkfifo((home.dataFolder() / ".lock").c_str(), 0), 0);
    fs::create_directories(home.dataFolder() / "lock");
    FlockStoreLock lock;
    auto first = lock.acquire(home.dataFolder(), milliseconds(0));
    EXPECT_TRUE(first);
    EXPECT_FALSE(lock.acquire(home.dataFolder(), milliseconds(0)));
}

}  // namespace
}  // namespace zelto::test
