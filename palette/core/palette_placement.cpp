/*
 * Computes where the palette and its menus go, as plain geometry with y up. Sizes come first, then
 * may be limited to a screen; an anchor is taken from the home position or a stored offset, and
 * panelFrame hangs the window's rectangle from it. During a drag, PaletteDragSession carries the
 * snap state, last raw position and time from one sample to the next, so samples must arrive in
 * order. Its finish turns the final anchor into the offset that savedAnchor reads back.
 */
#include "palette/core/palette_placement.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {
// The compact bar's window reaches this far beyond it on every side (its shadow).
constexpr double kCompactOutset = 4;
} // namespace

double roundPoints(double value)
{
    return std::round(value); // std::round rounds halves away from zero
}

PaletteSizes paletteSizes(InterfaceSize size)
{
    // The compact height is built from separately rounded parts, the same 36 and 10 that
    // menuPanelFrame scales. At 1.1 they become 40 and 11, so the bar is 40 + 2 × 11 = 62.
    const double f = size == InterfaceSize::large ? 1.1 : size == InterfaceSize::larger ? 1.2 : 1.0;
    return PaletteSizes{roundPoints(750 * f), roundPoints(475 * f), roundPoints(36 * f) + 2 * roundPoints(10 * f)};
}

QPointF homeAnchor(const PaletteDisplay& screen, const PaletteSizes& sizes)
{
    const QRectF& vf = screen.visibleFrame;
    // With y up, QRectF's y() is the lower edge, so the upper one is maxY. For a visible frame of
    // 1440 × 875 and a width of 750 this gives x = 720 - 375 = 345 and y = 875 - 157.5 = 717.5.
    return {vf.center().x() - sizes.width / 2, maxY(vf) - 0.18 * vf.height()};
}

PaletteSizes fittedPaletteSizes(const PaletteSizes& sizes, const PaletteDisplay& screen)
{
    constexpr double kMargin = 8;
    const QRectF& vf = screen.visibleFrame;
    if (vf.width() <= 0 || vf.height() <= 0)
        return sizes;
    PaletteSizes fitted = sizes;
    fitted.width = std::min(sizes.width, std::floor(vf.width() - 2 * kMargin));
    // The compact height is the floor and wins over the screen: in a frame 60 high, 60 - 16 = 44
    // is raised to 56.
    fitted.fullHeight = std::max(sizes.compactHeight, std::min(sizes.fullHeight, std::floor(vf.height() - 2 * kMargin)));
    return fitted;
}

PaletteSizes centredPaletteSizes(const PaletteSizes& sizes, const PaletteDisplay& screen)
{
    constexpr double kMargin = 8;
    // GNOME Shell's top bar, which the work area leaves out but the toolkit's screens on Wayland
    // do not.
    constexpr double kShellTopBar = 32;
    const QRectF& vf = screen.visibleFrame;
    if (vf.width() <= 0 || vf.height() <= 0)
        return sizes;
    // The bar may already be missing from the visible frame, so only the part not yet excluded is
    // subtracted. Without this the bar would count twice.
    const double hiddenTop = std::max(0.0, maxY(screen.frame) - maxY(vf));
    const double bar = std::max(0.0, kShellTopBar - hiddenTop);
    const double workHeight = vf.height() - bar;
    const double compactFrame = sizes.compactHeight + 2 * kCompactOutset;
    // From the top of the visible frame to the centred compact window's top.
    const double top = bar + (workHeight - compactFrame) / 2;
    PaletteSizes centred = sizes;
    // The palette grows from the top of its content, an outset below the window's.
    centred.fullHeight = std::max(sizes.compactHeight,
                                  std::min(sizes.fullHeight, std::floor(vf.height() - top - kCompactOutset - kMargin)));
    return centred;
}

QPointF anchorWithinScreen(const PaletteDisplay& screen, const PaletteSizes& sizes, QPointF anchor)
{
    const QRectF& vf = screen.visibleFrame;
    if (vf.width() <= 0 || vf.height() <= 0)
        return anchor;
    // y is up: the anchor is the top, the expanded palette's bottom is fullHeight below it.
    const double x = std::max(vf.x(), std::min(anchor.x(), vf.right() - sizes.width));
    // Off the bottom edge by the margin the fitted height leaves, where there is one.
    const double margin = std::clamp((vf.height() - sizes.fullHeight) / 2, 0.0, 8.0);
    const double y = std::min(maxY(vf), std::max(anchor.y(), vf.y() + sizes.fullHeight + margin));
    return {x, y};
}

double expandedCenterTop(const PaletteDisplay& screen, const PaletteSizes& sizes)
{
    return midY(screen.visibleFrame) + sizes.fullHeight / 2;
}

std::optional<QPointF> savedAnchor(const PaletteDisplay& screen, const PaletteSizes& sizes,
                                   const std::optional<QPointF>& stored, bool expandedCenter)
{
    if (!stored || !std::isfinite(stored->x()) || !std::isfinite(stored->y()))
        return std::nullopt;
    const QRectF& vf = screen.visibleFrame;
    QPointF anchor;
    // The stored numbers are not used in this case, but they must still be present and finite to
    // get this far.
    if (expandedCenter)
        anchor = {homeAnchor(screen, sizes).x(), expandedCenterTop(screen, sizes)};
    else
        anchor = {vf.x() + stored->x(), maxY(vf) - stored->y()};
    // Only the compact bar is tested, so an expanded palette may reach past the screen. On a frame
    // 1440 wide, an offset of 1396 leaves 44 points and is kept, while 1400 leaves 40 and is
    // refused.
    const QRectF bar(anchor.x(), anchor.y() - sizes.compactHeight, sizes.width, sizes.compactHeight);
    const QRectF visible = bar.intersected(vf);
    if (visible.isEmpty() || visible.width() < 44 || visible.height() < 44)
        return std::nullopt;
    return anchor;
}

PanelFrame panelFrame(QPointF anchor, const PaletteSizes& sizes, bool compact, bool outsetKept)
{
    const double height = compact ? sizes.compactHeight : sizes.fullHeight;
    const double outset = compact || outsetKept ? kCompactOutset : 0;
    // Both forms hang down from the same anchor, so switching between them moves the lower edge
    // and not the content's top.
    const QRectF content(anchor.x(), anchor.y() - height, sizes.width, height);
    return {content.adjusted(-outset, -outset, outset, outset), outset};
}

QRectF toQtRect(const QRectF& r, double primaryHeight)
{
    // Qt wants the upper edge, which is y + height while y is up. The flip is its own inverse, so
    // fromQtRect does the same arithmetic; both need the same primary height, whichever screen the
    // rectangle is on.
    return {r.x(), primaryHeight - maxY(r), r.width(), r.height()};
}
QPointF toQtPoint(QPointF p, double primaryHeight) { return {p.x(), primaryHeight - p.y()}; }
QRectF fromQtRect(const QRectF& r, double primaryHeight)
{
    return {r.x(), primaryHeight - (r.y() + r.height()), r.width(), r.height()};
}
QPointF fromQtPoint(QPointF p, double primaryHeight) { return {p.x(), primaryHeight - p.y()}; }

PaletteDragSession::PaletteDragSession(const PaletteDisplay& screen, const PaletteSizes& sizes, QPointF anchor)
    : m_screen(screen), m_sizes(sizes), m_home(homeAnchor(screen, sizes)), m_lastRawAnchor(anchor)
{
    using PalettePlacement::HeightSnap;
    const double x = anchor.x();
    const double top = anchor.y();
    const double dx = std::abs(x - m_home.x());
    std::optional<HeightSnap> candidate;
    double candidateY = top;
    double candidateX = x;
    if (dx <= kCapture) {
        candidateX = m_home.x();
        const double centreTop = expandedCenterTop(screen, sizes);
        // When both heights are in reach the nearer one is chosen, and home wins a tie.
        if (std::abs(top - m_home.y()) <= kCapture && std::abs(top - m_home.y()) <= std::abs(top - centreTop)) {
            candidate = HeightSnap::home;
            candidateY = m_home.y();
        } else if (std::abs(top - centreTop) <= kCapture) {
            candidate = HeightSnap::expandedCenter;
            candidateY = centreTop;
        }
    }
    // Being within capture range is not enough to start snapped: the anchor must be within one
    // device pixel, 0.5 points at a ratio of 2. Otherwise the first sample would be held at the
    // wider distance and give no tick for catching the column.
    const double pixel = 1 / (screen.devicePixelRatio > 0 ? screen.devicePixelRatio : 1);
    m_snap.anchor = anchor;
    m_snap.centeredX = dx <= kCapture && std::abs(candidateX - x) <= pixel;
    m_snap.height = std::abs(candidateY - top) <= pixel ? candidate : std::nullopt;
}

PaletteDragSession::Sample PaletteDragSession::sample(QPointF raw, double now, const std::optional<PaletteDisplay>& screen)
{
    using PalettePlacement::HeightSnap;
    const double x = raw.x();
    const double y = raw.y();
    const double dist = std::hypot(x - m_lastRawAnchor.x(), y - m_lastRawAnchor.y());
    // The first sample has no predecessor and counts as 1/60 s, so a first move of 3 points is 180
    // points per second and one of 11 is 660, too fast to catch. The lower bound avoids dividing
    // by zero when two samples share a time.
    const double dt = m_lastSampleTime ? std::max(0.001, now - *m_lastSampleTime) : 1.0 / 60;
    const double speed = dist / dt;
    m_lastRawAnchor = raw;
    m_lastSampleTime = now;

    // Must run before the distances below are taken, since home moves with the screen. Dropping
    // the snap makes the column be caught afresh on the new screen.
    if (screen && screen->frame != m_screen.frame) {
        m_screen = *screen;
        m_home = homeAnchor(m_screen, m_sizes);
        m_verticalEntryY.reset();
        m_snap.height.reset();
        m_snap.centeredX = false;
    }

    Sample out;
    out.showGuides = !m_moved;
    const double dx = std::abs(x - m_home.x());
    // Catching needs 8 points and a slow move; once caught, the column holds up to 16 points at
    // any speed. The gap stops the palette from flickering at the boundary.
    const bool inColumn = m_snap.centeredX ? dx <= kHold : (dx <= kCapture && speed <= kSpeedLimit);
    bool homeEngaged = false;
    bool enteredColumn = false;
    GuideAxis axis = GuideAxis::vertical;
    if (!inColumn) {
        out.point = raw;
        m_snap.centeredX = false;
        m_snap.height.reset();
        m_verticalEntryY.reset();
    } else {
        double ry = y;
        std::optional<HeightSnap> vertical;
        const double centreTop = expandedCenterTop(m_screen, m_sizes);
        const double dh = std::abs(y - m_home.y());
        const double dc = std::abs(y - centreTop);
        if (dh <= kCapture && dh <= dc) {
            if (speed <= kSpeedLimit || m_snap.height == HeightSnap::home) {
                vertical = HeightSnap::home;
                ry = m_home.y();
            }
        } else if (dc <= kCapture) {
            if (speed <= kSpeedLimit || m_snap.height == HeightSnap::expandedCenter) {
                vertical = HeightSnap::expandedCenter;
                ry = centreTop;
            }
        }
        // Compares with the previous height, so it has to be worked out before m_snap.height is
        // overwritten below.
        homeEngaged = vertical == HeightSnap::home && m_snap.height != HeightSnap::home;
        if (!m_snap.centeredX) {
            m_verticalEntryY = y;
            axis = GuideAxis::both;
            enteredColumn = true;
            out.haptic = true;
        } else {
            axis = GuideAxis::horizontal;
            // Reaching home height within 6 points of where the column was entered flashes both
            // guides: entering at 705 and reaching 710 does, entering at 600 does not. Once the
            // drag strays further, the entry is forgotten until the column is entered again.
            if (m_verticalEntryY) {
                if (std::abs(y - *m_verticalEntryY) <= kEntryTolerance)
                    axis = GuideAxis::both;
                else
                    m_verticalEntryY.reset();
            }
            // Ticks when a height is newly caught, not when one is released.
            out.haptic = vertical && vertical != m_snap.height;
        }
        m_snap.centeredX = true;
        m_snap.height = vertical;
        out.point = {m_home.x(), ry};
    }
    // Home takes precedence over entering the column. Catching the expanded centre while already
    // in the column ticks but flashes nothing.
    if (homeEngaged) {
        out.flash = axis;
        m_verticalEntryY.reset();
    } else if (enteredColumn) {
        out.flash = GuideAxis::vertical;
    }
    m_snap.anchor = out.point;
    m_moved = true;
    return out;
}

PaletteDragSession::Outcome PaletteDragSession::finish(const std::optional<QPointF>& anchor) const
{
    using PalettePlacement::HeightSnap;
    if (!m_moved || !anchor)
        return {};
    // Home is stored as a cleared position, so it follows later changes of screen or size instead
    // of staying at fixed numbers.
    if (m_snap.centeredX && m_snap.height == HeightSnap::home)
        return {true, std::nullopt, false};
    const QRectF& vf = m_screen.visibleFrame;
    // The inverse of savedAnchor, relative to the last screen sampled: in a frame 875 high, an
    // anchor at (120, 480) is stored as (120, 395).
    return {true, QPointF(anchor->x() - vf.x(), maxY(vf) - anchor->y()),
            m_snap.centeredX && m_snap.height == HeightSnap::expandedCenter};
}

} // namespace kv

namespace kv {

double scaledLength(double n, double scale)
{
    return scale == 1.0 ? n : roundPoints(n * scale);
}

double interfaceScale(InterfaceSize size)
{
    // The same factors as in paletteSizes; the two must change together, or menus no longer line
    // up with the palette.
    return size == InterfaceSize::large ? 1.1 : size == InterfaceSize::larger ? 1.2 : 1.0;
}

std::optional<QRectF> menuPanelFrame(const MenuPanelCorner& corner, QSizeF size, const QRectF& P, const QRectF& V,
                                     double scale)
{
    const double w = size.width();
    const double h = size.height();
    if (w <= 0 || h <= 0)
        return std::nullopt;
    const double m = scaledLength(8, scale);
    double x = 0;
    double y = 0;
    switch (corner.kind) {
    case MenuPanelCorner::Kind::bottomLeading:
        x = P.x() + m;
        y = P.y() + m;
        break;
    case MenuPanelCorner::Kind::bottomTrailing:
        x = P.x() + P.width() - m - w;
        y = P.y() + m;
        break;
    case MenuPanelCorner::Kind::belowHeaderTrailing:
        x = P.x() + P.width() - 2 * m - w;
        y = maxY(P) - (scaledLength(36, scale) + scaledLength(10, scale)) - h;
        break;
    case MenuPanelCorner::Kind::belowControl: {
        const QRectF& C = corner.control; // top-left origin, y down, in the parent's content
        const QRectF I = V.adjusted(m, m, -m, -m);
        // The control is measured down from the parent's top. With that top at 700, a control at y
        // 10 and 30 high, a margin of 8 and a menu 200 high, the menu's lower edge is 700 - 40 - 8
        // - 200 = 452.
        y = maxY(P) - (C.y() + C.height()) - m - h;
        // Too low for the inset frame: the menu flips above the control only if it fits there
        // whole. Otherwise it stays below and the clamp raises it, possibly over the control.
        if (y < I.y()) {
            const double above = maxY(P) - C.y() + m;
            if (above + h <= maxY(I))
                y = above;
        }
        x = P.x() + (corner.trailing ? C.x() + C.width() - w : C.x());
        // The right and upper limits are applied last, so a menu larger than the inset frame
        // overflows to the left and at the bottom.
        x = std::min(std::max(x, I.x()), I.x() + I.width() - w);
        y = std::min(std::max(y, I.y()), maxY(I) - h);
        break;
    }
    }
    return QRectF(x, y, w, h);
}

} // namespace kv
