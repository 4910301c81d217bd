/*
 * Checks when opening the palette keeps, pushes or resets a screen, and how the compact form and
 * command arguments follow from that. The tests drive the coordinator against the rig's state,
 * window and scheduler, and move time by advancing the scheduler instead of waiting. A changed
 * reset token is the sign that a screen was entered afresh, while the back stack tells a push from
 * a reset.
 */
#include "palette/core/palette_test_support.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

class PaletteCoordinatorTest : public ::testing::Test {
protected:
    // Declared before the two references, because members are initialised in declaration order and
    // both bind to parts of the rig.
    testing::PaletteRig rig;
    PaletteState& state = rig.state;
    PaletteCoordinator& coordinator = rig.coordinator;

    // Hidden a few seconds ago on the clipboard screen with a query and a row.
    void hideOnClipboard()
    {
        rig.settings.popToRootTimeout.set(PopToRootTimeout::afterFive);
        coordinator.open(PaletteMode::clipboard, false);
        state.setQuery(QStringLiteral("pass"));
        state.setSelection(2);
        rig.window.hide(true);
        // Three seconds stay short of the five-second timeout, so the pop is still pending when a
        // test opens the palette again.
        rig.scheduler.advance(3s);
    }
};

TEST_F(PaletteCoordinatorTest, ResumeWithinThePopToRootTimeKeepsTheScreen)
{
    hideOnClipboard();
    // Asks for the launcher on purpose: with resume set, the requested mode must lose to the
    // pending clipboard screen.
    coordinator.open(PaletteMode::launcher, true);
    EXPECT_EQ(state.mode(), PaletteMode::clipboard);
    EXPECT_EQ(state.query(), QStringLiteral("pass"));
    EXPECT_EQ(state.selection(), 2);
    EXPECT_FALSE(rig.window.isPopToRootPending());
    rig.scheduler.advance(10s);
    EXPECT_EQ(state.mode(), PaletteMode::clipboard); // the cancelled timer never fires
}

TEST_F(PaletteCoordinatorTest, OpenWithoutResume)
{
    hideOnClipboard();
    coordinator.open(PaletteMode::clipboard, false); // the same screen is kept
    EXPECT_EQ(state.query(), QStringLiteral("pass"));
    // Hiding again makes a pop pending once more, so the next open() has a screen it could keep
    // and must reject it because the modes differ. The panel is hidden, so switchMode() resets
    // instead of pushing and the back stack stays empty.
    rig.window.hide(true);
    coordinator.open(PaletteMode::emoji, false); // another screen resets
    EXPECT_EQ(state.mode(), PaletteMode::emoji);
    EXPECT_TRUE(state.backStack().empty());
    EXPECT_EQ(state.query(), QString());
}

TEST_F(PaletteCoordinatorTest, AGivenQueryAlwaysEntersAfresh)
{
    hideOnClipboard();
    const QUuid reset = state.resetToken();
    // Same screen, resume set and a pop pending would each favour keeping; the query alone forces
    // the reset, which also takes the selection from 2 to 0.
    coordinator.open(PaletteMode::clipboard, true, QStringLiteral("new"));
    EXPECT_NE(state.resetToken(), reset);
    EXPECT_EQ(state.query(), QStringLiteral("new"));
    EXPECT_EQ(state.selection(), 0);
}

TEST_F(PaletteCoordinatorTest, VisiblePalettePushesAndTheLauncherResets)
{
    coordinator.open(PaletteMode::clipboard, false);
    state.setQuery(QStringLiteral("q"));
    state.setSelection(4);
    coordinator.open(PaletteMode::emoji, false);
    // An assertion rather than an expectation, since the pop below means nothing without exactly
    // one entry. The first open() came from a hidden panel and so left none.
    ASSERT_EQ(state.backStack().size(), 1u);
    EXPECT_TRUE(state.pop(true));
    EXPECT_EQ(state.mode(), PaletteMode::clipboard);
    EXPECT_EQ(state.selection(), 4);
    // Puts an entry back on the stack, so the launcher has something to clear.
    coordinator.open(PaletteMode::emoji, false);
    coordinator.open(PaletteMode::launcher, false);
    EXPECT_EQ(state.mode(), PaletteMode::launcher);
    EXPECT_TRUE(state.backStack().empty());
}

TEST_F(PaletteCoordinatorTest, AfterPopToRootTheLauncherIsNotResetAgain)
{
    rig.settings.popToRootTimeout.set(PopToRootTimeout::afterFive);
    coordinator.open(PaletteMode::clipboard, false);
    rig.window.hide(true);
    // Six seconds pass the five-second timeout, so the pop really runs.
    rig.scheduler.advance(6s);
    EXPECT_TRUE(rig.window.isPoppedToRoot());
    EXPECT_EQ(state.mode(), PaletteMode::launcher);
    // Taken after the pop, so the comparison covers the following open() alone.
    const QUuid reset = state.resetToken();
    coordinator.open(PaletteMode::launcher, true);
    EXPECT_EQ(state.resetToken(), reset);
    EXPECT_FALSE(rig.window.isPoppedToRoot());
}

TEST_F(PaletteCoordinatorTest, BlankQueriesAndTheCompactForm)
{
    rig.settings.compactMode.set(true);
    state.setForceExpanded(true);
    state.setQuery(QStringLiteral("  "));
    EXPECT_TRUE(coordinator.isQueryBlank());
    // The panel is hidden and the query blank, the two conditions under which open() drops the
    // forced expansion.
    coordinator.open(PaletteMode::launcher, true);
    EXPECT_FALSE(state.forceExpanded());
    EXPECT_TRUE(coordinator.isCompact());
    state.setQuery(QStringLiteral("\n"));
    EXPECT_FALSE(coordinator.isQueryBlank());
    EXPECT_FALSE(coordinator.isCompact());
}

TEST_F(PaletteCoordinatorTest, IsShowingNeedsAVisiblePanel)
{
    EXPECT_FALSE(coordinator.isShowing(PaletteMode::launcher));
    coordinator.open(PaletteMode::snippets, false);
    EXPECT_TRUE(coordinator.isShowing(PaletteMode::snippets));
    // Showing takes both a visible panel and a matching mode, so hiding is enough to end it.
    rig.window.hide(false);
    EXPECT_FALSE(coordinator.isShowing(PaletteMode::snippets));
}

TEST_F(PaletteCoordinatorTest, OpenForArgumentsStoresEachValueUnderTheEntry)
{
    // Records what an observer sees at the moment each argument value arrives, which the final
    // state could not reveal.
    std::vector<std::pair<bool, bool>> order; // (argumentEntryID set, pendingArgumentEntryID set) per change
    auto sub = state.observeChanges([&](const PaletteState::Changes& c) {
        if (c.contains(PaletteState::Property::commandArguments))
            order.emplace_back(state.argumentEntryID().has_value(), state.pendingArgumentEntryID().has_value());
    });
    const QString id = QStringLiteral("custom-command:0f0e");
    coordinator.openForArguments(id, QStringLiteral("Deploy"), {{QStringLiteral("env"), QStringLiteral("prod")},
                                                                 {QStringLiteral("tag"), QStringLiteral("v1")}});
    EXPECT_EQ(state.mode(), PaletteMode::launcher);
    EXPECT_EQ(state.query(), QStringLiteral("Deploy"));
    EXPECT_EQ(state.commandArguments().size(), 2u);
    // The key is spelled out instead of built with argumentKey(), which pins the separator
    // character.
    EXPECT_EQ(state.commandArguments().at(id + QChar(1) + QStringLiteral("tag")), QStringLiteral("v1"));
    // Two values give two changes, both with the entry already named and the pending mark not yet
    // set. A third element would mean that opening the launcher had touched the arguments as well.
    EXPECT_EQ(order, (std::vector<std::pair<bool, bool>>{{true, false}, {true, false}}));
    EXPECT_EQ(state.pendingArgumentEntryID(), id);
}

} // namespace
} // namespace kv
