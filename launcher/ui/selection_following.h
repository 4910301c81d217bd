#pragma once
// Keeps the selected row of a palette list inside the visible band with the least movement,
// returns to the top when the first row is selected, or centres the row on request. Plain
// logic: the list widget feeds it events and performs the scroll requests it answers.

#include "palette/core/palette_screen.h"

#include <optional>
#include <vector>

namespace kv::launcher_ui {

// Points a row may stick out of the band before it is moved.
inline constexpr double kBandTolerance = 0.5;

enum class BandPlacement { inside, alignTop, alignBottom };
// `minY`/`maxY`: the row's edges relative to the visible area; `height`: the visible height.
BandPlacement classifyInBand(double minY, double maxY, double height);

struct ScrollRequest {
    enum class Kind { origin, rowNearest, rowCenter, rowTop, rowBottom };
    Kind kind = Kind::origin;
    friend bool operator==(const ScrollRequest&, const ScrollRequest&) = default;
};

class SelectionFollowing {
public:
    struct Band {
        double insetTop = 0;
        double height = 0;
        friend bool operator==(const Band&, const Band&) = default;
    };
    struct RowFrame {
        double minY = 0;
        double maxY = 0;
        friend bool operator==(const RowFrame&, const RowFrame&) = default;
    };
    enum class Target { band, middle };

    // The list's first intent is only acted on once it changes afterwards.
    explicit SelectionFollowing(ScrollIntent initial) : m_intent(std::move(initial)) {}

    // Inputs of the current rendering: whether a row is selected and whether it is at the origin.
    void setSelection(bool hasRow, bool atOrigin)
    {
        m_hasRow = hasRow;
        m_atOrigin = atOrigin;
    }

    std::vector<ScrollRequest> intentChanged(const ScrollIntent& intent);
    std::vector<ScrollRequest> geometryChanged(Band band);
    std::vector<ScrollRequest> selectionFrameChanged(std::optional<RowFrame> frame);

    std::optional<Target> target() const { return m_target; }
    const Band& band() const { return m_band; }

private:
    void apply(ScrollIntent::Kind kind, std::vector<ScrollRequest>& out);
    void settle(std::vector<ScrollRequest>& out);

    ScrollIntent m_intent;
    Band m_band;
    std::optional<RowFrame> m_frame;
    std::optional<Target> m_target;
    bool m_hasRow = false;
    bool m_atOrigin = false;
};

} // namespace kv::launcher_ui
