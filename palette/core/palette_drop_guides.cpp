/*
 * Works out the dashed guide lines that mark the palette's home position during a drag, and runs
 * the surface that draws them. Free functions turn desktop coordinates into a view and the view
 * into strokes, without keeping state. The controller stores the latest drag values and flash
 * flags, and passes a new view to the surface on each refresh. dragMoved() is the entry for a
 * drag: its first call goes to show(), later ones to update(), and hide() fades the guides before
 * the window is taken away.
 */
#include "palette/core/palette_drop_guides.h"

#include "settings/app_settings.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// Fully visible within 36 points of home, gone 180 points further.
double guideFade(double distance)
{
    // The inner maximum stops distances under 36 from exceeding full opacity, the outer one stops
    // far distances from going negative. 36 gives 1, 126 gives 0.5, 216 and beyond give 0.
    return std::max(0.0, 1.0 - std::max(0.0, distance - 36.0) / 180.0);
}

double positiveModulo(double value, double period)
{
    // fmod takes the sign of the value, so a negative result is lifted by one period: -185 with
    // period 20 gives -5, then 15.
    double r = std::fmod(value, period);
    if (r < 0)
        r += period;
    return r;
}

// The lines sit 2 points outside the palette's sides and 1 point above its top.
QPointF guideOrigin(const PaletteDropGuideView& view)
{
    return view.topLeft + QPointF(-2, -1);
}

} // namespace

PaletteDropGuideView dropGuideView(QPointF home, double width, const QRectF& screenFrame, QPointF dragged,
                                   bool verticalFlash, bool horizontalFlash)
{
    PaletteDropGuideView view;
    // Flips desktop coordinates, y up, into screen-local ones, y down. On a screen with its left
    // edge at 1440 and its top at 900, home (1840, 700) becomes (400, 200).
    view.topLeft = QPointF(home.x() - screenFrame.x(), maxY(screenFrame) - home.y());
    view.width = width;
    view.horizontalDistance = std::abs(dragged.x() - home.x());
    view.verticalDistance = std::abs(dragged.y() - home.y());
    view.verticalFlash = verticalFlash;
    view.horizontalFlash = horizontalFlash;
    return view;
}

DropGuideStroke verticalGuideStroke(const PaletteDropGuideView& view)
{
    DropGuideStroke stroke;
    stroke.origin = guideOrigin(view);
    stroke.width = view.width + 4;
    stroke.dashes = {8, 12};
    // Anchored to the palette's top edge, so the dashes do not crawl as it moves up and down.
    stroke.dashPhase = positiveModulo(14 - stroke.origin.y(), 20);
    // Only sideways distance counts, so this guide stays lit however far the palette moves up or
    // down.
    stroke.opacity = guideFade(view.horizontalDistance);
    return stroke;
}

DropGuideStroke horizontalGuideStroke(const PaletteDropGuideView& view)
{
    DropGuideStroke stroke;
    stroke.origin = guideOrigin(view);
    stroke.width = view.width + 4;
    // Whole dashes across the palette's width.
    const double n = std::max(1.0, std::round(stroke.width / 20));
    // The gap stays 12 and the dash absorbs the rounding. A palette 186 wide gives a stroke width
    // of 190, 9.5 rounds to 10 periods of 19, and the dash is 7.
    const double dash = stroke.width / n - 12;
    stroke.dashes = {dash, 12};
    // Phase plus origin.x comes to dash + 6, modulo one period, which is the middle of a gap. As
    // the width is a whole number of periods, the palette's other side meets the pattern at the
    // same point.
    stroke.dashPhase = positiveModulo(6 + dash - stroke.origin.x(), dash + 12);
    // Needs closeness on both axes: 126 points off vertically but none sideways leaves this line
    // at 0.5 and the vertical guide at 1.
    stroke.opacity = std::min(guideFade(view.verticalDistance), guideFade(view.horizontalDistance));
    return stroke;
}

PaletteDropGuideController::PaletteDropGuideController(AppSettings& settings, Scheduler& scheduler,
                                                       SurfaceFactory makeSurface)
    : m_settings(settings), m_makeSurface(std::move(makeSurface)), m_flashTask(scheduler), m_hideTask(scheduler)
{
}

PaletteDropGuideController::~PaletteDropGuideController() = default;

PaletteDropGuideView PaletteDropGuideController::view() const
{
    return dropGuideView(m_home, m_width, m_screenFrame, m_dragged, m_verticalFlash, m_horizontalFlash);
}

DropGuideSurface& PaletteDropGuideController::surfaceOnDemand()
{
    // Created on the first show() and reused afterwards. The factory must return a surface,
    // because the result is dereferenced at once.
    if (!m_surface)
        m_surface = m_makeSurface();
    return *m_surface;
}

void PaletteDropGuideController::refresh()
{
    // Before the first show() there is nothing to draw on; the stored values reach the surface
    // when show() refreshes.
    if (m_surface)
        m_surface->setView(view());
}

Duration PaletteDropGuideController::fadeDuration() const
{
    return m_settings.animationsEnabled.value() ? kFade : Duration::zero();
}

void PaletteDropGuideController::show(QPointF home, double width, const QRectF& screenFrame, QPointF dragged)
{
    m_home = home;
    m_width = width;
    m_screenFrame = screenFrame;
    m_dragged = dragged;
    // An order-out left over from an earlier hide must not take the new guides away.
    m_hideTask.cancel();
    DropGuideSurface& surface = surfaceOnDemand();
    surface.setScreenFrame(screenFrame);
    refresh();
    // A surface still fading out counts as visible, so it fades back up from where it is instead
    // of restarting transparent.
    if (!surface.isVisible())
        surface.orderFrontTransparent();
    surface.fadeTo(1, fadeDuration());
}

void PaletteDropGuideController::update(QPointF home, const QRectF& screenFrame, QPointF dragged)
{
    // The width is not a parameter here; the one given to show() holds for the whole drag.
    if (home == m_home && screenFrame == m_screenFrame && dragged == m_dragged)
        return;
    const bool screenChanged = screenFrame != m_screenFrame;
    m_home = home;
    m_screenFrame = screenFrame;
    m_dragged = dragged;
    if (screenChanged && m_surface)
        m_surface->setScreenFrame(screenFrame);
    refresh();
}

void PaletteDropGuideController::flash(PaletteDragSession::GuideAxis axis)
{
    using Axis = PaletteDragSession::GuideAxis;
    m_verticalFlash = axis == Axis::vertical || axis == Axis::both;
    m_horizontalFlash = axis == Axis::horizontal || axis == Axis::both;
    refresh();
    // A snap during a flash starts the flash over.
    m_flashTask.arm(kFlash, [this] {
        m_verticalFlash = false;
        m_horizontalFlash = false;
        refresh();
    });
}

void PaletteDropGuideController::hide()
{
    // Ends the flash early, so its flags cannot carry over into the next show().
    m_flashTask.cancel();
    m_verticalFlash = false;
    m_horizontalFlash = false;
    if (!m_surface || !m_surface->isVisible())
        return;
    m_surface->fadeTo(0, fadeDuration());
    // The window goes only after the fade, even with animations off, so that a show right
    // after a hide keeps it.
    m_hideTask.arm(kFade, [this] {
        if (m_surface)
            m_surface->orderOut();
    });
}

void PaletteDropGuideController::dragMoved(QPointF home, double width, const QRectF& screenFrame, QPointF dragged,
                                           bool first)
{
    if (first)
        show(home, width, screenFrame, dragged);
    else
        update(home, screenFrame, dragged);
}

} // namespace kv
