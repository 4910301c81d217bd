/*
 * Plays the list widget's part: it reports selection, geometry and row frames, then checks the
 * requests that come back and whether a target is still pending. The order of calls matters,
 * because each step builds on the state the earlier ones left behind. The classification of a row
 * against the band is checked on its own first.
 */
#include "launcher/ui/selection_following.h"

#include <gtest/gtest.h>

namespace kv::launcher_ui {
namespace {

using R = ScrollRequest::Kind;

TEST(SelectionFollowing, BandTable)
{
    struct Case { double minY, maxY, height; BandPlacement expected; };
    // The first two rows probe either side of the 0.5 tolerance, at the top edge and then at the
    // bottom one, where the limit is 300.5. The third and fourth rows mix in rows taller than the
    // band, which are judged by their top edge alone.
    const Case cases[] = {
        {-0.4, 39.6, 300, BandPlacement::inside},      {-0.6, 39.4, 300, BandPlacement::alignTop},
        {260.4, 300.4, 300, BandPlacement::inside},    {260.6, 300.6, 300, BandPlacement::alignBottom},
        {-50, 400, 300, BandPlacement::alignTop},      {0.5, 400, 300, BandPlacement::inside},
        {120, 450, 300, BandPlacement::alignTop},      {100, 140, 300, BandPlacement::inside},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyInBand(c.minY, c.maxY, c.height), c.expected) << c.minY << ".." << c.maxY;
}

TEST(SelectionFollowing, FollowScrollsUntilTheRowIsInside)
{
    SelectionFollowing following(ScrollIntent::make(ScrollIntent::Kind::top));
    following.geometryChanged({0, 300});
    following.setSelection(true, false);
    // No target is set yet, so this frame is only remembered for the intent below.
    following.selectionFrameChanged(SelectionFollowing::RowFrame{320, 360});

    const auto follow = ScrollIntent::make(ScrollIntent::Kind::follow);
    // The row's bottom edge at 360 lies past 300.5.
    EXPECT_EQ(following.intentChanged(follow), std::vector<ScrollRequest>{{R::rowBottom}});
    EXPECT_EQ(following.target(), SelectionFollowing::Target::band);
    // Stands for the frame the list reports after scrolling; the row now fits, so the target is
    // cleared.
    EXPECT_TRUE(following.selectionFrameChanged(SelectionFollowing::RowFrame{260, 300}).empty());
    EXPECT_FALSE(following.target());
    // The identical intent again is no change; a fresh nonce is.
    EXPECT_TRUE(following.intentChanged(follow).empty());
    EXPECT_TRUE(following.intentChanged(ScrollIntent::make(ScrollIntent::Kind::follow)).empty()); // already inside
}

TEST(SelectionFollowing, OriginCentreAndNothingSelected)
{
    SelectionFollowing following(ScrollIntent::make(ScrollIntent::Kind::top));
    // Nothing selected: nothing scrolls, whatever the intent.
    EXPECT_TRUE(following.intentChanged(ScrollIntent::make(ScrollIntent::Kind::center)).empty());

    following.setSelection(true, true);
    // At the origin a follow request becomes a scroll to the origin rather than a band check.
    EXPECT_EQ(following.intentChanged(ScrollIntent::make(ScrollIntent::Kind::follow)), std::vector<ScrollRequest>{{R::origin}});

    // A centre request before the row is laid out moves towards it and stays owed.
    following.setSelection(true, false);
    EXPECT_EQ(following.intentChanged(ScrollIntent::make(ScrollIntent::Kind::center)), std::vector<ScrollRequest>{{R::rowCenter}});
    EXPECT_EQ(following.target(), SelectionFollowing::Target::middle);
    // The frame allows the exact centring, which repeats the request and ends the target.
    EXPECT_EQ(following.selectionFrameChanged(SelectionFollowing::RowFrame{500, 540}), std::vector<ScrollRequest>{{R::rowCenter}});
    EXPECT_FALSE(following.target());
}

TEST(SelectionFollowing, InsetChangeReappliesTopButOnlyRechecksFollow)
{
    SelectionFollowing following(ScrollIntent::make(ScrollIntent::Kind::top));
    following.setSelection(true, false);
    following.intentChanged(ScrollIntent::make(ScrollIntent::Kind::top));
    // The inset goes from 0 to 20 while the intent is top, so the origin is requested again.
    EXPECT_EQ(following.geometryChanged({20, 300}), std::vector<ScrollRequest>{{R::origin}});
    EXPECT_TRUE(following.geometryChanged({20, 280}).empty()); // height only

    following.selectionFrameChanged(SelectionFollowing::RowFrame{-30, 10});
    // The row's top edge at -30 is above the band, and the target stays pending because no new
    // frame arrives.
    EXPECT_EQ(following.intentChanged(ScrollIntent::make(ScrollIntent::Kind::follow)), std::vector<ScrollRequest>{{R::rowTop}});
    // The inset moved, but a follow intent is only settled again: the pending target and the old
    // frame give the same answer.
    EXPECT_EQ(following.geometryChanged({40, 280}), std::vector<ScrollRequest>{{R::rowTop}});
}

} // namespace
} // namespace kv::launcher_ui
