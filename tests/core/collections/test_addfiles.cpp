// The Add Files dialog's logic, which both front ends' dialogs run: volumes,
// folders, the picks and their hand-over. The file system here is a small
// tree in memory; the real dialogs browse the real one in their own tests.
#include "collections/addfiles.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace zelto {
namespace {

using Strings = std::vector<std::string>;

// Two volumes, "/" and "/mnt/card", with '/' paths.
class TreeBrowser : public FolderBrowser {
public:
    // Each folder maps to its subfolders first and its files second. The card's folder is listed
    // under /mnt and is also a volume root, so it can be reached both ways.
    std::map<std::string, std::pair<Strings, Strings>> tree = {
        {"/", {{"home", "mnt"}, {}}},
        {"/home", {{"me"}, {}}},
        {"/home/me", {{"pics"}, {"notes.txt"}}},
        {"/home/me/pics", {{}, {"a.jpg", "b.jpg"}}},
        {"/mnt", {{"card"}, {}}},
        {"/mnt/card", {{"DCIM"}, {"c.jpg"}}},
        {"/mnt/card/DCIM", {{}, {}}},
    };
    std::string current = "/home/me";

    std::vector<Volume> volumes() const override { return {{"/", "/"}, {"/mnt/card", "/mnt/card [CARD]"}}; }
    // Every path also lies under "/", so the card is tested first and claims its own paths:
    // /mnt/card/DCIM matches only the card, /home/me only "/". Exactly one of the two volumes
    // matches a folder.
    bool onVolume(const std::string& folder, const Volume& v) const override {
        const bool onCard = folder.rfind("/mnt/card", 0) == 0;
        return v.root == (onCard ? "/mnt/card" : "/");
    }
    std::string volumeFolder(const Volume& v) const override { return v.root; }
    std::string currentFolder() const override { return current; }
    // Drops one trailing slash so the result can match a key of the tree: "/home/me/" gives
    // "/home/me". The length test keeps "/" from becoming empty.
    std::string fullPath(const std::string& folder) const override {
        return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    }
    // Lists the folder's ancestors from the root down, ending with the folder itself. For
    // "/home/me" the first slash found is at 5, giving "/home"; the next search finds none, so the
    // end, 8, gives "/home/me". For "/" the loop never runs and the root stands alone.
    Strings chain(const std::string& folder) const override {
        Strings out{"/"};
        for (std::size_t at = 1; at < folder.size();) {
            std::size_t next = folder.find('/', at);
            if (next == std::string::npos) next = folder.size();
            out.push_back(folder.substr(0, next));
            at = next + 1;
        }
        return out;
    }
    std::string shownName(const std::string& folder) const override {
        return folder == "/" ? folder : folder.substr(folder.rfind('/') + 1);
    }
    Strings names(const std::string& folder, bool folders) const override {
        const auto found = tree.find(folder);
        // A folder that is not in the tree reads as empty rather than as an error.
        if (found == tree.end()) return {};
        return folders ? found->second.first : found->second.second;
    }
    // The root already ends in a slash; joining with another would give "//home", which is no key
    // of the tree.
    std::string entry(const std::string& folder, const std::string& name) const override {
        return folder == "/" ? "/" + name : folder + "/" + name;
    }
};

class ListsView : public AddFilesView {
public:
    void showVolumes(const std::vector<FolderBrowser::Volume>& v, int current) override {
        volumes = v.size();
        volume = current;
    }
    void showFolders(const std::vector<FolderRow>& r, int current) override {
        rows = r;
        folderRow = current;
    }
    // A new file list starts with nothing selected, so a test must set the file index again after
    // each change of folder or volume.
    void showFiles(const Strings& names) override {
        files = names;
        file = -1;
    }
    int fileIndex() const override { return file; }
    void appendPick(const std::string& entry) override { picks.push_back(entry); }
    int pickIndex() const override { return pick; }
    // The index must name an existing pick. The selection is not adjusted, so afterwards it can
    // point at the following pick or past the end.
    void removePick(int index) override { picks.erase(picks.begin() + index); }
    void closeDialog() override { ++closed; }

    std::size_t volumes = 0;
    int volume = -1;
    std::vector<FolderRow> rows;
    int folderRow = -1;
    Strings files;
    int file = -1;
    Strings picks;
    int pick = -1;
    int closed = 0;
};

struct Rig {
    TreeBrowser browser;
    ListsView view;
    std::vector<Strings> handed;
    // Declared last because it is built from the view and browser above it, and its callback
    // appends to handed. The callback captures this, so a Rig has to stay where it was
    // constructed.
    AddFiles logic{view, browser, [this](const Strings& picks) { handed.push_back(picks); }};
};

TEST(AddFiles, OpensOnTheCurrentFolderAndItsVolume) {
    Rig rig;
    rig.logic.Form_Load();
    EXPECT_EQ(rig.view.volumes, 2u);
    EXPECT_EQ(rig.view.volume, 0);
    EXPECT_EQ(rig.logic.dirPath(), "/home/me");
    EXPECT_EQ(rig.logic.filePath(), "/home/me");
    EXPECT_EQ(rig.view.files, Strings{"notes.txt"});
    // The chain open from the root down, then the subfolders closed and one step further in.
    ASSERT_EQ(rig.view.rows.size(), 4u);
    // Row 2 is "me", the last open row of the chain; row 3 is its closed subfolder.
    EXPECT_EQ(rig.view.folderRow, 2);
    const std::vector<std::tuple<std::string, int, bool>> expected = {
        {"/", 0, true}, {"home", 1, true}, {"me", 2, true}, {"pics", 3, false}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rig.view.rows[i].name, std::get<0>(expected[i]));
        EXPECT_EQ(rig.view.rows[i].depth, std::get<1>(expected[i]));
        EXPECT_EQ(rig.view.rows[i].open, std::get<2>(expected[i]));
    }

    Rig onCard;
    onCard.browser.current = "/mnt/card/DCIM";
    onCard.logic.Form_Load();
    // The folder lies below both roots, and the card at index 1 has to win over "/".
    EXPECT_EQ(onCard.view.volume, 1);
}

TEST(AddFiles, OpeningRowsAndVolumesMovesTheFolderList) {
    Rig rig;
    rig.logic.Form_Load();
    rig.logic.folderActivated(3);  // pics
    EXPECT_EQ(rig.logic.dirPath(), "/home/me/pics");
    EXPECT_EQ(rig.view.files, (Strings{"a.jpg", "b.jpg"}));
    rig.logic.folderActivated(0);  // the root
    EXPECT_EQ(rig.logic.dirPath(), "/");
    rig.logic.folderActivated(99);  // no such row: nothing moves
    EXPECT_EQ(rig.logic.dirPath(), "/");

    // Goes back to a folder below the first volume's root, so that staying put can be told apart
    // from opening the root.
    rig.logic.setDirPath("/home/me");
    // The volume shown picked again leaves the folder where it is; another opens its own.
    rig.logic.Drive1_Change(0);
    EXPECT_EQ(rig.logic.dirPath(), "/home/me");
    rig.logic.Drive1_Change(1);
    EXPECT_EQ(rig.logic.dirPath(), "/mnt/card");
    EXPECT_EQ(rig.view.files, Strings{"c.jpg"});
    // Coming from the card, the first volume opens at its root; the earlier /home/me is not
    // remembered.
    rig.logic.Drive1_Change(0);
    EXPECT_EQ(rig.logic.dirPath(), "/");
}

TEST(AddFiles, PicksAreHandedOverInTheirOrderThenTheDialogCloses) {
    Rig rig;
    rig.logic.Form_Load();
    rig.logic.cmdAddtoList_Click();  // no file selected: nothing
    EXPECT_TRUE(rig.view.picks.empty());

    rig.logic.folderActivated(3);
    // The list is a.jpg, b.jpg. Taking index 1 first shows that picks keep the order of picking,
    // not the list's.
    rig.view.file = 1;
    rig.logic.cmdAddtoList_Click();
    rig.view.file = 0;
    rig.logic.cmdAddtoList_Click();
    rig.logic.cmdAddtoList_Click();  // the same file twice is two picks
    rig.logic.Drive1_Change(1);
    rig.view.file = 0;
    rig.logic.cmdAddtoList_Click();
    EXPECT_EQ(rig.view.picks,
              (Strings{"/home/me/pics/b.jpg", "/home/me/pics/a.jpg", "/home/me/pics/a.jpg", "/mnt/card/c.jpg"}));

    rig.logic.cmdRemoveFromList_Click();  // no pick selected: nothing
    // Index 1 is the first of the two a.jpg picks. Removal goes by position, so the equal entry
    // after it stays.
    rig.view.pick = 1;
    rig.logic.cmdRemoveFromList_Click();
    EXPECT_EQ(rig.logic.picks(), (Strings{"/home/me/pics/b.jpg", "/home/me/pics/a.jpg", "/mnt/card/c.jpg"}));
    // The logic keeps its own picks beside the view's list, and a removal has to reach both.
    EXPECT_EQ(rig.view.picks, rig.logic.picks());

    EXPECT_EQ(rig.view.closed, 0);
    rig.logic.OKButton_Click();
    // Comparing the outer vector also proves that there was one hand-over, holding all the picks
    // together.
    EXPECT_EQ(rig.handed, std::vector<Strings>{rig.logic.picks()});
    EXPECT_EQ(rig.view.closed, 1);
}

TEST(AddFiles, CancelAndADetachedDialogHandNothingOver) {
    Rig rig;
    rig.logic.Form_Load();
    rig.logic.folderActivated(3);
    rig.view.file = 0;
    rig.logic.cmdAddtoList_Click();
    rig.logic.CancelButton_Click();
    EXPECT_TRUE(rig.handed.empty());
    EXPECT_EQ(rig.view.closed, 1);

    rig.logic.detach();  // the main window has gone
    // After detaching, OK still closes the dialog, but the pick left in the list goes nowhere. The
    // count reaches 2 because Cancel already closed it once.
    rig.logic.OKButton_Click();
    EXPECT_TRUE(rig.handed.empty());
    EXPECT_EQ(rig.view.closed, 2);
}

}  // namespace
}  // namespace zelto
