/*
 * Checks how edits to the file list change its entries, the form's saved state and the messages
 * shown. Each test builds a fresh set of fakes, seeds the view's items, makes an edit by removing,
 * dropping or adding picks, then reads the fakes back. The two ways of adding differ: a drop keeps
 * the given order and filters by extension, while picks go in last first and unfiltered. Both
 * refuse unstorable names and stop at the same limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collections/listediting.h"
#include "support/fakes.h"

namespace zelto {
namespace {

using Strings = std::vector<std::string>;

struct Editing {
    test::FakeView view;
    FormState form;
    test::ScriptedMessages messages;
    // Built from the three members above, so it has to stay declared after them: members are
    // initialised in declaration order.
    ListEditing editing{view, form, messages};
};

TEST(Remove, WithoutSelectionSaysSoAndChangesNothing) {
    Editing e;
    e.view.items = {"/p/a.jpg", "/p/b.jpg"};
    e.form.CollectionSaved = true;
    e.editing.Command3_Click();
    // Stops the test here if no message came, since the next lines index the first one.
    ASSERT_EQ(e.messages.shown.size(), 1u);
    EXPECT_EQ(e.messages.shown[0].text, "Please select a file first!");
    EXPECT_EQ(e.messages.shown[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(e.messages.shown[0].title, "Zelto");
    EXPECT_EQ(e.view.items, (Strings{"/p/a.jpg", "/p/b.jpg"}));
    EXPECT_TRUE(e.form.CollectionSaved);
}

TEST(Remove, TakesOutTheSelectedEntryAndMarksTheCollectionUnsaved) {
    Editing e;
    e.view.items = {"/p/a.jpg", "/p/b.jpg", "/p/a.jpg"};
    // Selects the third entry, whose text equals the first. Removal has to go by position: taking
    // out the first match by text would leave b before a.
    e.view.current = 2;
    e.form.CollectionSaved = true;
    e.editing.Command3_Click();
    EXPECT_TRUE(e.messages.shown.empty());
    EXPECT_EQ(e.view.items, (Strings{"/p/a.jpg", "/p/b.jpg"}));
    EXPECT_FALSE(e.form.CollectionSaved);
}

TEST(Drop, AppendsInOrderWithDuplicatesAndLeavesTheSavedFlag) {
    Editing e;
    e.view.items = {"/p/old.gif"};
    e.form.CollectionSaved = true;
    e.editing.lstFileList_OLEDragDrop({"/p/a.JPG", "/p/b.jpeg", "/p/a.JPG", "/p/c"});
    // The upper-case .JPG is accepted and kept as written, twice; .jpeg and the name without an
    // extension are dropped without a message.
    EXPECT_EQ(e.view.items, (Strings{"/p/old.gif", "/p/a.JPG", "/p/a.JPG"}));
    EXPECT_TRUE(e.form.CollectionSaved);
    // A drop is recorded in this flag alone, whereas removing or adding picks clears
    // CollectionSaved.
    EXPECT_TRUE(e.form.editedSinceSave);
    EXPECT_TRUE(e.messages.shown.empty());
}

TEST(AddFiles, PicksArriveLastFirstAfterTheExistingEntries) {
    Editing e;
    e.view.items = {"/p/x.jpg"};
    e.editing.appendPicks({"/q/a.txt", "/q/b.jpg", "/q/c.jpg", "/q/b.jpg"});
    EXPECT_EQ(e.view.items, (Strings{"/p/x.jpg", "/q/b.jpg", "/q/c.jpg", "/q/b.jpg", "/q/a.txt"}));
    EXPECT_FALSE(e.form.CollectionSaved);
}

// A name a collection file cannot hold would come back as another name after
// a save and an open: it never enters the list.
struct Refusal {
    // Becomes part of the test's name, where only letters, digits and underscores are allowed, so
    // the path itself cannot serve.
    const char* name;
    std::string path;
};

class RefusedNames : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedNames, AreNamedInAMessageAndTheRestIsAdded) {
    const std::string bad = GetParam().path;
    // The picks are listed in reverse because they are added last first; both routes then end in
    // the same list.
    for (bool dropped : {true, false}) {
        Editing e;
        if (dropped)
            e.editing.lstFileList_OLEDragDrop({"/p/a.jpg", bad, "/p/b.gif"});
        else
            e.editing.appendPicks({"/p/b.gif", bad, "/p/a.jpg"});
        EXPECT_EQ(e.view.items, (Strings{"/p/a.jpg", "/p/b.gif"})) << (dropped ? "drop" : "add");
        ASSERT_EQ(e.messages.shown.size(), 1u);
        EXPECT_NE(e.messages.shown[0].text.find(bad), std::string::npos);
        EXPECT_EQ(e.messages.shown[0].title, "Zelto");
    }
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedNames,
                         ::testing::Values(Refusal{"Quote", "/p/say \"cheese\".jpg"},
                                           Refusal{"LineFeed", "/p/two\nlines.jpg"},
                                           Refusal{"CarriageReturn", "/p/two\rlines.bmp"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Limit, TheListStopsAt32767AndSaysHowManyWereLeftOut) {
    Editing e;
    e.view.items.assign(MainView::kMaxEntries - 2, "/p/full.jpg");
    // Two places are free: e takes index 32765 and d 32766, so c, b and a are the three left out.
    e.editing.appendPicks({"/q/a.jpg", "/q/b.jpg", "/q/c.jpg", "/q/d.jpg", "/q/e.jpg"});
    ASSERT_EQ(e.view.listCount(), MainView::kMaxEntries);
    EXPECT_EQ(e.view.items[MainView::kMaxEntries - 2], "/q/e.jpg");
    EXPECT_EQ(e.view.items[MainView::kMaxEntries - 1], "/q/d.jpg");
    ASSERT_EQ(e.messages.shown.size(), 1u);
    EXPECT_EQ(e.messages.shown[0].text, "A collection holds at most 32767 files. 3 files were not added.");

    // Cleared so that the next message is the drop's own, which checks the singular wording on a
    // full list.
    e.messages.shown.clear();
    e.editing.lstFileList_OLEDragDrop({"/q/f.jpg"});
    EXPECT_EQ(e.view.listCount(), MainView::kMaxEntries);
    ASSERT_EQ(e.messages.shown.size(), 1u);
    EXPECT_EQ(e.messages.shown[0].text, "A collection holds at most 32767 files. 1 file was not added.");
}

}  // namespace
}  // namespace zelto
