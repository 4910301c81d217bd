#pragma once
// Whether a transcript keeps its end in view: following stops when the user scrolls up by more
// than 2 points, and starts again at the end (within 44 scaled points), when a message is added
// or when the user asks for it. Plain value; the list feeds it a mark per scroll change.

#include <optional>

namespace kv {

struct ScrollMark {
    double offset = 0;
    double container = 0;
    bool atEnd = true;
    bool operator==(const ScrollMark&) const = default;

    // `endSlack` is 44 points at the interface scale.
    static ScrollMark measure(double offset, double container, double contentHeight, double topInset, double endSlack);
};

class TranscriptFollow {
public:
    static constexpr double kUpwardStep = 2.0;

    bool followsTail() const { return m_followsTail; }
    void setFollowsTail(bool follows) { m_followsTail = follows; }
    // Applies a new mark; true when the list should scroll its tail into view.
    bool update(const ScrollMark& mark);

private:
    bool m_followsTail = true;
    std::optional<ScrollMark> m_last;
};

} // namespace kv
