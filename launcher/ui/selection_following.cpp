/*
 * Turns changes of intent, band and row frame into scroll requests. Each event is dropped if its
 * value equals the stored one; otherwise it is stored and passed to settle(), directly or through
 * apply(). The pending target is what links events: it stays set until the row is where it was
 * asked to be. setSelection() only stores flags, so it has to run before the event that depends on
 * them.
 */
#include "launcher/ui/selection_following.h"

#include <cmath>

namespace kv::launcher_ui {

BandPlacement classifyInBand(double minY, double maxY, double height)
{
    // A row as tall as the band or taller cannot fit, so only its top edge counts: 0.5..400 in 300
    // is inside, 120..450 is aligned to the top.
    if (maxY - minY >= height)
        return std::abs(minY) <= kBandTolerance ? BandPlacement::inside : BandPlacement::alignTop;
    if (minY < -kBandTolerance)
        return BandPlacement::alignTop;
    if (maxY > height + kBandTolerance)
        return BandPlacement::alignBottom;
    return BandPlacement::inside;
}

std::vector<ScrollRequest> SelectionFollowing::intentChanged(const ScrollIntent& intent)
{
    std::vector<ScrollRequest> out;
    if (intent == m_intent)
        return out;
    m_intent = intent;
    apply(intent.kind, out);
    return out;
}

std::vector<ScrollRequest> SelectionFollowing::geometryChanged(Band band)
{
    std::vector<ScrollRequest> out;
    if (band == m_band)
        return out;
    // Compared before m_band is overwritten, or the move would go unnoticed.
    const bool insetMoved = band.insetTop != m_band.insetTop;
    m_band = band;
    // An inset added above the rows re-applies a pending top or centre; a height change only
    // re-checks the band.
    if (insetMoved && m_intent.kind != ScrollIntent::Kind::follow)
        apply(m_intent.kind, out);
    else
        settle(out);
    return out;
}

std::vector<ScrollRequest> SelectionFollowing::selectionFrameChanged(std::optional<RowFrame> frame)
{
    std::vector<ScrollRequest> out;
    if (frame == m_frame)
        return out;
    m_frame = frame;
    settle(out);
    return out;
}

void SelectionFollowing::apply(ScrollIntent::Kind kind, std::vector<ScrollRequest>& out)
{
    switch (kind) {
    case ScrollIntent::Kind::top:
        // The top needs no selected row, so it is answered at once and any older target is
        // dropped.
        m_target.reset();
        out.push_back({ScrollRequest::Kind::origin});
        return;
    case ScrollIntent::Kind::follow: m_target = Target::band; break;
    case ScrollIntent::Kind::center: m_target = Target::middle; break;
    }
    settle(out);
}

void SelectionFollowing::settle(std::vector<ScrollRequest>& out)
{
    // Without a selected row the target stays pending for a later event.
    if (!m_target || !m_hasRow)
        return;
    if (m_atOrigin) {
        m_target.reset();
        out.push_back({ScrollRequest::Kind::origin});
        return;
    }
    if (!m_frame) {
        // Not laid out yet: move towards it now, settle precisely once its frame arrives.
        out.push_back({*m_target == Target::middle ? ScrollRequest::Kind::rowCenter : ScrollRequest::Kind::rowNearest});
        return;
    }
    if (*m_target == Target::middle) {
        m_target.reset();
        out.push_back({ScrollRequest::Kind::rowCenter});
        return;
    }
    // The band target is cleared only once the row is inside. With height 300, a frame of 320..360
    // asks for rowBottom and keeps the target; a following 260..300 clears it.
    switch (classifyInBand(m_frame->minY, m_frame->maxY, m_band.height)) {
    case BandPlacement::inside: m_target.reset(); return;
    case BandPlacement::alignTop: out.push_back({ScrollRequest::Kind::rowTop}); return;
    case BandPlacement::alignBottom: out.push_back({ScrollRequest::Kind::rowBottom}); return;
    }
}

} // namespace kv::launcher_ui
