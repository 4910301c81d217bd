// The layout plan as a pure function: screens by display identifier, the nearest free window,
// launches and their duplicates, geometry that leaves no room, and the front entry.
#include "windows/window_layout_plan.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using Plan = WindowLayoutPlan;

// The display name is "Dell" whatever the identifier. Matching goes by the identifier, and a skip
// for a missing display hands the name back.
WindowLayoutEntry entry(const char* bundle, const char* display, double w, WindowLayoutAnchor anchor,
                        std::optional<QString> argument = std::nullopt)
{
    WindowLayoutEntry e;
    e.bundleID = QString::fromLatin1(bundle);
    e.display = {QString::fromLatin1(display), QStringLiteral("Dell")};
    e.widthFraction = w;
    e.anchor = anchor;
    e.argument = std::move(argument);
    return e;
}

// The second identifier differs from the first in case only, to show which of two matches wins.
// The third screen's visible frame has zero width, so nothing can be laid out on it.
const std::vector<WindowLayoutScreen> kScreens{
    {{"AAAA", "Built-in"}, {1, QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)}},
    {{"aaaa", "Shadow"}, {2, QRectF(1440, 0, 1280, 1024), QRectF(1440, 0, 1280, 1024)}},
    {{"EMPTY", "Tiny"}, {3, QRectF(3000, 0, 10, 10), QRectF(3000, 0, 0, 10)}},
};

TEST(WindowLayoutPlan, WindowsLaunchesAndSkips)
{
    WindowLayout layout;
    // With the preferred gap off, the 8 handed to `make` below leaves no trace: frames start at
    // the screen's edge.
    layout.usesPreferredGap = false;
    layout.entries = {
        entry("term.desktop", "aaaa", 0.5, WindowLayoutAnchor::left),       // takes the window nearest its left half
        entry("term.desktop", "AAAA", 0.5, WindowLayoutAnchor::right),      // takes the other
        entry("term.desktop", "AAAA", 0.5, WindowLayoutAnchor::center),     // none left: launch
        entry("term.desktop", "AAAA", 0.5, WindowLayoutAnchor::top),        // the same launch again
        entry("web.desktop", "AAAA", 1, WindowLayoutAnchor::center, "https://a"),  // an argument always launches
        entry("web.desktop", "AAAA", 1, WindowLayoutAnchor::center, "https://b"),
        entry("web.desktop", "MISSING", 1, WindowLayoutAnchor::center),
        entry("web.desktop", "EMPTY", 1, WindowLayoutAnchor::center),
    };
    layout.frontmostEntryID = layout.entries[1].id;
    // Window 7 is listed before 4, so the first entry gets 4 by nearness and not by list order.
    // Window 9 stays free because the web entries that can be placed carry arguments; 5 differs in
    // case from the bundle ID asked for.
    const std::vector<WindowLayoutWindow> windows{
        {7, "term.desktop", QRectF(900, 100, 400, 300), "b"},
        {4, "term.desktop", QRectF(0, 100, 400, 300), "a"},
        {9, "web.desktop", QRectF(0, 0, 500, 500), "free"},
        {5, "Term.desktop", QRectF(0, 0, 100, 100), "other case, other app"},
    };
    const Plan plan = Plan::make(layout, kScreens, windows, 8);
    // Eight entries less the three skipped, kept in layout order, so placement 3 is entry 4.
    ASSERT_EQ(plan.placements.size(), 5u);
    EXPECT_EQ(plan.placements[0].source, Plan::Source(4));
    // Half of 1440 is 720; the top is 25 because the visible frame is divided, not the full one.
    EXPECT_EQ(plan.placements[0].frame, QRectF(0, 25, 720, 875)); // the first screen with the UUID, case ignored
    EXPECT_EQ(plan.placements[1].source, Plan::Source(7));
    EXPECT_EQ(plan.placements[2].source, Plan::Source(Plan::Launch{}));
    EXPECT_EQ(plan.placements[3].argument, QStringLiteral("https://a"));
    // Entries 2, 4 and 5: the web pair differs in its argument, so neither duplicates the other.
    EXPECT_EQ(plan.launches().size(), 3u);
    const std::vector<Plan::Skipped> skipped{{layout.entries[3].id, Plan::Skip::duplicateTarget, {}},
                                             {layout.entries[6].id, Plan::Skip::displayDisconnected, "Dell"},
                                             {layout.entries[7].id, Plan::Skip::unresolvableGeometry, {}}};
    EXPECT_EQ(plan.skipped, skipped);
    EXPECT_EQ(plan.frontmostEntryID, layout.entries[1].id);
}

TEST(WindowLayoutPlan, TheGapAndASkippedFrontEntry)
{
    WindowLayout layout;
    layout.entries = {entry("a.desktop", "AAAA", 1, WindowLayoutAnchor::center), entry("b.desktop", "MISSING", 1, WindowLayoutAnchor::center)};
    layout.frontmostEntryID = layout.entries[1].id;
    Plan plan = Plan::make(layout, kScreens, {}, 10);
    // The layout's default lets the gap apply: 1440 × 875 at (0, 25) loses 10 on every side,
    // giving 1420 × 855 at (10, 35).
    EXPECT_EQ(plan.placements.front().frame, QRectF(10, 35, 1420, 855));
    EXPECT_EQ(plan.placements.front().canvas, QRectF(10, 35, 1420, 855));
    // The front entry's display is missing, so the plan names no front entry instead of picking
    // another.
    EXPECT_FALSE(plan.frontmostEntryID);
    layout.usesPreferredGap = false;
    EXPECT_EQ(Plan::make(layout, kScreens, {}, 10).placements.front().frame, QRectF(0, 25, 1440, 875));
    EXPECT_TRUE(Plan::make(WindowLayout{}, kScreens, {}, 10).placements.empty());
}

} // namespace
} // namespace kv
