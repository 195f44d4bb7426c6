// The daily check runs every 10 seconds all day, so its idle tick must stay
// cheap; Run writes one file per entry, up to 32767 of them.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/rotation/rotationrig.h"
#include "platform/qt/qtdateservice.h"

namespace {

using Rig = zelto::test::BasicRotationRig<zelto::QtDateService>;

// A tick on a day with no change due: two settings values read, nothing else.
void IdleTick(benchmark::State& state) {
    Rig rig;
    rig.run({rig.picture("a.jpg"), rig.picture("b.jpg")});
    for (auto _ : state) rig.rotation.Timer1_Timer();
    if (!rig.setter.applied.empty()) state.SkipWithError("the idle tick changed the wallpaper");
}
BENCHMARK(IdleTick)->Unit(benchmark::kMicrosecond);

std::vector<std::string> fullList() {
    std::vector<std::string> list;
    for (int i = 0; i < zelto::MainView::kMaxEntries; ++i)
        list.push_back("/home/user/Pictures/wallpapers/picture-" + std::to_string(i) + ".jpg");
    return list;
}

// Run over the store of an earlier run of another list: every file is replaced.
void RunFullListChanged(benchmark::State& state) {
    Rig rig;
    std::vector<std::string> lists[2] = {fullList(), fullList()};
    for (std::string& path : lists[1]) path.replace(path.find("wallpapers"), 10, "holidays");
    int which = 0;
    rig.run(lists[1]);
    for (auto _ : state) rig.run(lists[which++ % 2]);
    if (!rig.messages.shown.empty()) state.SkipWithError(rig.messages.shown.front().text.c_str());
}
BENCHMARK(RunFullListChanged)->Unit(benchmark::kMillisecond)->Iterations(3);

// Run again over the store of the same list: the files already hold their bytes.
void RunFullList(benchmark::State& state) {
    Rig rig;
    const std::vector<std::string> list = fullList();
    for (auto _ : state) rig.run(list);
    if (!rig.messages.shown.empty()) state.SkipWithError(rig.messages.shown.front().text.c_str());
}
BENCHMARK(RunFullList)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first Run on a fresh HOME: every file is new.
void RunFullListFresh(benchmark::State& state) {
    const std::vector<std::string> list = fullList();
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>();
        state.ResumeTiming();
        rig->run(list);
        state.PauseTiming();
        if (!rig->messages.shown.empty()) state.SkipWithError(rig->messages.shown.front().text.c_str());
        rig.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(RunFullListFresh)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
