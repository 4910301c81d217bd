/*
 * Turns scroll positions into marks and compares each with the one before to decide whether the
 * view keeps following its end.
 */
#include "ai/transcript/transcript_follow.h"

namespace kv {

ScrollMark ScrollMark::measure(double offset, double container, double contentHeight, double topInset, double endSlack)
{
    return {offset, container, container + offset + topInset >= contentHeight - endSlack};
}

bool TranscriptFollow::update(const ScrollMark& mark)
{
    const std::optional<ScrollMark> previous = m_last;
    if (previous && *previous == mark)
        return false;
    m_last = mark;
    if (mark.atEnd) {
        m_followsTail = true;
        return false;
    }
    if (!previous)
        return m_followsTail;
    // A resize, growing content or a downward move scrolls to the tail again, but only while
    // following.
    if (mark.container != previous->container || mark.offset >= previous->offset)
        return m_followsTail;
    if (mark.offset < previous->offset - kUpwardStep)
        m_followsTail = false;
    return false;
}

} // namespace kv
