// The layout editor's draft: how it starts, selection moves, list edits, the limits its setters
// keep and when observers hear of a change.
#include "windows/editor/window_layout_draft.h"

#include <gtest/gtest.h>

#include <limits>

namespace kv {
namespace {

const WindowLayoutDisplay kLeft{QStringLiteral("aaaa"), QStringLiteral("Left")};
const WindowLayoutDisplay kRight{QStringLiteral("bbbb"), QStringLiteral("Right")};
// Left out of the connected displays in each test, so entries on it stand for a display that is no
// longer plugged in.
const WindowLayoutDisplay kGone{QStringLiteral("cccc"), QStringLiteral("Projector")};

// The id is left to the entry's own default. The tests need it to differ between entries, because
// selection and removal go by id.
WindowLayoutEntry entryOn(const WindowLayoutDisplay& display, const char* app = "org.kde.konsole")
{
    WindowLayoutEntry e;
    e.bundleID = QString::fromLatin1(app);
    e.display = display;
    return e;
}

WindowLayout twoDisplayLayout()
{
    WindowLayout layout;
    layout.name = QStringLiteral("Office");
    layout.usesPreferredGap = false;
    // The order matters: the first entry is on a display that is not connected, and its neighbour
    // on the same display comes third, so "next on the same display" has to skip the middle entry.
    layout.entries = {entryOn(kGone), entryOn(kLeft), entryOn(kGone, "firefox")};
    // Read from the stored list, so the mark names an entry the layout really holds.
    layout.frontmostEntryID = layout.entries[1].id;
    return layout;
}

TEST(WindowLayoutDraft, StartsFromNothingOrFromALayout)
{
    WindowLayoutDraft fresh(std::nullopt, false, {kLeft, kRight});
    EXPECT_EQ(fresh.name(), QString());
    EXPECT_FALSE(fresh.iconSymbol());
    EXPECT_TRUE(fresh.usesPreferredGap());
    EXPECT_TRUE(fresh.entries().empty());
    EXPECT_FALSE(fresh.frontmostEntryID());
    EXPECT_FALSE(fresh.selectedEntryID());
    EXPECT_EQ(fresh.selectedDisplayUUID(), kLeft.uuid);
    EXPECT_FALSE(fresh.isValid());
    // A draft without an existing id makes a new one per call, so two calls must differ.
    EXPECT_NE(fresh.makeLayout().id, fresh.makeLayout().id);
    EXPECT_FALSE(WindowLayoutDraft(std::nullopt, false, {}).selectedDisplayUUID());

    // The first entry is selected with its display, connected or not.
    const WindowLayout saved = twoDisplayLayout();
    WindowLayoutDraft edited(saved, true, {kLeft});
    EXPECT_TRUE(edited.isCapture());
    EXPECT_EQ(edited.selectedEntryID(), saved.entries[0].id);
    EXPECT_EQ(edited.selectedDisplayUUID(), kGone.uuid);
    // An untouched draft gives back the same layout, id and frontmost mark included.
    EXPECT_EQ(edited.makeLayout(), saved);
}

TEST(WindowLayoutDraft, ValidityWantsANameAndAnEntryButKeepsTheNameAsTyped)
{
    WindowLayoutDraft draft(std::nullopt, false, {kLeft});
    draft.setName(QStringLiteral("Desk"));
    EXPECT_FALSE(draft.isValid());
    draft.addEntry(QStringLiteral("xterm"), kLeft);
    EXPECT_TRUE(draft.isValid());
    // The entry is still there, so the name alone makes the draft invalid.
    draft.setName(QStringLiteral(" \n\t "));
    EXPECT_FALSE(draft.isValid());
    EXPECT_EQ(draft.makeLayout().name, QStringLiteral(" \n\t "));
}

TEST(WindowLayoutDraft, SettersKeepTheirLimits)
{
    WindowLayoutDraft draft(std::nullopt, false, {kLeft});
    // Nothing selected: nothing changes, nothing breaks.
    draft.setSelectedWidthPercent(50);
    draft.setSelectedEntryFrontmost(true);
    EXPECT_FALSE(draft.frontmostEntryID());

    draft.addEntry(QStringLiteral("xterm"), kLeft);
    const WindowLayoutEntry& e = *draft.selectedEntry();
    EXPECT_EQ(e.widthFraction, 1.0);
    EXPECT_EQ(e.anchor, WindowLayoutAnchor::center);
    // 3 is raised to 5 and stored as 0.05; 150 further down is lowered to 100 and stored as 1.0.
    draft.setSelectedWidthPercent(3);
    EXPECT_DOUBLE_EQ(draft.selectedEntry()->widthFraction, 0.05);
    draft.setSelectedWidthPercent(150);
    EXPECT_DOUBLE_EQ(draft.selectedEntry()->widthFraction, 1.0);
    draft.setSelectedHeightPercent(37);
    EXPECT_DOUBLE_EQ(draft.selectedEntry()->heightFraction, 0.37);
    // Beyond the limit of 4000 in the negative direction, so it is stored as -4000, while 12 is
    // inside and passes unchanged.
    draft.setSelectedOffsetX(-5000);
    draft.setSelectedOffsetY(12);
    EXPECT_EQ(draft.selectedEntry()->offset, QPointF(-4000, 12));
    draft.setSelectedArgument(QString());
    EXPECT_FALSE(draft.selectedEntry()->argument);
    draft.setSelectedArgument(QStringLiteral(" ~/notes "));
    EXPECT_EQ(draft.selectedEntry()->argument, QStringLiteral(" ~/notes "));
    draft.setSelectedAnchor(WindowLayoutAnchor::bottomRight);
    EXPECT_EQ(draft.selectedEntry()->anchor, WindowLayoutAnchor::bottomRight);
}

TEST(WindowLayoutDraft, PercentOfAFraction)
{
    // 0.125 is exact in binary, so 12.5 truly tests the rounding of a half, which goes up to 13.
    // 0.004 rounds to 0 before being raised to 5, and 1e300 would not fit an int without the
    // clamp.
    const std::pair<double, int> cases[] = {{0.5, 50}, {0.125, 13}, {0.02, 5}, {2.0, 100}, {0.004, 5}, {1.3, 100},
                                            {std::numeric_limits<double>::quiet_NaN(), 100},
                                            {std::numeric_limits<double>::infinity(), 100}, {1e300, 100}};
    for (const auto& [fraction, percent] : cases)
        EXPECT_EQ(WindowLayoutDraft::percent(fraction), percent) << fraction;
}

TEST(WindowLayoutDraft, RemovingEntriesMovesSelectionAndFrontmost)
{
    const WindowLayout saved = twoDisplayLayout();
    // The draft opens with entries[0] selected, so that is the one removed first.
    WindowLayoutDraft draft(saved, false, {kLeft, kRight});
    // Removing another entry keeps the frontmost mark.
    draft.removeSelectedEntry();
    EXPECT_EQ(draft.frontmostEntryID(), saved.entries[1].id);
    EXPECT_EQ(draft.selectedEntryID(), saved.entries[2].id); // next on the same display
    draft.removeSelectedEntry();
    // The only entry left is on another display: it is selected, the display tab stays.
    EXPECT_EQ(draft.selectedEntryID(), saved.entries[1].id);
    EXPECT_EQ(draft.selectedDisplayUUID(), kGone.uuid);
    // This last entry carries the frontmost mark, which has to go with it.
    draft.removeSelectedEntry();
    EXPECT_FALSE(draft.frontmostEntryID());
    EXPECT_FALSE(draft.selectedEntryID());
    EXPECT_TRUE(draft.entries().empty());
}

TEST(WindowLayoutDraft, SelectingDisplaysAndTheFrontmostMark)
{
    const WindowLayout saved = twoDisplayLayout();
    WindowLayoutDraft draft(saved, false, {kLeft, kRight});
    // This display and its first entry are already selected, so nothing moves.
    draft.selectDisplay(kGone.uuid);
    EXPECT_EQ(draft.selectedEntryID(), saved.entries[0].id);
    draft.select(saved.entries[2].id);
    draft.selectDisplay(kGone.uuid);
    EXPECT_EQ(draft.selectedEntryID(), saved.entries[2].id); // already on it: kept
    // No entry is on this display: the entry half of the selection empties, the display half still
    // follows.
    draft.selectDisplay(kRight.uuid);
    EXPECT_FALSE(draft.selectedEntryID());
    EXPECT_EQ(draft.selectedDisplayUUID(), kRight.uuid);
    draft.select(QUuid::createUuid()); // unknown: nothing moves
    EXPECT_EQ(draft.selectedDisplayUUID(), kRight.uuid);

    draft.select(saved.entries[0].id);
    EXPECT_FALSE(draft.isSelectedEntryFrontmost());
    draft.setSelectedEntryFrontmost(false); // another entry has it: it stays there
    EXPECT_EQ(draft.frontmostEntryID(), saved.entries[1].id);
    draft.setSelectedEntryFrontmost(true);
    EXPECT_TRUE(draft.isSelectedEntryFrontmost());
    draft.setSelectedEntryFrontmost(false);
    EXPECT_FALSE(draft.frontmostEntryID());
    // A selection set to an identifier no entry has marks nothing.
    draft.setSelectedEntryID(QUuid::createUuid());
    draft.setSelectedEntryFrontmost(true);
    EXPECT_FALSE(draft.frontmostEntryID());
}

TEST(WindowLayoutDraft, AllDisplaysListsDisconnectedOnesOnceUnderTheirStoredName)
{
    WindowLayout saved = twoDisplayLayout();
    // Two entries now name the same display differently; the expected list holds the name from the
    // earlier entry.
    saved.entries[2].display.name = QStringLiteral("Renamed later");
    WindowLayoutDraft draft(saved, false, {});
    const auto all = draft.allDisplays({kLeft, kRight});
    EXPECT_EQ(all, (std::vector<WindowLayoutDisplay>{kLeft, kRight, kGone}));
}

TEST(WindowLayoutDraft, ObserversHearOnlyRealChanges)
{
    WindowLayoutDraft draft(std::nullopt, false, {kLeft});
    int heard = 0;
    // Kept in a local for the length of the test; observe is marked nodiscard.
    const Subscription kept = draft.observe([&] { ++heard; });
    // Both values equal what a new draft starts with, so neither counts as a change.
    draft.setName(QString());
    draft.setUsesPreferredGap(true);
    draft.setSelectedWidthPercent(40); // nothing selected
    EXPECT_EQ(heard, 0);
    draft.setName(QStringLiteral("A"));
    // The list and the selection change together, yet this adds one notification, not three.
    draft.addEntry(QStringLiteral("xterm"), kLeft);
    EXPECT_EQ(heard, 2);
    // 100 / 100.0 is exactly the 1.0 that a new entry starts with, so the comparison finds no
    // difference.
    draft.setSelectedWidthPercent(100); // already 100 %
    draft.setSelectedAnchor(WindowLayoutAnchor::center);
    EXPECT_EQ(heard, 2);
    draft.setSelectedOffsetX(8);
    EXPECT_EQ(heard, 3);
}

} // namespace
} // namespace kv
