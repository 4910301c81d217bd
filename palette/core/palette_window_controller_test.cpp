#include "palette/core/palette_test_support.h"
#include "platform/observable.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

class PaletteWindowControllerTest : public ::testing::Test {
protected:
    testing::PaletteRig rig;
    PaletteWindowController& window = rig.window;
};

TEST_F(PaletteWindowControllerTest, ShowRemembersTheActiveWindowAndHideHandsFocusBack)
{
    rig.activateOther(0x1200);
    window.show();
    ASSERT_TRUE(rig.panel);
    EXPECT_TRUE(rig.panel->visible);
    EXPECT_EQ(rig.panel->level, 9);
    EXPECT_TRUE(rig.state.isVisible());
    ASSERT_TRUE(rig.state.pasteTarget());
    EXPECT_EQ(rig.state.pasteTarget()->name, QStringLiteral("Gedit"));
    window.hide(true);
    EXPECT_FALSE(rig.panel->visible);
    EXPECT_FALSE(rig.state.isVisible());
    EXPECT_EQ(rig.windows.activations, (std::vector<quintptr>{0x1200}));
    window.show();
    window.hide(false); // after a focus loss nothing is activated
    EXPECT_EQ(rig.windows.activations.size(), 1u);
}

TEST_F(PaletteWindowControllerTest, ShowingAgainWhileThePanelHasTheKeyboardKeepsTheTarget)
{
    rig.activateOther(0x1200);
    window.show();
    // A command in the palette opens another screen; the desktop names no active window.
    rig.windows.active.reset();
    window.show();
    ASSERT_TRUE(window.previousApp());
    EXPECT_EQ(window.previousApp()->id, 0x1200u);
    ASSERT_TRUE(rig.state.pasteTarget());
    window.hide(true);
    EXPECT_EQ(rig.windows.activations, (std::vector<quintptr>{0x1200}));
}

// Shown again right after a hide that gave the keyboard back, before the desktop has caught
// up with it: the window given the keyboard is the one the palette came up over.
TEST_F(PaletteWindowControllerTest, ShownRightAfterAHideTheWindowGivenTheKeyboardBackIsTheTarget)
{
    struct Case {
        const char* what;
        std::optional<DesktopWindow> active; // what the desktop names in front at the second show
        bool handsBack;
        std::optional<quintptr> target;
        quintptr panelOnTheDesktop = 0x500; // the id the desktop knows the panel by
    };
    const DesktopWindow panel{0x500, QCoreApplication::applicationPid(), QStringLiteral("kestrova")};
    // sway names its containers with ids of its own.
    const DesktopWindow panelUnderSway{0x9001, QCoreApplication::applicationPid(), QStringLiteral("kestrova")};
    const Case cases[] = {
        {"the hidden panel still named", panel, true, 0x1200},
        {"the hidden panel still named by the compositor's id", panelUnderSway, true, 0x1200, 0x9001},
        {"nothing named (our windows left out)", std::nullopt, true, 0x1200},
        {"nothing named after a focus loss", std::nullopt, false, std::nullopt},
        {"another window named", DesktopWindow{0x1300, 424242, QStringLiteral("Gedit")}, true, 0x1300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.activateOther(0x1200);
        window.show();
        rig.panel->desktopId = c.panelOnTheDesktop;
        window.hide(c.handsBack);
        rig.windows.active = c.active;
        window.show();
        EXPECT_EQ(window.previousApp().transform([](const DesktopWindow& w) { return w.id; }), c.target);
        // The keyboard goes back to the window the palette came up over, never to the panel.
        rig.windows.activations.clear();
        window.hide(true);
        if (c.target)
            EXPECT_EQ(rig.windows.activations, (std::vector<quintptr>{*c.target}));
        else
            EXPECT_EQ(rig.windows.activations, std::vector<quintptr>{});
        window.hide(false);
    }
}

// Shown while the compositor names the panel itself in front (a leftover of its last show) with
// nothing given back: the panel is not remembered as a window of ours to give the keyboard to.
TEST_F(PaletteWindowControllerTest, ThePanelNamedInFrontIsNeverTheOwnWindowToGoBackTo)
{
    rig.activateOther(0x1200);
    window.show();
    rig.panel->desktopId = 0x9001;
    rig.windows.mapped.push_back(0x9001);
    window.hide(false);
    rig.windows.active = DesktopWindow{0x9001, QCoreApplication::applicationPid(), QStringLiteral("kestrova")};
    window.show();
    window.hide(true);
    EXPECT_EQ(rig.windows.activations, std::vector<quintptr>{}) << "the panel was handed the keyboard";
}

TEST_F(PaletteWindowControllerTest, OurOwnWindowWinsOverTheApplication)
{
    rig.windows.mapped.push_back(0x77);
    rig.windows.active = DesktopWindow{0x77, QCoreApplication::applicationPid(), QStringLiteral("kestrova")};
    window.show();
    EXPECT_FALSE(rig.state.pasteTarget());
    window.hide(true);
    EXPECT_EQ(rig.windows.activations, (std::vector<quintptr>{0x77}));
}

// Called right after the start, before the desktop has listed its windows (KWin reports them
// through a script of ours, late on a busy machine): nothing is named in front then, and with
// the palette holding the keyboard once the list comes, none is named active either. The window
// in front is the other program's highest one, read as the list comes; a list that comes after
// the palette went changes nothing, and one there already is not waited for.
TEST_F(PaletteWindowControllerTest, ShownBeforeTheDesktopListsItsWindowsTheWindowInFrontIsTakenFromTheList)
{
    struct Case {
        const char* what;
        bool listedAlready;
        bool hiddenBeforeTheList;
        std::optional<quintptr> target;
    };
    const Case cases[] = {
        {"the list comes while the palette shows", false, false, 0x1200},
        {"the list comes after the palette went", false, true, std::nullopt},
        {"the list was there (nothing in front)", true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObserverList<> listed;
        bool isListed = c.listedAlready;
        std::optional<DesktopWindow> front;
        PaletteWindowHooks hooks;
        hooks.whenDesktopListed = [&](std::function<void()> callback) { return isListed ? Subscription() : listed.add(std::move(callback)); };
        hooks.frontOtherWindow = [&] { return front; };
        testing::FakePanel* panel = nullptr;
        PaletteWindowController early(rig.state, rig.settings, rig.windows, rig.scheduler, rig.clock,
                                      [&] {
                                          auto made = std::make_unique<testing::FakePanel>();
                                          panel = made.get();
                                          return made;
                                      },
                                      std::move(hooks));
        rig.windows.active.reset();
        rig.windows.activations.clear();
        early.show();
        EXPECT_FALSE(early.previousApp());
        if (c.hiddenBeforeTheList)
            early.hide(false);
        rig.windows.mapped.push_back(0x1200);
        front = DesktopWindow{0x1200, 424242, QStringLiteral("Gedit")};
        isListed = true;
        listed.notify();
        EXPECT_EQ(early.previousApp().transform([](const DesktopWindow& w) { return w.id; }), c.target);
        EXPECT_EQ(rig.state.pasteTarget().has_value(), c.target.has_value());
        EXPECT_TRUE(listed.isEmpty()) << "the wait outlived the list";
        early.hide(true);
        EXPECT_EQ(rig.windows.activations, c.target ? std::vector<quintptr>{*c.target} : std::vector<quintptr>{});
        ASSERT_TRUE(panel);
    }
}

TEST_F(PaletteWindowControllerTest, PlacesThePanelAtHomeOnTheScreenUnderThePointer)
{
    rig.settings.openOnCursorScreen.set(true);
    rig.windows.pointer = QPoint(2000, 500); // the second screen, 1920 × 1080 at x 1440
    window.show();
    // Home: centred, top 18 % of the visible height below the top.
    EXPECT_EQ(rig.panel->rect, QRect(1440 + 960 - 375, 194, 750, 475));
    EXPECT_EQ(rig.windows.pointerReads, 1) << "the rows' hover anchor and the screen share one reading";
    rig.settings.openOnCursorScreen.set(false);
    window.hide(false);
    window.show();
    EXPECT_EQ(rig.panel->rect.x(), 720 - 375);
    EXPECT_EQ(rig.panel->rect.y(), 25 + 158); // 875 visible, 157.5 rounds up
}

TEST_F(PaletteWindowControllerTest, SavedPositionsAreUsedWhenUsable)
{
    rig.settings.setPalettePosition(QPointF(100, 40), QStringLiteral("d1"), false);
    window.show();
    EXPECT_EQ(rig.panel->rect.topLeft(), QPoint(100, 65));
    window.hide(false);
    // A position from an edited file that would put the palette off screen is ignored.
    rig.settings.palettePositions.set({{QStringLiteral("d1"), {5000, 40}}});
    window.show();
    EXPECT_EQ(rig.panel->rect.x(), 345);
}

TEST_F(PaletteWindowControllerTest, GrowingFromAWindowManagersPlacementKeepsTheFooterOnTheOutput)
{
    rig.windows.desktopScreens = {DesktopScreen{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800), QStringLiteral("d1"), true}};
    rig.settings.compactMode.set(true);
    window.show();
    ASSERT_TRUE(rig.coordinator.isCompact());
    // A tiling window manager puts the compact bar where it likes, low on the output.
    rig.panel->rect.moveTo(265, 500);
    window.panelDidMove();
    const int compactTop = rig.panel->rect.y();

    window.layoutPanel(false);
    EXPECT_EQ(rig.panel->rect.height(), 475);
    EXPECT_LE(rig.panel->rect.bottom() + 1, 800);
    EXPECT_LT(rig.panel->rect.y(), compactTop);
    EXPECT_EQ(rig.panel->rect.x(), 265 + 4); // the compact bar's outset is gone, nothing else moved
    // Where there is room, the top stays where it was.
    rig.panel->rect.moveTo(265, 100);
    window.panelDidMove();
    window.layoutPanel(true);
    const int roomyTop = rig.panel->rect.y() + 4;
    window.layoutPanel(false);
    EXPECT_EQ(rig.panel->rect.y(), roomyTop);
}

// GNOME centres the compact bar on a screen 800 points high; the grown palette ends above the
// bottom edge from that top rather than being pushed up under the user's typing.
TEST_F(PaletteWindowControllerTest, APaletteTheDesktopCentresGrowsNoFurtherThanTheScreensBottom)
{
    rig.settings.compactMode.set(true);
    struct Case {
        const char* what;
        QSize screen;
        std::optional<double> centring;
        int grown;
    } cases[] = {
        {"placed by the program", {1280, 800}, std::nullopt, 475},
        // A palette the desktop places keeps the compact bar's outset of 4 round it as it grows.
        {"centred, screens in points", {1280, 800}, 1.0, 404 + 8},
        // Mutter without fractional scaling tells 2560×1600 pixels at scale 2.
        {"centred, screens in pixels at scale 2", {2560, 1600}, 2.0, 404 + 8},
        {"centred on a tall screen", {1920, 1200}, 1.0, 475 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.windows.desktopScreens = {DesktopScreen{QRect(QPoint(), c.screen), QRect(QPoint(), c.screen), QStringLiteral("d1"), true}};
        window.interfaceSizeChanged(); // the position resolved afresh on this screen
        window.ensurePanel();
        rig.panel->centring = c.centring;
        window.show();
        window.layoutPanel(false);
        const QRect grown = rig.panel->rect;
        EXPECT_EQ(grown.height(), c.grown);
        window.layoutPanel(true);
        EXPECT_EQ(rig.panel->rect.height(), 64);
        // The desktop keeps the window's corner where it placed the compact bar: the palette's
        // content (the search field) stays put only if the corner does.
        if (c.centring) {
            EXPECT_EQ(grown.topLeft(), rig.panel->rect.topLeft());
            EXPECT_EQ(grown.width(), rig.panel->rect.width());
        }
        window.hide(false);
    }
}

TEST_F(PaletteWindowControllerTest, PopToRootAfterTheTimeoutOrAtOnce)
{
    rig.settings.popToRootTimeout.set(PopToRootTimeout::afterFive);
    rig.state.reset(PaletteMode::clipboard);
    window.show();
    window.hide(true);
    rig.scheduler.advance(4s);
    EXPECT_EQ(rig.state.mode(), PaletteMode::clipboard);
    rig.scheduler.advance(2s);
    EXPECT_EQ(rig.state.mode(), PaletteMode::launcher);
    EXPECT_TRUE(window.isPoppedToRoot());
    EXPECT_EQ(rig.fileSearchCancels, 1);

    rig.settings.popToRootTimeout.set(PopToRootTimeout::immediately);
    window.show();
    EXPECT_FALSE(window.isPoppedToRoot());
    rig.state.push(PaletteMode::snippets);
    window.hide(true);
    EXPECT_EQ(rig.state.mode(), PaletteMode::launcher);
    EXPECT_TRUE(window.isPoppedToRoot());
}

TEST_F(PaletteWindowControllerTest, ASignInCancelsAnArmedTimerAndKeepsTheScreen)
{
    rig.settings.popToRootTimeout.set(PopToRootTimeout::afterFive);
    rig.state.reset(PaletteMode::extensionCommand);
    window.show();
    window.hide(false); // arms the timer
    rig.signingIn = true;
    window.hide(false); // hidden again while the extension signs in
    EXPECT_FALSE(window.isPopToRootPending());
    rig.scheduler.advance(60s);
    EXPECT_EQ(rig.state.mode(), PaletteMode::extensionCommand);
    EXPECT_TRUE(window.cancelPendingPopToRoot());
}

// Selected as the panel shows and again at the next key status, once; keys that reached the
// panel before that status (KWin gives the keyboard first) replaced it and are left alone.
TEST_F(PaletteWindowControllerTest, AKeptQueryIsSelectedAsThePanelShowsAndOnTheNextKeyStatus)
{
    rig.settings.popToRootTimeout.set(PopToRootTimeout::afterThirty);
    rig.state.setQuery(QStringLiteral("trash"));
    window.show();
    EXPECT_EQ(rig.panel->selectAlls, 0);
    window.hide(true);
    EXPECT_TRUE(window.cancelPendingPopToRoot());
    window.show();
    EXPECT_EQ(rig.panel->selectAlls, 1);
    window.panelDidBecomeKey();
    EXPECT_EQ(rig.panel->selectAlls, 2);
    window.panelDidBecomeKey();
    EXPECT_EQ(rig.panel->selectAlls, 2);

    window.hide(true);
    EXPECT_TRUE(window.cancelPendingPopToRoot());
    window.show();
    EXPECT_EQ(rig.panel->selectAlls, 3);
    rig.state.setQuery(QStringLiteral("calc")); // typed over the selection before the key status
    window.panelDidBecomeKey();
    EXPECT_EQ(rig.panel->selectAlls, 3);
    EXPECT_EQ(rig.state.query(), QStringLiteral("calc"));
}

TEST_F(PaletteWindowControllerTest, KeyLossHidesAlsoWithAMenuOpen)
{
    // The menus are drawn inside the palette's window: another application taking the
    // keyboard takes it from the menu too, and the palette goes without handing focus back.
    window.show();
    rig.state.setMenuOpen(true);
    rig.activateOther(0x1300);
    window.panelDidResignKey();
    EXPECT_FALSE(rig.panel->visible);
    EXPECT_TRUE(rig.windows.activations.empty());
}

TEST_F(PaletteWindowControllerTest, LosingTheKeyboardOrHidingEndsACtrlHold)
{
    window.show();
    rig.state.commandKeyChanged(true);
    rig.scheduler.advance(PaletteState::kCommandHoldDelay);
    ASSERT_TRUE(rig.state.commandHeld());
    ASSERT_TRUE(window.lendFocus()); // the palette stays up, yet the hold ends
    window.panelDidResignKey();
    EXPECT_TRUE(rig.panel->visible);
    EXPECT_FALSE(rig.state.commandHeld());

    rig.state.commandKeyChanged(true);
    rig.scheduler.advance(PaletteState::kCommandHoldDelay / 2);
    window.hide(true); // Ctrl+W: the release reaches the window behind
    rig.scheduler.advance(PaletteState::kCommandHoldDelay);
    EXPECT_FALSE(rig.state.commandHeld());
}

TEST_F(PaletteWindowControllerTest, LentFocusKeepsThePanelUpUntilItTakesItBack)
{
    EXPECT_FALSE(window.lendFocus()) << "a hidden palette has no focus to lend";
    window.show();
    const int fronts = rig.panel->fronts;
    ASSERT_TRUE(window.lendFocus());
    rig.activateOther(0x1300);
    window.panelDidResignKey();
    EXPECT_TRUE(rig.panel->visible);
    window.takeFocusBack();
    EXPECT_EQ(rig.panel->fronts, fronts + 1) << "the panel did not take the keyboard";
    EXPECT_FALSE(window.isFocusLent());
    window.takeFocusBack(); // nothing lent: nothing done
    EXPECT_EQ(rig.panel->fronts, fronts + 1);
    // The loan is over: losing the keyboard hides as before.
    window.panelDidResignKey();
    EXPECT_FALSE(rig.panel->visible);
}

// A command opening one of the program's windows leaves the palette up until that window takes
// the keyboard; what was typed into the search field meanwhile goes to that window, once.
TEST_F(PaletteWindowControllerTest, AHandOffKeepsThePaletteUpAndHandsOnWhatWasTyped)
{
    rig.settings.popToRootTimeout.set(PopToRootTimeout::afterThirty); // the query is kept after hiding
    window.handOff(); // nothing shows: nothing to hand off
    EXPECT_TRUE(window.takeTypedAhead().isEmpty());

    rig.activateOther(0x1200);
    window.show();
    rig.state.setQuery(QStringLiteral("create note"));
    window.handOff();
    rig.state.setQuery(QStringLiteral("create noteBuy"));
    rig.activateOther(0x1400); // the new window has the keyboard
    window.panelDidResignKey();
    EXPECT_FALSE(rig.panel->visible);
    EXPECT_TRUE(rig.windows.activations.empty()) << "the window behind was handed the keyboard";
    EXPECT_EQ(rig.state.query(), QStringLiteral("create note"));
    EXPECT_EQ(window.takeTypedAhead(), QStringLiteral("Buy"));
    EXPECT_TRUE(window.takeTypedAhead().isEmpty());

    // Asked for while the palette still shows: taken at once, and the query is the command's again.
    window.show();
    rig.state.setQuery(QStringLiteral("create note"));
    window.handOff();
    rig.state.setQuery(QStringLiteral("create note milk"));
    EXPECT_EQ(window.takeTypedAhead(), QStringLiteral(" milk"));
    EXPECT_EQ(rig.state.query(), QStringLiteral("create note"));
    EXPECT_FALSE(rig.panel->visible) << "the window that took the keyboard leaves the palette up";
    EXPECT_TRUE(rig.windows.activations.empty());
    // Without a hand-off, a window of ours becoming active leaves a palette the user opened alone.
    window.show();
    EXPECT_TRUE(window.takeTypedAhead().isEmpty());
    EXPECT_TRUE(rig.panel->visible);
    window.hide(false);

    // A query edited back into the command's own is the user's: nothing is handed on.
    window.show();
    rig.state.setQuery(QStringLiteral("create note"));
    window.handOff();
    rig.state.setQuery(QStringLiteral("create"));
    window.hide(false);
    EXPECT_TRUE(window.takeTypedAhead().isEmpty());
    EXPECT_EQ(rig.state.query(), QStringLiteral("create"));

    // No window takes the keyboard: the palette goes after a while all the same.
    window.show();
    window.handOff();
    rig.scheduler.advance(2s);
    EXPECT_TRUE(rig.panel->visible);
    rig.scheduler.advance(2s);
    EXPECT_FALSE(rig.panel->visible);
}

// A window of the program's own slow to take the keyboard (a loaded machine): the palette that
// still has it stays up past the first bound, so that the keys typed meanwhile are not left to the
// window behind, and goes once that window has it, handing on what was typed. One that never
// takes it gives the keyboard back to the window the user was in at last.
TEST_F(PaletteWindowControllerTest, AHandOffWaitsOnWhileThePaletteStillHasTheKeyboard)
{
    rig.activateOther(0x1200);
    window.show();
    rig.panel->key = true;
    rig.state.setQuery(QStringLiteral("create note"));
    window.handOff();
    rig.scheduler.advance(5s);
    EXPECT_TRUE(rig.panel->visible) << "hidden with the keyboard still its own, which then goes to the window behind";
    rig.state.setQuery(QStringLiteral("create noteMilk"));
    rig.panel->key = false;
    rig.activateOther(0x1400); // the new window has the keyboard
    window.panelDidResignKey();
    EXPECT_FALSE(rig.panel->visible);
    EXPECT_EQ(window.takeTypedAhead(), QStringLiteral("Milk"));
    EXPECT_TRUE(rig.windows.activations.empty()) << "the window behind was handed the keyboard";

    rig.activateOther(0x1200);
    window.show();
    rig.panel->key = true;
    window.handOff();
    rig.scheduler.advance(10s);
    EXPECT_TRUE(rig.panel->visible);
    rig.scheduler.advance(10s);
    EXPECT_FALSE(rig.panel->visible) << "a window that never came kept the palette up";
    EXPECT_FALSE(rig.windows.activations.empty()) << "the keyboard was not given back to the window the user was in";

    // A dialog of the program's over the palette has the keyboard, though the panel still counts
    // active: the palette goes at the first bound, as ever.
    window.show();
    rig.panel->key = true;
    window.handOff();
    ASSERT_TRUE(window.lendFocus());
    rig.scheduler.advance(4s);
    EXPECT_FALSE(rig.panel->visible) << "kept up under a dialog that has the keyboard";
}

TEST_F(PaletteWindowControllerTest, DraggingHomeForgetsThePositionAndElsewhereStoresIt)
{
    window.show();
    // Moved without a drag (by the window manager): followed, nothing stored.
    rig.panel->rect.translate(10, 0);
    window.panelDidMove();
    EXPECT_EQ(window.anchor()->x(), 355);

    window.beginDrag();
    rig.scheduler.advance(1s);
    rig.panel->rect.moveTo(300, 300);
    window.panelDidMove();
    window.endDrag();
    EXPECT_EQ(rig.settings.palettePosition(QStringLiteral("d1")), QPointF(300, 275));

    window.beginDrag();
    rig.scheduler.advance(1s);
    rig.panel->rect.moveTo(300 + 3, 300 - 2);
    window.panelDidMove();
    rig.scheduler.advance(1s);
    rig.panel->rect.moveTo(343, 185); // within reach of home (345, 183)
    window.panelDidMove();
    EXPECT_EQ(rig.panel->rect.topLeft(), QPoint(345, 183));
    window.endDrag();
    EXPECT_FALSE(rig.settings.palettePosition(QStringLiteral("d1")));
}

} // namespace
} // namespace kv
