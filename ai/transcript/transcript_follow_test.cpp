/*
 * Checks when a transcript stops following its end and when it resumes, by feeding marks built
 * from plain numbers. The first mark only sets the baseline, since following stops on a change
 * against an earlier mark.
 */
#include "ai/transcript/transcript_follow.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(TranscriptFollow, StopsOnlyWhenTheUserScrollsUpMoreThanTwoPoints)
{
    struct Case {
        const char* name;
        double from;
        double to;
        double container;
        bool follows;
        bool scrolls;
    } cases[] = {
        {"up by 2 points keeps following", 100, 98, 400, true, false},
        {"up by 2.5 points stops", 100, 97.5, 400, false, false},
        {"down without reaching the end keeps following and scrolls", 100, 150, 400, true, true},
        {"a resized container scrolls to the tail", 100, 90, 300, true, true},
    };
    for (const Case& c : cases) {
        // A fresh follower for each case, as a stop would carry over into the next.
        TranscriptFollow follow;
        // 2000 high content, 44 points of slack: neither offset is at the end.
        follow.update(ScrollMark::measure(c.from, 400, 2000, 0, 44));
        const bool scrolls = follow.update(ScrollMark::measure(c.to, c.container, 2000, 0, 44));
        EXPECT_EQ(follow.followsTail(), c.follows) << c.name;
        EXPECT_EQ(scrolls, c.scrolls) << c.name;
    }
}

TEST(TranscriptFollow, TheEndWithinSlackResumesAndAStoppedListStaysPut)
{
    TranscriptFollow follow;
    follow.update(ScrollMark::measure(1000, 400, 2000, 0, 44));
    // 100 points up from 1000 is well past the 2-point step.
    follow.update(ScrollMark::measure(900, 400, 2000, 0, 44));
    ASSERT_FALSE(follow.followsTail());
    EXPECT_FALSE(follow.update(ScrollMark::measure(950, 400, 2000, 0, 44))) << "not following: no scroll";
    // The end begins at 2000 - 44 - 400 = 1556, and that offset itself counts.
    EXPECT_FALSE(ScrollMark::measure(1555, 400, 2000, 0, 44).atEnd);
    EXPECT_TRUE(ScrollMark::measure(1556, 400, 2000, 0, 44).atEnd);
    follow.update(ScrollMark::measure(1556, 400, 2000, 0, 44));
    EXPECT_TRUE(follow.followsTail());
}

} // namespace
} // namespace kv
