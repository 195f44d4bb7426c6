/*
 * Holds both windows as constant tables of boxes, texts, tab positions and click handlers, from
 * which a front end can build its real controls and menus. Handlers are stored as pointers to
 * members of Application or AddFiles, so a table names the action and the caller supplies the
 * object to run it on. The accessors at the end lend views of these tables or pointers into them,
 * not copies. The tray table takes its items from the other menu tables by position, so the order
 * of entries there matters.
 */
#include "app/windowlayout.h"

#include <array>

#include "app/application.h"
#include "collections/addfiles.h"

namespace zelto::layout {

namespace {

// Sizes are in tenths of a point, so 78 is 7.8 point; the flags are bold, then underline.
constexpr Face kBold78{78, true, false};
constexpr Face kBold78Underlined{78, true, true};
constexpr Face kBold96Underlined{96, true, true};
constexpr Face kBold120{120, true, false};

// Array order is stacking order and is separate from tabIndex: focus goes lstFileList 0,
// tCollection 1, cmdAdd 2, Command3 3. The order shows where boxes overlap: instruc covers 1920 to
// 2352 down the window and Label3 starts at 2160, so Label3 has to come later to lie on top.
// Entries that stop early take the defaults, among them a null click, so test click before calling
// through it.
const std::array kControls{
    Control{"Command3",
            Kind::Button,
            "Remove",
            {6720, 4320, 972, 372},
            kDefaultFace,
            Align::Left,
            3,
            false,
            &Application::Command3_Click},
    Control{"cmdAdd",
            Kind::Button,
            "Add",
            {5520, 4320, 972, 372},
            kDefaultFace,
            Align::Left,
            2,
            false,
            &Application::cmdAdd_Click},
    Control{"tCollection", Kind::TextBox, "", {120, 1440, 4572, 288}, kDefaultFace, Align::Left, 1},
    Control{"lstFileList",
            Kind::List,
            "",
            {120, 2400, 4692, 3120},
            kDefaultFace,
            Align::Left,
            0,
            false,
            &Application::lstFileList_Click},
    Control{"Label5", Kind::Label, "Quillon Software", {5040, 0, 3012, 372}, kBold120, Align::Right},
    Control{"Label6", Kind::Label, "Your currently selected image:", {5280, 1680, 2652, 252}, kBold78},
    Control{"thumbnail", Kind::Picture, "", {5280, 2040, 2652, 2172}},
    Control{"instruc", Kind::Label, "Drag files into list below to add, or click add button.", {120, 1920, 4572, 432}},
    Control{"Label4",
            Kind::Label,
            "Your images will rotate every 24 Hours.",
            {5520, 1200, 2052, 492},
            kBold78,
            Align::Center},
    Control{"Line4", Kind::Rule, "", {240, 840, 7920, 0}},
    Control{"Label3", Kind::Label, "Files in Collection", {120, 2160, 1812, 252}, kBold78Underlined},
    Control{"Label2", Kind::Label, "Collection Path \\ Name", {120, 1200, 2172, 252}, kBold78Underlined},
    Control{"status",
            Kind::Label,
            "Status: Checking...",
            {120, 480, 4692, 252},
            kBold96Underlined,
            Align::Left,
            -1,
            true},
    Control{"Label1", Kind::Label, "Zelto - Version 2.0", {120, 120, 2532, 372}, kBold78},
};

// Controls that have no handler of their own: the lists and the drive choice
// are wired by each front end to AddFiles's calls that take a row.
const std::array kAddFilesControls{
    addfiles::Control{"cmdRemoveFromList",
                      Kind::Button,
                      "<<<",
                      {4920, 1440, 492, 372},
                      kDefaultFace,
                      Align::Left,
                      7,
                      false,
                      &AddFiles::cmdRemoveFromList_Click},
    addfiles::Control{"cmdAddtoList",
                      Kind::Button,
                      ">>>",
                      {4920, 960, 492, 372},
                      kDefaultFace,
                      Align::Left,
                      6,
                      false,
                      &AddFiles::cmdAddtoList_Click},
    addfiles::Control{"AddList", Kind::List, "", {5520, 600, 2292, 2544}, kDefaultFace, Align::Left, 5},
    addfiles::Control{"File1", Kind::List, "", {2400, 480, 2172, 2760}, kDefaultFace, Align::Left, 4},
    addfiles::Control{"Dir1", Kind::FolderList, "", {120, 840, 2172, 2448}, kDefaultFace, Align::Left, 3},
    addfiles::Control{"Drive1", Kind::DropDown, "", {120, 480, 2172, 288}, kDefaultFace, Align::Left, 2},
    addfiles::Control{"CancelButton",
                      Kind::Button,
                      "Cancel",
                      {8040, 720, 1092, 375},
                      kDefaultFace,
                      Align::Left,
                      1,
                      false,
                      &AddFiles::CancelButton_Click},
    addfiles::Control{"OKButton",
                      Kind::Button,
                      "Add Files",
                      {8040, 240, 1092, 375},
                      kDefaultFace,
                      Align::Left,
                      0,
                      false,
                      &AddFiles::OKButton_Click},
    addfiles::Control{"Label1", Kind::Label, "Selected Files:", {5520, 360, 2172, 252}},
    addfiles::Control{"Line1", Kind::Rule, "", {4680, 360, 0, 2880}},
};

// The tray menu copies entries 6 and 7 by index, so inserting or moving an item here means
// adjusting kTrayItems too. A separator has an empty caption and a null handler. The shortcut
// braces read ctrl, letter, function key: {true, 'S', 0} is Ctrl+S and {false, 0, 12} is F12.
const std::array kFileItems{
    MenuItem{"cmdClear", "&New Collection", &Application::cmdClear_Click},
    MenuItem{"cmdOpenCollection1", "&Open Collection", &Application::cmdOpenCollection1_Click},
    MenuItem{"cmdSaveChanges", "S&ave Changes", &Application::cmdSaveChanges_Click, {true, 'S', 0}},
    MenuItem{"cmdSaveCollection1", "&Save Collection As...", &Application::cmdSaveCollection1_Click},
    MenuItem{"break", "", nullptr},
    MenuItem{"cmdMinimize", "Minimize and Run", &Application::cmdMinimize_Click, {false, 0, 12}},
    MenuItem{"cmdStopExit", "Stop Run and &Exit", &Application::cmdStopExit_Click},
    MenuItem{"ContinueExit", "Continue Run and E&xit", &Application::ContinueExit_Click},
};
const std::array kListItems{
    MenuItem{"cmdAddFile", "&Add File to List", &Application::cmdAddFile_Click, {false, 0, 1}},
    MenuItem{"cmdRemoveFile", "&Remove File from List", &Application::cmdRemoveFile_Click, {false, 0, 2}},
};
// Entries 1 and 3 are copied into the tray menu by index; a new item placed before them would
// silently put another command there.
const std::array kProgramItems{
    MenuItem{"cmdRun1", "&Run Currrent Collection", &Application::cmdRun1_Click},
    MenuItem{"cmdStop1", "S&top Current Collection", &Application::cmdStop1_Click},
    MenuItem{"break2", "", nullptr},
    MenuItem{"cmdForce1", "&Force Wallpaper Change", &Application::cmdForce1_Click, {false, 0, 5}},
};
// The notification-area icon's context menu: the window back, then the
// window's own commands with their own texts.
const std::array kTrayItems{
    MenuItem{"trayRestore", "&Restore", &Application::TrayRestore_Click},
    MenuItem{"break", "", nullptr},
    kProgramItems[3],
    kProgramItems[1],
    MenuItem{"break2", "", nullptr},
    kFileItems[7],
    kFileItems[6],
};
// Each Menu keeps a span over its item array, not a copy, so those arrays must have static storage
// and stay defined above this one.
const std::array kMenus{
    Menu{"mnuFile", "&File", kFileItems},
    Menu{"mnuList", "&List Options", kListItems},
    Menu{"mnuProgramOptions", "&Program Options", kProgramItems},
};

}  // namespace

// The span views a static array, so callers may keep it, and pointers to its elements, for the
// whole run.
std::span<const Control> controls() { return kControls; }

// Matches the exact, case-sensitive name by a linear search. Names are unique within this table
// but not across windows: "Label1" is also in the Add Files table, which has its own lookup.
const Control* control(std::string_view name) {
    // Iterates by reference because the address of the element is returned; a loop copy would
    // leave the caller with a dangling pointer.
    for (const Control& c : kControls)
        if (c.name == name) return &c;
    return nullptr;
}

std::span<const addfiles::Control> addfiles::controls() { return kAddFilesControls; }

// Same search over the dialog's table; the result type differs because its click handlers are
// members of AddFiles.
const addfiles::Control* addfiles::control(std::string_view name) {
    for (const addfiles::Control& c : kAddFilesControls)
        if (c.name == name) return &c;
    return nullptr;
}

// Joins the parts in the order Ctrl, letter, function key: {true, 'S', 0} gives "Ctrl+S", {false,
// 0, 5} gives "F5".
std::string shortcutText(Shortcut shortcut) {
    std::string text = shortcut.ctrl ? "Ctrl+" : "";
    // The test keeps a zero letter from being appended as a NUL character inside the string.
    if (shortcut.letter) text += shortcut.letter;
    if (shortcut.function) text += "F" + std::to_string(shortcut.function);
    // A shortcut with ctrl set but no key has built "Ctrl+" by now; empty() looks only at the key,
    // so such a shortcut still yields no text.
    return shortcut.empty() ? std::string() : text;
}

std::span<const Menu> menus() { return kMenus; }

// The copied items keep their shortcut fields, F5 on the forced change for instance, so a front
// end leaves them out by not asking for shortcutText here.
std::span<const MenuItem> trayMenu() { return kTrayItems; }

}  // namespace zelto::layout
