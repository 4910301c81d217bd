/*
 * Runs the session functions and the choice of Wayland facilities over tables of made-up
 * environments and compositors, so no compositor has to run. The session tests set the variables
 * through ScopedEnvironment objects and then call the functions, which read the environment at
 * each call. The facility tests pass in a list of protocol names and a few flags, then check both
 * the chosen backend and the sentence shown to the user. Sentences are matched by English
 * fragments, so rewording one in the program can mean changing a fragment here.
 */
#include "platform/desktop_session.h"
#include "platform/wayland_facilities.h"

#include "testing/scoped_environment.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <set>
#include <string>

namespace kv {
namespace {

TEST(DesktopSession, KindComesFromTheSessionTypeElseTheDisplays)
{
    // A null pointer stands for a variable that isn't set.
    struct Case {
        const char* type;
        const char* wayland;
        const char* display;
        SessionKind kind;
    };
    // "Wayland" with a capital checks that case doesn't matter. The "tty" row has a type that
    // names no display system and no display to fall back on, hence none.
    const Case cases[] = {
        {"wayland", nullptr, nullptr, SessionKind::wayland},
        {"Wayland", nullptr, ":0", SessionKind::wayland},
        {"x11", "wayland-0", ":0", SessionKind::x11}, // an X11 session with a nested compositor
        {nullptr, "wayland-0", ":0", SessionKind::wayland},   // XWayland's DISPLAY beside the compositor
        {nullptr, nullptr, ":0", SessionKind::x11},
        {"tty", nullptr, nullptr, SessionKind::none},
    };
    for (const Case& c : cases) {
        // Every round sets all three variables, so the session the tests are started from can't
        // decide a row.
        testing::ScopedEnvironment type("XDG_SESSION_TYPE", c.type);
        testing::ScopedEnvironment wayland("WAYLAND_DISPLAY", c.wayland);
        testing::ScopedEnvironment display("DISPLAY", c.display);
        // A null char pointer must not be streamed, so an unset variable is printed as "-".
        EXPECT_EQ(currentSessionKind(), c.kind) << (c.type ? c.type : "-") << ' ' << (c.wayland ? c.wayland : "-");
    }
}

// Sentences that send the user to unlock the keyring name the program their desktop has.
TEST(DesktopSession, TheKeyringsProgramIsTheDesktopsOwn)
{
    // XDG_CURRENT_DESKTOP may hold several names separated by colons; "ubuntu:GNOME" checks that
    // GNOME is found among them. XFCE and an unset variable both end at the general sentence.
    const std::pair<const char*, const char*> cases[] = {
        {"GNOME", "Passwords and Keys"}, {"ubuntu:GNOME", "Passwords and Keys"}, {"KDE", "KWallet Manager"},
        {"sway", "secret service"},      {"XFCE", "secret service"},           {nullptr, "secret service"},
    };
    // Cleared so that running the tests inside sway has no influence on the rows.
    testing::ScopedEnvironment sway("SWAYSOCK", nullptr);
    for (const auto& [desktop, name] : cases) {
        testing::ScopedEnvironment current("XDG_CURRENT_DESKTOP", desktop);
        EXPECT_TRUE(keyringManagerName().contains(QLatin1String(name))) << (desktop ? desktop : "-") << ": " << keyringManagerName().toStdString();
    }
}

TEST(DesktopSession, QtRunsOnWaylandThereUnlessTheUserChose)
{
    testing::ScopedEnvironment type("XDG_SESSION_TYPE", "wayland");
    {
        // Each case has a block of its own, so its override is destroyed before the next one sets
        // the same variable.
        testing::ScopedEnvironment platform("QT_QPA_PLATFORM", nullptr);
        chooseQtPlatformForSession();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArrayLiteral("wayland;xcb"));
    }
    {
        testing::ScopedEnvironment platform("QT_QPA_PLATFORM", "xcb");
        chooseQtPlatformForSession();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArrayLiteral("xcb"));
    }
    // Overrides the same variable as the first object, which is still alive. Locals are destroyed
    // in reverse order, so this one goes before it.
    testing::ScopedEnvironment x11("XDG_SESSION_TYPE", "x11");
    testing::ScopedEnvironment platform("QT_QPA_PLATFORM", nullptr);
    chooseQtPlatformForSession();
    // Tests for unset rather than empty: on X11 the function must not create the variable at all.
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
}

// The globals each compositor lists, as wayland-info shows them (the ones that matter here and
// a few beside them). KDE Plasma and GNOME cannot run in this test, so their lists stand in.
const std::set<std::string> kWestonGlobals = {"wl_compositor", "wl_subcompositor", "wl_shm", "wl_data_device_manager",
                                              "xdg_wm_base", "wp_viewporter", "wp_presentation", "zwp_linux_dmabuf_v1",
                                              "weston_capture_v1", "zwp_text_input_manager_v1"};
// Has data control, a virtual keyboard and a toplevel list, so the rows that share this set get
// their different results from the flags alone.
const std::set<std::string> kSwayGlobals = {
    "wl_compositor", "wl_subcompositor", "wl_shm", "wl_seat", "wl_data_device_manager", "xdg_wm_base",
    "zwlr_layer_shell_v1", "zwlr_data_control_manager_v1", "zwp_virtual_keyboard_manager_v1",
    "zwlr_foreign_toplevel_manager_v1", "zwp_primary_selection_device_manager_v1", "zxdg_output_manager_v1"};
// Plasma 5.27 (Debian 12), as KWin lists them to a program no desktop entry grants more: layer
// shell and data control, no virtual keyboard; its fake input and window list only with a grant.
const std::set<std::string> kKWinGlobals = {
    "wl_compositor", "wl_subcompositor", "wl_shm", "wl_seat", "wl_data_device_manager", "xdg_wm_base",
    "zwlr_layer_shell_v1", "zwlr_data_control_manager_v1", "org_kde_plasma_shell", "zwp_text_input_manager_v3",
    "zwp_primary_selection_device_manager_v1", "xdg_activation_v1"};

// Takes the set by value, so the shared constant stays unchanged for the other rows. Adding a name
// that is already there has no effect.
std::set<std::string> with(std::set<std::string> globals, const char* interface)
{
    globals.insert(interface);
    return globals;
}
// GNOME 43's Mutter: none of wlroots' protocols.
const std::set<std::string> kMutterGlobals = {
    "wl_compositor", "wl_subcompositor", "wl_shm", "wl_seat", "wl_data_device_manager", "xdg_wm_base", "gtk_shell1",
    "gtk_primary_selection_device_manager", "zwp_primary_selection_device_manager_v1", "zwp_text_input_manager_v3",
    "zxdg_exporter_v1", "zwp_keyboard_shortcuts_inhibit_manager_v1", "xdg_activation_v1"};

// Works on a copy as well. Erasing a name that isn't in the set does nothing, so a misspelt
// interface would leave the row testing the full list.
std::set<std::string> without(std::set<std::string> globals, const char* interface)
{
    globals.erase(interface);
    return globals;
}

// Only GNOME on Wayland moves X11 programs' windows alone: there, and nowhere else, a command over
// another window, menu search and a layout or room that miss a window each say so.
TEST(DesktopSession, OnlyGnomeOnWaylandSaysThatWaylandProgramsWindowsStayPut)
{
    // The last field says whether the three notes are expected; they appear together or not at
    // all.
    struct Case {
        const char* name;
        const char* type;
        const char* desktop;
        bool gnome;
    };
    // GNOME on X11 and Plasma on Wayland each meet just one of the two conditions, which shows
    // that neither is enough alone.
    const std::vector<Case> cases{
        {"GNOME on Wayland", "wayland", "GNOME", true},
        {"GNOME's Ubuntu flavour on Wayland", "wayland", "ubuntu:GNOME", true},
        {"GNOME on X11", "x11", "GNOME", false},
        {"Plasma on Wayland", "wayland", "KDE", false},
        {"sway", "wayland", "sway", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScopedEnvironment type("XDG_SESSION_TYPE", c.type);
        testing::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", c.desktop);
        testing::ScopedEnvironment sway("SWAYSOCK", nullptr);
        // These calls must come after the overrides above, since the functions read the
        // environment when called.
        const auto commands = waylandFrontWindowUnmovableReason();
        const auto menus = waylandFrontMenusUnreadableReason();
        const auto leftOut = waylandWindowsLeftOutNote();
        EXPECT_EQ(commands.has_value(), c.gnome);
        EXPECT_EQ(menus.has_value(), c.gnome);
        EXPECT_EQ(leftOut.has_value(), c.gnome);
        if (c.gnome) {
            EXPECT_TRUE(commands->contains(QStringLiteral("Super+Left"))) << "says how to move the window";
            EXPECT_TRUE(menus->contains(QStringLiteral("only X11 programs' menus")));
            EXPECT_TRUE(leftOut->contains(QStringLiteral("Wayland programs' windows are left out")));
        }
    }
}

TEST(WaylandFacilities, EachCompositorsProtocolsPickTheBackendAndTheSentenceTheUserMeets)
{
    // windowsUnavailableReason gives its Wayland sentences only in a Wayland session; in any other
    // it speaks of an X11 desktop.
    testing::ScopedEnvironment type("XDG_SESSION_TYPE", "wayland");
    using Clipboard = WaylandFacilities::Clipboard;
    using Typing = WaylandFacilities::Typing;
    using Windows = WaylandFacilities::Windows;
    // The protocol list, the three flags after it and the last field are the input; the fields
    // between are the expected result. The GNOME flag stands last because it has a default, so
    // most rows can leave it out.
    struct Case {
        const char* name;
        std::set<std::string> globals;
        bool seat;
        bool swayIpc;
        bool xwayland;
        Clipboard clipboard;
        Typing typing;
        Windows windows;
        bool gnome = false;
    };
    // Rows with the same protocols isolate one rule at a time. Sway's IPC takes precedence over
    // the toplevel list, which is used when the IPC is missing. Plasma without data control falls
    // back to XWayland's clipboard, and without XWayland to the program's own copies. Mutter with
    // XWayland gets the portal keyboard and the X11 windows only with the GNOME flag. Without a
    // seat, the wlroots row loses clipboard and typing but keeps its window list.
    const Case cases[] = {
        {"sway", kSwayGlobals, true, true, false, Clipboard::dataControl, Typing::virtualKeyboard, Windows::swayIpc},
        {"wlroots without sway's IPC", kSwayGlobals, true, false, true, Clipboard::dataControl, Typing::virtualKeyboard,
         Windows::toplevelList},
        {"KDE Plasma", kKWinGlobals, true, false, true, Clipboard::dataControl, Typing::refused, Windows::none},
        {"KDE Plasma granting its fake input", with(kKWinGlobals, "org_kde_kwin_fake_input"), true, false, true, Clipboard::dataControl,
         Typing::kwinFakeInput, Windows::none},
        {"KDE Plasma without data control", without(kKWinGlobals, "zwlr_data_control_manager_v1"), true, false, true,
         Clipboard::xwayland, Typing::refused, Windows::none},
        {"KDE Plasma without data control or XWayland", without(kKWinGlobals, "zwlr_data_control_manager_v1"), true, false,
         false, Clipboard::ownCopiesOnly, Typing::refused, Windows::none},
        // GNOME's keyboard is its portal's, with the user's consent.
        {"GNOME with XWayland", kMutterGlobals, true, false, true, Clipboard::xwayland, Typing::remoteDesktopPortal,
         Windows::xwaylandWindows, true},
        {"GNOME without XWayland", kMutterGlobals, true, false, false, Clipboard::ownCopiesOnly, Typing::remoteDesktopPortal, Windows::none,
         true},
        {"Mutter outside GNOME", kMutterGlobals, true, false, true, Clipboard::xwayland, Typing::refused, Windows::none},
        {"weston", kWestonGlobals, false, false, false, Clipboard::ownCopiesOnly, Typing::refused, Windows::none},
        // Data control and the virtual keyboard need a seat to work on.
        {"wlroots without input", kSwayGlobals, false, false, false, Clipboard::ownCopiesOnly, Typing::refused,
         Windows::toplevelList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The protocol list is passed as a question, "is this interface offered?", so a set can
        // answer in place of a live connection. The name is copied into a std::string because this
        // set can't be searched with a string_view.
        const WaylandFacilities facilities = waylandFacilitiesFor(
            {.offers = [&c](std::string_view interface) { return c.globals.contains(std::string(interface)); },
             .hasSeat = c.seat,
             .swayIpc = c.swayIpc,
             .xwayland = c.xwayland,
             .gnome = c.gnome});
        EXPECT_EQ(facilities.clipboard, c.clipboard);
        EXPECT_EQ(facilities.typing, c.typing);
        EXPECT_EQ(facilities.windows, c.windows);

        // Where a facility is missing, the sentence says what happens instead; where it works, none.
        const auto says = [](const std::optional<QString>& reason, const char* fragment) {
            // The presence test comes first, so an absent reason counts as "doesn't say it" and is
            // never dereferenced.
            return reason.has_value() && reason->contains(QString::fromUtf8(fragment));
        };
        // The two checks complement each other. This one proves that the right sentence appears
        // where it should; the next proves that there is no sentence at all where the clipboard
        // works, which a fragment test alone would miss if a different text were returned.
        EXPECT_EQ(says(facilities.clipboardReason(), "only what Kestrova itself copies"), c.clipboard == Clipboard::ownCopiesOnly);
        EXPECT_EQ(facilities.clipboardReason().has_value(), c.clipboard == Clipboard::ownCopiesOnly);
        EXPECT_EQ(says(facilities.typingReason(), "offers programs no virtual keyboard"), c.typing == Typing::refused);
        EXPECT_EQ(facilities.typingReason().has_value(), c.typing == Typing::refused);
        // Expected in every row, even those with a virtual keyboard: being able to type into a
        // window doesn't let a program see the keys typed there.
        EXPECT_TRUE(facilities.keywordsReason().contains(QStringLiteral("Snippets still insert from the launcher")));
        // Switching needs only listing and focusing, so a toplevel list or the X11 windows are
        // enough and just Windows::none gets a sentence.
        EXPECT_EQ(says(facilities.switcherReason(), "doesn't let apps list, move or focus"), c.windows == Windows::none);
        EXPECT_EQ(facilities.switcherReason().has_value(), c.windows == Windows::none);
        // Picks the fragment for the kind of limit. The swayIpc rows also reach the last
        // alternative, but there the checks below expect no sentence, so the fragment must not be
        // found.
        const char* commands = c.windows == Windows::toplevelList      ? "list and focus other apps' windows, but not move"
                               : c.windows == Windows::xwaylandWindows ? "only the windows of X11 programs"
                                                                       : "doesn't let apps list, move or focus";
        EXPECT_EQ(says(facilities.windowCommandsReason(), commands), c.windows != Windows::swayIpc);
        EXPECT_EQ(facilities.windowCommandsReason().has_value(), c.windows != Windows::swayIpc);
        // Stricter than the switcher: a toplevel list or GNOME's X11 windows don't help here, and
        // those rows get the sentence as well.
        EXPECT_EQ(says(facilities.menuSearchReason(), "doesn't tell apps which app is in front"), c.windows != Windows::swayIpc);
    }
}

TEST(WaylandFacilities, WithoutAConnectionEverythingIsRefusedButXWaylandsClipboard)
{
    testing::ScopedEnvironment type("XDG_SESSION_TYPE", "wayland");
    // The null pointer stands for the missing connection; the call must accept it and still fill
    // in all three choices. The result equals the row for KDE Plasma without data control:
    // XWayland's clipboard, no typing and no windows.
    const WaylandFacilities facilities = waylandFacilitiesOf(nullptr, false, true);
    EXPECT_EQ(facilities.clipboard, WaylandFacilities::Clipboard::xwayland);
    EXPECT_EQ(facilities.typing, WaylandFacilities::Typing::refused);
    EXPECT_EQ(facilities.windows, WaylandFacilities::Windows::none);
}

} // namespace
} // namespace kv
