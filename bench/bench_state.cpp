// WriteWorkingList of a full list (32767 entries) beside the floor: the same
// files written with nothing but open, write, rename and close.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/posix/environment.h"
#include "state/workingstore.h"
#include "support/fakes.h"
#include "support/temphome.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> fullList() {
    std::vector<std::string> items;
    for (int i = 0; i < zelto::MainView::kMaxEntries; ++i)
        items.push_back("/home/user/Pictures/Wallpapers/picture " + std::to_string(i) + ".jpg");
    return items;
}

// The temporary home, the store and the list are set up before the loop, so their cost stays out
// of the timing. The loop covers a whole store cycle: write, swap in, set aside, remove.
void BM_WriteWorkingList(benchmark::State& state) {
    zelto::test::TempHome home;
    fs::create_directories(home.dataFolder());
    const std::vector<std::string> items = fullList();
    const zelto::FixedSystemFolder system(home.folders().systemFolder());
    zelto::WorkingStateStore store(system);
    // Const and false, so the removal is never told to stop early.
    const std::atomic<bool> never{false};
    for (auto _ : state) {
        (void)store.WriteWorkingList(items, "/home/user/list.zel");
        store.swapInNext();
        store.setOldAside();
        store.removeSetAside(never);
    }
}

// Writes to a temporary name and renames it over the target, with no fsync. The descriptor stays
// valid across the rename, so closing it afterwards is fine. A failed open or a short write
// aborts, so an incomplete file is never timed.
void writeFloor(const fs::path& target, const std::string& bytes) {
    const std::string temp = target.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
    ::rename(temp.c_str(), target.c_str());
    ::close(fd);
}

void BM_PosixFloor(benchmark::State& state) {
    zelto::test::TempHome home;
    const fs::path data = home.dataFolder();
    const fs::path key = home.settingsFolder();
    fs::create_directories(data);
    fs::create_directories(key);
    const std::vector<std::string> items = fullList();
    for (auto _ : state) {
        for (std::size_t i = 0; i < items.size(); ++i)
            writeFloor(data / ("file" + std::to_string(i) + ".dat"), "\"" + items[i] + "\"\r\n");
        writeFloor(data / "totalfiles.dat", std::to_string(items.size()) + "\r\n");
        // The explicit length keeps the trailing NUL: ten characters plus one make 11, where the
        // plain literal would end at the NUL.
        writeFloor(key / "lastdate", std::string("12/11/2026\0", 11));
        writeFloor(data / "filenumber.dat", "0\r\n");
        writeFloor(key / "running", std::string("yes\0", 4));
    }
}

}  // namespace

// Each repetition calls the function anew with its own temporary home, so one iteration times a
// first write into an empty folder, nine times over.
BENCHMARK(BM_WriteWorkingList)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->UseRealTime();
BENCHMARK(BM_PosixFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(9)->UseRealTime();
BENCHMARK_MAIN();
