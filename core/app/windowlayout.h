#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ports/twips.h"

namespace zelto {

class AddFiles;
class Application;

// The windows as both front ends build them: the main window's caption,
// client size, controls and menus, and the Add Files dialog's, each control
// with the handler it calls. Geometry is in twips (1440 to the inch), turned
// into pixels by the rounding in ports/twips.h.
namespace layout {

inline constexpr std::string_view kCaption = "Zelto - Veltrane";
inline constexpr int kClientWidth = 8184;
inline constexpr int kClientHeight = 5760;
inline constexpr int kTimerInterval = 10000;  // milliseconds between two ticks

// The faces stand for MS Sans Serif at the size given.
struct Face {
    int tenthsOfPoint = 80;
    bool bold = false;
    bool underline = false;
    friend bool operator==(const Face&, const Face&) = default;
};
inline constexpr Face kDefaultFace{80, false, false};

enum class Kind {
    Label,  // fixed text drawn on the background, word-wrapped in its box
    Button,
    TextBox,     // one line, no length limit
    List,        // lines, one of them selected (the main window's takes dropped files)
    Picture,     // the preview: the picture stretched inside a one-pixel border
    Rule,        // a one-pixel line along the box's top edge, or its left edge when it has no width
    DropDown,    // one choice shown; its list drops open below the box
    FolderList,  // folders, each open one holding the rows below it
};
enum class Align { Left, Center, Right };

// A control of a window whose handlers are members of `Owner`.
template <class Owner>
struct ControlOf {
    std::string_view name;
    Kind kind;
    std::string_view text;
    Box box;
    Face face = kDefaultFace;
    Align align = Align::Left;
    // Position in the tab order, -1 for a control that takes no focus.
    int tabIndex = -1;
    // Drawn in black whatever the system's text colour.
    bool black = false;
    // Clicking a button, or choosing an entry of the list.
    void (Owner::*click)() = nullptr;
};
using Control = ControlOf<Application>;

// Controls in the order they are created: a later one lies above an earlier one.
[[nodiscard]] std::span<const Control> controls();
// The control named `name`; nullptr when there is none.
[[nodiscard]] const Control* control(std::string_view name);

struct Shortcut {
    bool ctrl = false;
    char letter = 0;   // 'A'..'Z', or 0
    int function = 0;  // F1..F12, or 0
    [[nodiscard]] bool empty() const { return letter == 0 && function == 0; }
};
// As menus show it: "Ctrl+S", "F12"; empty for none.
[[nodiscard]] std::string shortcutText(Shortcut shortcut);

struct MenuItem {
    std::string_view name;
    // With '&' before the access key; empty for a separator.
    std::string_view caption;
    void (Application::*handler)() = nullptr;
    Shortcut shortcut = {};
    [[nodiscard]] bool separator() const { return caption.empty(); }
};

struct Menu {
    std::string_view name;
    std::string_view caption;
    std::span<const MenuItem> items;
};

[[nodiscard]] std::span<const Menu> menus();
// The items of the notification-area icon's context menu (no shortcuts shown).
[[nodiscard]] std::span<const MenuItem> trayMenu();

// The Add Files dialog: a fixed frame with a close box, no menu.
namespace addfiles {
using Control = ControlOf<AddFiles>;
inline constexpr std::string_view kCaption = "Open Wallpapers...";
// The client area's place on the screen and its size.
inline constexpr Box kClient{2388, 3084, 9252, 3348};
// As the main window's: in the order created, a later one above an earlier one.
[[nodiscard]] std::span<const Control> controls();
[[nodiscard]] const Control* control(std::string_view name);
}  // namespace addfiles

}  // namespace layout
}  // namespace zelto
