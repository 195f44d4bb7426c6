// The real program writing into a full file system (a small tmpfs mounted
// over the folder it writes) or under a file-size limit (RLIMIT_FSIZE set
// before it is executed): every failing write is reported in a message that
// names the file, no success is claimed (neither "Collection Saved" nor a
// changed status line), the old content stays whole and nothing temporary is
// left. With room made again the same command succeeds, which shows that the
// failure came from the limit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>

#include "platform/posix/xdgautostart.h"
#include "platform/qt/qtdateservice.h"
#include "program/faults/programrig.h"
#include "support/startupstore.h"

namespace zelto::test {
namespace {

namespace fs = std::filesystem;

enum class Command { SaveChanges, SaveAs, Run, Stop, DailyChange };
enum class Limit { FullDisk, FileSize };
// The folder the limit is put on.
enum class Where { Collections, Store, Settings };

struct FaultCase {
    std::string name;
    Command command;
    Where where;
    Limit limit;
    long fileSizeLimit;       // bytes, for Limit::FileSize
    std::string failingFile;  // the file a message must name, relative to the limited folder
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.name; }

std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name != "filler" && name != ".lock" && e.is_regular_file()) files[name] = readBytes(e.path());
    }
    return files;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& t : texts) all += "[" + t + "] ";
    return all;
}

class FullWrites : public testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        d_ = XOpenDisplay(nullptr);
        ASSERT_TRUE(d_) << "no X server";
        if (GetParam().limit == Limit::FullDisk && ::geteuid() != 0)
            GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    void TearDown() override {
        if (d_) XCloseDisplay(d_);
    }

    fs::path folder(Where where) const {
        switch (where) {
            case Where::Collections: return home_.path() / "coll";
            // Run writes the new store beside the live one, in the system folder.
            case Where::Store: return home_.dataFolder().parent_path();
            case Where::Settings: return home_.settingsFolder();
        }
        return {};
    }

    // Opens a collection through File > Open Collection and its dialog.
    void open(RealProgram& program, const fs::path& file) {
        const Window dialog = program.dialogFromMenu({"alt+f", "o"});
        ASSERT_NE(dialog, 0u) << "no Open dialog";
        ASSERT_TRUE(program.typeFileName(dialog, file.string()));
        const std::vector<std::string> shown = program.messages(1500ms);
        ASSERT_TRUE(shown.empty()) << joined(shown);
    }

    // The command as the user gives it; the messages it shows. A command that
    // is to show one may take long to on a busy machine: it is waited for.
    std::vector<std::string> give(RealProgram& program, Command command, const fs::path& saveAsName,
                                  bool messageExpected) {
        switch (command) {
            case Command::SaveChanges: EXPECT_TRUE(program.keys({"ctrl+s"})); break;
            case Command::SaveAs: {
                const Window dialog = program.dialogFromMenu({"alt+f", "s"});
                EXPECT_NE(dialog, 0u) << "no Save As dialog";
                if (dialog) {
                    EXPECT_TRUE(program.typeFileName(dialog, saveAsName.string()));
                }
                break;
            }
            case Command::Run: EXPECT_TRUE(program.keys({"alt+p", "r"})); break;
            case Command::Stop: EXPECT_TRUE(program.keys({"alt+p", "t"})); break;
            case Command::DailyChange:  // the first tick comes ten seconds after the start
                break;
        }
        if (!messageExpected) return program.messages(2000ms);
        const Window box = program.waitForDialog(30s);
        if (!box) return {};
        std::vector<std::string> texts{program.takeMessage(box)};
        for (const std::string& t : program.messages(1500ms)) texts.push_back(t);
        return texts;
    }

    TempHome home_;
    Display* d_ = nullptr;
};

TEST_P(FullWrites, FailureNamesTheFileAndKeepsTheOldContent) {
    const FaultCase& c = GetParam();
    const std::vector<std::string> pictures = makePictures(home_, 3);
    const fs::path limited = folder(c.where);
    std::optional<SmallFileSystem> small;
    if (c.limit == Limit::FullDisk) {
        small.emplace(limited);
        ASSERT_TRUE(small->mounted()) << "cannot mount a tmpfs over " << limited;
    }
    fs::create_directories(home_.path() / "coll");
    fs::create_directories(home_.dataFolder());
    fs::create_directories(home_.settingsFolder());

    const fs::path three = home_.path() / "coll/three.zel";
    const bool runsFresh = c.command == Command::Run;
    if (runsFresh) {
        // A rotation that was stopped, of another list; the collection to run
        // next is opened from its file.
        writeStore(home_, {{pictures[2], pictures[0]}, 1, (home_.path() / "coll/old.zel").string()});
        writeBytes(home_.settingsFolder() / "running", std::string("no\0", 3));
        writeBytes(three, textRecord(pictures[2]) + textRecord(pictures[1]) + textRecord(pictures[0]));
    } else {
        writeStore(home_, {pictures, 1, three.string()});
        // The session's entry as the Run of this rotation wrote it: a start
        // that finds it naming this program has nothing to write there.
        writeBytes(home_.path() / ".config/autostart/zelto.desktop",
                   autostartEntry(fs::canonical(ZELTO_BINARY)).value_or(""));
    }
    if (c.command == Command::DailyChange) {
        const QtDateService dates;
        using std::chrono::day;
        using std::chrono::year;
        writeBytes(home_.settingsFolder() / "lastdate", dates.toText(year(2020) / 1 / day(1)) + '\0');
    }
    if (small) {
        ASSERT_TRUE(small->fill());
    }
    // The files that must stay as they were: for the store, the live one.
    const fs::path kept = c.where == Where::Store ? home_.dataFolder() : limited;
    const auto before = filesIn(kept);

    RealProgram program(d_, home_, c.limit == Limit::FileSize ? std::optional<long>(c.fileSizeLimit) : std::nullopt);
    ASSERT_NE(program.waitForMain(), 0u) << "no window";
    if (c.command != Command::DailyChange) {
        const std::vector<std::string> atStart = program.messages(1000ms);
        ASSERT_TRUE(atStart.empty()) << joined(atStart);
    }
    if (runsFresh) {
        open(program, three);
        if (HasFatalFailure()) return;
    }
    const std::string statusBefore = program.status();
    const fs::path saveAsName = home_.path() / "coll/saved.zel";

    const std::vector<std::string> shown = give(program, c.command, saveAsName, true);
    ASSERT_FALSE(shown.empty()) << "no message";
    std::printf("shown: %s\n", joined(shown).c_str());
    const std::string failing = (limited / c.failingFile).string();
    bool named = false;
    for (const std::string& text : shown) {
        EXPECT_NE(text, "Collection Saved");
        named = named || text.find(failing) != std::string::npos;
    }
    EXPECT_TRUE(named) << "no message names " << failing << ": " << joined(shown);
    EXPECT_EQ(filesIn(kept), before);
    EXPECT_FALSE(fs::exists(saveAsName));
    EXPECT_EQ(temporariesIn(limited), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(limited / "Data.new"));
    EXPECT_FALSE(fs::exists(limited / "Data.old"));
    if (c.command == Command::Run || c.command == Command::Stop) {
        EXPECT_EQ(program.statusBecomes(statusBefore), statusBefore);
    }
    // A rotation that did not start is not resumed by the next start either.
    if (runsFresh) {
        EXPECT_EQ(readBytes(home_.settingsFolder() / "running"), std::string("no\0", 3));
    }
    EXPECT_TRUE(program.running());

    if (!small || c.command == Command::DailyChange) return;
    // With room again the same command succeeds.
    small->makeRoom();
    const bool saves = c.command == Command::SaveChanges || c.command == Command::SaveAs;
    const std::vector<std::string> again = give(program, c.command, saveAsName, saves);
    if (saves) {
        EXPECT_EQ(again, std::vector<std::string>{"Collection Saved"});
    } else {
        const std::string done = c.command == Command::Run ? "Status: Running - Using current list"
                                                           : "Status: Program Disabled";
        EXPECT_EQ(program.statusBecomes(done), done);
        EXPECT_TRUE(again.empty()) << joined(again);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RealProgram, FullWrites,
    testing::Values(
        FaultCase{"SaveChanges_FullDisk", Command::SaveChanges, Where::Collections, Limit::FullDisk, 0, "three.zel"},
        FaultCase{"SaveChanges_FileSize", Command::SaveChanges, Where::Collections, Limit::FileSize, 16, "three.zel"},
        FaultCase{"SaveAs_FullDisk", Command::SaveAs, Where::Collections, Limit::FullDisk, 0, "saved.zel"},
        FaultCase{"SaveAs_FileSize", Command::SaveAs, Where::Collections, Limit::FileSize, 16, "saved.zel"},
        // `running` ("yes" and a NUL) fits in 8 bytes, the store's records do not.
        FaultCase{"Run_StoreFullDisk", Command::Run, Where::Store, Limit::FullDisk, 0, "Data.new/collection.dat"},
        FaultCase{"Run_StoreFileSize", Command::Run, Where::Store, Limit::FileSize, 8, "Data.new/collection.dat"},
        FaultCase{"Run_RunningFullDisk", Command::Run, Where::Settings, Limit::FullDisk, 0, "running"},
        // Run writes `running` at its end, with the swap: a file-size limit
        // stops it at the store's first record, and `running` stays as it was.
        FaultCase{"Run_RunningFileSize", Command::Run, Where::Store, Limit::FileSize, 2, "Data.new/collection.dat"},
        FaultCase{"Stop_RunningFullDisk", Command::Stop, Where::Settings, Limit::FullDisk, 0, "running"},
        FaultCase{"Stop_RunningFileSize", Command::Stop, Where::Settings, Limit::FileSize, 2, "running"},
        // The step's number (3 bytes) fits in 6 bytes, the day does not.
        FaultCase{"DailyChange_LastdateFullDisk", Command::DailyChange, Where::Settings, Limit::FullDisk, 0,
                  "lastdate"},
        FaultCase{"DailyChange_LastdateFileSize", Command::DailyChange, Where::Settings, Limit::FileSize, 6,
                  "lastdate"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zelto::test
