/*
 * Checks what observers are told and in which order, along with the values left behind by
 * navigation, filters and key holds. A fixture records each notification as its ordered property
 * list, and tests clear that record after their setup so that only the operation under test is
 * counted. Time moves only when a test advances the manual scheduler, so the hold delay is checked
 * to the millisecond.
 */
#include "palette/core/palette_state.h"

#include "testing/manual_clock.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using P = PaletteState::Property;

// The member order matters: the scheduler needs the clock, the state needs the scheduler, and the
// callback in sub writes to notifications. Members are destroyed in reverse, so sub goes first.
class PaletteStateTest : public ::testing::Test {
protected:
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    PaletteState state{scheduler};
    std::vector<std::vector<P>> notifications;
    Subscription sub = state.observeChanges([this](const PaletteState::Changes& c) { notifications.push_back(c.inOrder()); });
};

TEST(PaletteModeTest, RawValuesSymbolsAndEditors)
{
    // Runs over every mode, so a new one whose id does not convert back fails here.
    for (PaletteMode mode : allCases<PaletteMode>())
        EXPECT_EQ(paletteModeFromRaw(paletteModeId(mode)), mode);
    // Matching is case-sensitive, and an empty id gives no mode.
    EXPECT_FALSE(paletteModeFromRaw(QStringLiteral("Launcher")));
    EXPECT_FALSE(paletteModeFromRaw(QString()));
    EXPECT_EQ(symbolName(PaletteMode::schedule), symbolName(PaletteMode::meetingDetails));
    EXPECT_EQ(searchPlaceholder(PaletteMode::launcher), QString::fromUtf8("Search for apps and commands\u2026"));
    std::vector<PaletteMode> editors;
    for (PaletteMode mode : allCases<PaletteMode>()) {
        if (isEditor(mode))
            editors.push_back(mode);
    }
    // The comparison is exact, so a mode that newly counts as an editor must be added here, in
    // allCases order.
    EXPECT_EQ(editors, (std::vector{PaletteMode::eventEditor, PaletteMode::customCommandEditor,
                                    PaletteMode::quicklinkEditor, PaletteMode::snippetEditor}));
}

TEST_F(PaletteStateTest, PopOnEmptyStackChangesNothing)
{
    state.setQuery(QStringLiteral("abc"));
    state.setSelection(2);
    notifications.clear();
    // pop returns before it opens a batch or calls switchTo, which is why the query and row
    // survive.
    EXPECT_FALSE(state.pop(true));
    EXPECT_EQ(state.query(), QStringLiteral("abc"));
    EXPECT_EQ(state.selection(), 2);
    EXPECT_TRUE(notifications.empty());
}

TEST_F(PaletteStateTest, PushingOverAnEditorReplacesIt)
{
    // The launcher frame is saved here. The next push finds an editor in front and saves nothing,
    // so one frame remains and a single pop leads back to the launcher.
    state.push(PaletteMode::snippetEditor);
    state.push(PaletteMode::snippets);
    ASSERT_EQ(state.backStack().size(), 1u);
    EXPECT_EQ(state.backStack().front().mode, PaletteMode::launcher);
    EXPECT_TRUE(state.pop(false));
    EXPECT_EQ(state.mode(), PaletteMode::launcher);
}

TEST_F(PaletteStateTest, PopRestoresQueryAndSelection)
{
    for (bool keep : {true, false}) {
        // Gives each pass an empty stack and a cleared query and row, whatever the previous pass
        // left.
        state.reset(PaletteMode::launcher);
        state.setQuery(QStringLiteral("saf"));
        state.setSelection(3);
        state.push(PaletteMode::snippets);
        EXPECT_EQ(state.query(), QString());
        EXPECT_EQ(state.selection(), 0);
        const QUuid follow = state.followToken();
        ASSERT_TRUE(state.pop(keep));
        EXPECT_EQ(state.mode(), PaletteMode::launcher);
        EXPECT_EQ(state.query(), QStringLiteral("saf"));
        EXPECT_EQ(state.selection(), 3);
        EXPECT_NE(state.followToken(), follow);
        // The selection is 3 in both passes; keep decides only whether the row is remembered too.
        EXPECT_EQ(state.restoredSelection(), keep ? std::optional<std::int64_t>(3) : std::nullopt);
    }
    // The last pass ran with keep false and left nothing remembered, so a row is planted for the
    // next check.
    state.setRestoredSelection(3);
    notifications.clear();
    state.setQuery(state.query()); // same text: nobody hears, the remembered row is dropped
    EXPECT_TRUE(notifications.empty());
    EXPECT_FALSE(state.restoredSelection());
}

TEST_F(PaletteStateTest, ObserversHearOnceAfterTheWholeOperation)
{
    // Without some text to clear, push would not report query and the list expected below would be
    // shorter.
    state.setQuery(QStringLiteral("x"));
    notifications.clear();
    std::vector<std::pair<PaletteMode, QString>> seen;
    // The returned subscription is held in a variable for as long as the test needs the callback.
    auto peek = state.observeChanges([&](const PaletteState::Changes&) { seen.emplace_back(state.mode(), state.query()); });
    state.push(PaletteMode::clipboard);
    ASSERT_EQ(notifications.size(), 1u);
    // Observers never see the half-done state (mode switched, query not yet cleared).
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::pair(PaletteMode::clipboard, QString()));
    // selection is missing because it was 0 already, and assign ignores equal values. resetToken
    // comes last because push bumps it after switchTo.
    EXPECT_EQ(notifications[0], (std::vector{P::backStack, P::mode, P::query, P::focusToken, P::resetToken}));

    notifications.clear();
    state.pop(true);
    ASSERT_EQ(notifications.size(), 1u);
    // focusToken comes before query: switchTo finds the query already empty and bumps focus, and
    // only then does pop put back "x".
    EXPECT_EQ(notifications[0], (std::vector{P::backStack, P::mode, P::focusToken, P::query, P::followToken}));
}

TEST_F(PaletteStateTest, SwitchToClearsTransientStateAndReportsTheMenuClosed)
{
    std::vector<bool> menuCalls;
    state.setOnMenuOpenChanged([&](bool open) { menuCalls.push_back(open); });
    // The values set from here on differ from their defaults, so the checks below can tell a reset
    // from a value that was never touched.
    state.setCommandArgument(QStringLiteral("a"), QStringLiteral("1"));
    state.setPendingArgumentEntryID(QStringLiteral("quicklink:x"));
    state.setClipboardFilter(ClipboardFilter::image);
    state.setForceExpanded(true);
    state.setHoverHighlightArmed(true);
    state.setMenuQuery(QStringLiteral("co"));
    state.setIsVisible(true);
    const QUuid hover = state.hoverDisarmToken();
    state.switchTo(PaletteMode::emoji);
    EXPECT_TRUE(state.commandArguments().empty());
    EXPECT_FALSE(state.pendingArgumentEntryID());
    EXPECT_EQ(state.clipboardFilter(), ClipboardFilter::all);
    EXPECT_FALSE(state.forceExpanded());
    EXPECT_FALSE(state.hoverHighlightArmed());
    EXPECT_NE(state.hoverDisarmToken(), hover);
    EXPECT_EQ(state.menuQuery(), QString());
    // Visibility is the one value set above that must survive the switch.
    EXPECT_TRUE(state.isVisible());
    // Switching to the same mode again still reports the menu closed, hence two false entries.
    state.switchTo(PaletteMode::emoji);
    EXPECT_EQ(menuCalls, (std::vector{false, false}));
}

TEST_F(PaletteStateTest, FlattenQueryLines)
{
    // The three breaks after "a" form one run and give one space; U+2028 gives the other.
    state.setQuery(QStringLiteral("a\n\r\nb\u2028c"));
    EXPECT_TRUE(state.flattenQueryLines());
    EXPECT_EQ(state.query(), QStringLiteral("a b c"));
    // The joined text has no break left, so a second call changes nothing.
    EXPECT_FALSE(state.flattenQueryLines());
    EXPECT_EQ(state.query(), QStringLiteral("a b c"));
}

TEST_F(PaletteStateTest, RepeatedZoomRequestsReachTheGrid)
{
    state.requestEmojiGridZoom(EmojiGridZoom::zoomIn);
    const QUuid first = state.emojiGridZoomToken();
    notifications.clear();
    state.requestEmojiGridZoom(EmojiGridZoom::zoomIn);
    EXPECT_NE(state.emojiGridZoomToken(), first);
    ASSERT_EQ(notifications.size(), 1u);
    // The zoom value is still zoomIn, so the token alone is reported. A view that watched only the
    // value would miss the second request.
    EXPECT_EQ(notifications[0], (std::vector{P::emojiGridZoomToken}));
}

TEST_F(PaletteStateTest, CommandHoldRevealsAfterADelayUnlessChorded)
{
    state.commandKeyChanged(true);
    // One millisecond short of the 400 ms delay; the next step reaches it exactly.
    scheduler.advance(std::chrono::milliseconds(399));
    EXPECT_FALSE(state.commandHeld());
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(state.commandHeld());
    state.commandKeyChanged(false);
    EXPECT_FALSE(state.commandHeld());

    // Command, then C within the delay: the reveal never shows, not even after the delay.
    state.commandKeyChanged(true);
    scheduler.advance(std::chrono::milliseconds(200));
    state.commandChorded();
    // Runs well past the 400 ms mark, which shows that the chord cancelled the task and did not
    // just postpone it.
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_FALSE(state.commandHeld());
    EXPECT_TRUE(state.commandChordedFlag());
    // Still down after the chord: no new reveal; releasing resets the chord flag.
    state.commandKeyChanged(true);
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_FALSE(state.commandHeld());
    state.commandKeyChanged(false);
    EXPECT_FALSE(state.commandChordedFlag());
}

TEST_F(PaletteStateTest, ClipboardFilterChangeDropsTheRememberedRow)
{
    state.setRestoredSelection(4);
    // all is the default, so this is no change and row 4 stays remembered.
    state.setClipboardFilter(ClipboardFilter::all);
    EXPECT_EQ(state.restoredSelection(), 4);
    state.setClipboardFilter(ClipboardFilter::link);
    EXPECT_FALSE(state.restoredSelection());
}

TEST_F(PaletteStateTest, PushKeepingQuerySavesEvenAnEditorAndKeepsTheText)
{
    // switchTo saves no frame, so the single frame found below must come from pushKeepingQuery,
    // which does not skip editors as push does.
    state.switchTo(PaletteMode::snippetEditor);
    state.setQuery(QStringLiteral("q"));
    const QUuid focus = state.focusToken();
    state.pushKeepingQuery(PaletteMode::clipboard);
    EXPECT_EQ(state.backStack().size(), 1u);
    EXPECT_EQ(state.query(), QStringLiteral("q"));
    // An equal token shows that switchTo, which always bumps focus, was not involved.
    EXPECT_EQ(state.focusToken(), focus);
}

} // namespace
} // namespace kv
