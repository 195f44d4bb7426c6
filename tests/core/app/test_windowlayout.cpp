// The main window's description, which both front ends build from: the twips
// rounding, and a description that names each part once and leaves no gap in
// the tab order.
#include "app/windowlayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace zelto::layout {
namespace {

struct RoundCase {
    int twips;
    double dpi;
    int pixels;
};

class TwipsRounding : public testing::TestWithParam<RoundCase> {};

TEST_P(TwipsRounding, GoesToTheNearestPixel) {
    EXPECT_EQ(twipsToPixels(GetParam().twips, GetParam().dpi), GetParam().pixels);
}

INSTANTIATE_TEST_SUITE_P(Layout, TwipsRounding,
                         testing::Values(RoundCase{0, 96, 0}, RoundCase{7, 96, 0},  // 0.47 of a pixel
                                         RoundCase{8, 96, 1},                       // 0.53
                                         RoundCase{4692, 96, 313},                  // 312.8
                                         RoundCase{4692, 120, 391},                 // 125 %
                                         RoundCase{972, 144, 97},                   // 97.2 at 150 %
                                         RoundCase{6, 120, 1},                      // exactly one half: away from zero
                                         RoundCase{8184, 96, 546}, RoundCase{5760, 96, 384}));

// Edges are rounded, not sizes: two boxes that touch in twips touch in pixels,
// and a width can differ by one pixel from the width rounded alone.
TEST(Layout, BoxesRoundTheirEdges) {
    EXPECT_EQ(toPixels({120, 2400, 4692, 3120}, 96), (PixelBox{8, 160, 321, 368}));
    const PixelBox left = toPixels({7, 0, 16, 0}, 96);  // 0.47 to 1.53 pixels
    const PixelBox right = toPixels({23, 0, 16, 0}, 96);
    EXPECT_EQ(left.right, right.left);
    EXPECT_EQ(left.width(), 2);
    EXPECT_EQ(twipsToPixels(16, 96), 1);
}

TEST(Layout, NamesEachPartOnceAndTheTabOrderHasNoGap) {
    std::set<std::string> names;
    std::set<int> tabs;
    int focusable = 0;
    for (const Control& c : controls()) {
        EXPECT_TRUE(names.insert(std::string(c.name)).second) << c.name;
        EXPECT_EQ(control(c.name), &c);
        if (c.tabIndex >= 0) {
            ++focusable;
            EXPECT_TRUE(tabs.insert(c.tabIndex).second) << c.name;
        }
        const bool clickable = c.kind == Kind::Button || c.kind == Kind::List;
        EXPECT_EQ(c.click != nullptr, clickable) << c.name;
        // Inside the client area.
        EXPECT_GE(c.box.left, 0) << c.name;
        EXPECT_LE(c.box.left + c.box.width, kClientWidth) << c.name;
        EXPECT_LE(c.box.top + c.box.height, kClientHeight) << c.name;
    }
    ASSERT_EQ(focusable, 4);
    EXPECT_EQ(*tabs.begin(), 0);
    EXPECT_EQ(*tabs.rbegin(), focusable - 1);
    EXPECT_EQ(control("nothing"), nullptr);

    for (const Menu& m : menus()) {
        EXPECT_TRUE(names.insert(std::string(m.name)).second) << m.name;
        for (const MenuItem& item : m.items) {
            EXPECT_TRUE(names.insert(std::string(item.name)).second) << item.name;
            EXPECT_EQ(item.handler == nullptr, item.separator()) << item.name;
            EXPECT_LE(std::count(item.caption.begin(), item.caption.end(), '&'), 1) << item.name;
        }
    }
}

TEST(Layout, ShortcutsReadAsMenusShowThem) {
    EXPECT_EQ(shortcutText({true, 'S', 0}), "Ctrl+S");
    EXPECT_EQ(shortcutText({false, 0, 12}), "F12");
    EXPECT_EQ(shortcutText({}), "");
}

}  // namespace
}  // namespace zelto::layout
