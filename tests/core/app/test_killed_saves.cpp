// Save Changes and Save Collection As of the longest list, in a child process
// killed (SIGKILL) at many moments: the file is afterwards wholly the old one
// or wholly the new one (for Save As: absent or whole), and nothing temporary
// is left beside it that a later write would not sweep away. Real processes, real files; only the user is scripted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/apprig.h"
#include "support/storefiles.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kLongest = 32767;
constexpr int kKills = 24;

std::vector<std::string> longestList() {
    std::vector<std::string> entries;
    char name[64];
    for (int i = 0; i < kLongest; ++i) {
        std::snprintf(name, sizeof name, "/pictures/of/the/longest/list/%05d.jpg", i);
        entries.emplace_back(name);
    }
    return entries;
}

// The bytes a save of `shown` writes: the last entry first.
std::string savedBytes(const std::vector<std::string>& shown) {
    std::string bytes;
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) bytes += textRecord(*it);
    return bytes;
}

// Runs `command` in a child process; kills it `after` its start unless it has
// ended by then. How long it ran.
Clock::duration runKilled(const std::function<void()>& command, std::optional<Clock::duration> after) {
    std::fflush(nullptr);
    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        command();
        ::_exit(0);
    }
    EXPECT_GT(child, 0);
    if (after) {
        std::this_thread::sleep_until(start + *after);
        ::kill(child, SIGKILL);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    if (!after) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not end normally";
    }
    return Clock::now() - start;
}

long long ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

struct SaveCase {
    const char* name;
    // Gives the command in `rig` (its list and path box already set);
    // `target` is the file it must write.
    void (*give)(AppRig& rig, const fs::path& target);
    bool targetExistsBefore;
};

std::ostream& operator<<(std::ostream& os, const SaveCase& c) { return os << c.name; }

class KilledSave : public testing::TestWithParam<SaveCase> {};

TEST_P(KilledSave, LeavesTheOldFileOrTheNewOneWhole) {
    const SaveCase& c = GetParam();
    AppRig rig;
    const fs::path folder = rig.home.path() / "coll";
    const fs::path original = folder / "longest.zel";
    const fs::path target = c.targetExistsBefore ? original : folder / "copy.zel";
    const std::vector<std::string> entries = longestList();
    // The file as written by hand (first entry first); the list as opening it shows it.
    std::string before;
    for (const std::string& e : entries) before += textRecord(e);
    rig.view.items = entries;
    rig.view.path = original.string();
    const std::string after = savedBytes(rig.view.items);
    ASSERT_NE(before, after);

    const auto prepare = [&] {
        fs::remove_all(folder);
        writeBytes(original, before);
    };
    const auto command = [&] {
        c.give(rig, target);
        // The child reports through its exit status only.
        ::_exit(rig.messages.texts() == std::vector<std::string>{"Collection Saved"} ? 0 : 1);
    };

    prepare();
    const Clock::duration whole = runKilled(command, std::nullopt);
    ASSERT_EQ(readBytes(target), after) << "the save itself does not write the list";
    std::printf("a %s of %d entries takes %lld ms here\n", c.name, kLongest, ms(whole));

    int old = 0;
    int replaced = 0;
    for (int i = 0; i < kKills; ++i) {
        const Clock::duration at = whole * 5 / 4 * i / (kKills - 1);
        const std::string moment = "a kill " + std::to_string(ms(at)) + " ms into the save";
        prepare();
        (void)runKilled(command, at);
        if (!c.targetExistsBefore && !fs::exists(target)) {
            ++old;
        } else {
            const std::string now = readBytes(target);
            EXPECT_TRUE(now == (c.targetExistsBefore ? before : after) || now == after)
                << moment << " left " << now.size() << " bytes";
            (now == after ? replaced : old) += 1;
        }
        EXPECT_EQ(readBytes(original), c.targetExistsBefore ? readBytes(target) : before) << moment;
        // Only the collection files. The one moment that may leave more is
        // between naming the new content and renaming it over the old file
        // (two system calls in a row): then the new content is whole under a
        // temporary name, which a later write into the folder sweeps away.
        std::vector<std::string> names = fileNames(folder);
        std::erase_if(names, [&](const std::string& name) {
            return c.targetExistsBefore && name.starts_with(".longest.zel.zelto-") &&
                   readBytes(folder / name) == after && readBytes(target) == before;
        });
        std::vector<std::string> expected{"longest.zel"};
        if (!c.targetExistsBefore && fs::exists(target)) expected.insert(expected.begin(), "copy.zel");
        EXPECT_EQ(names, expected) << moment;
    }
    std::printf("killed during %s: %d old, %d new\n", c.name, old, replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Saves, KilledSave,
    testing::Values(SaveCase{"SaveChanges", [](AppRig& rig, const fs::path&) { rig.app.cmdSaveChanges_Click(); }, true},
                    SaveCase{"SaveAs",
                             [](AppRig& rig, const fs::path& target) {
                                 rig.dialog.answers.push_back(target.string());
                                 rig.app.cmdSaveCollection1_Click();
                             },
                             false}),
    [](const testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelto::test
