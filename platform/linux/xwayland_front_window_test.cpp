// Which window was in front before the palette, under GNOME, where XWayland names only X11
// windows and says None for every Wayland one, the palette's included.
#include "platform/linux/xwayland_window_system.h"

#include <gtest/gtest.h>

#include <optional>
#include <variant>
#include <vector>

namespace kv {
namespace {

// XWayland's active window changed (0: None), with or without one of ours holding the keyboard.
struct Active {
    quintptr window;
    bool ours = false;
};
// Our windows let the keyboard go.
struct OursLost {};
using Step = std::variant<Active, OursLost>;

TEST(XWaylandFrontWindow, NamesTheLastX11WindowUnlessAnotherWaylandWindowTookTheKeyboardAfterIt)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<quintptr> front;
    };
    const std::vector<Case> cases{
        {"nothing known yet", {}, std::nullopt},
        {"an xterm in front", {Active{7}}, 7},
        {"the palette took the keyboard from it", {Active{7}, Active{0, true}}, 7},
        {"a Wayland program took it", {Active{7}, Active{0}}, std::nullopt},
        {"back to an X11 window after a Wayland one", {Active{7}, Active{0}, Active{9}}, 9},
        // The palette hid without handing the keyboard back, and a Wayland program took it:
        // XWayland says nothing more, only our windows' keyboard tells.
        {"the palette let go to a Wayland program", {Active{7}, Active{0, true}, OursLost{}}, std::nullopt},
        // The palette hid and gave the xterm the keyboard back; XWayland's word may come first.
        {"the keyboard back to the xterm, its word first", {Active{7}, Active{0, true}, Active{7}, OursLost{}}, 7},
        {"the keyboard back to the xterm, its word last", {Active{7}, Active{0, true}, OursLost{}, Active{7}}, 7},
        {"another X11 window behind the palette", {Active{7}, Active{0, true}, Active{9, true}}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XWaylandFrontWindow front;
        for (const Step& step : c.steps) {
            if (const auto* active = std::get_if<Active>(&step))
                front.activeWindowChanged(active->window, active->ours);
            else
                front.ownWindowsLostKeyboard();
        }
        EXPECT_EQ(front.front(), c.front);
    }
}

} // namespace
} // namespace kv
