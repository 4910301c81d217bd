#include "windows/window_mover.h"

#include "platform/clock.h"
#include "platform/window_frames.h"

#include <cmath>

namespace kv {

namespace {

using Axis = WindowPlacementEngine::Anchor::Axis;

double anchoredStart(Axis axis, double start, double length, double size)
{
    switch (axis) {
    case Axis::min: return start;
    case Axis::center: return start + (length - size) / 2;
    case Axis::max: return start + length - size;
    }
    return start;
}

QRect pixelRect(const QRectF& rect)
{
    const QRectF r = WindowPlacementEngine::snapped(rect);
    return QRect(int(r.x()), int(r.y()), int(r.width()), int(r.height()));
}

} // namespace

WindowMover::WindowMover(WindowFrames& frames, const Clock& clock) : m_frames(frames), m_clock(clock)
{
    // X reuses window ids: a new window must never inherit the restore point of a closed one.
    m_destroyed = m_frames.observeDestroyed([this](quintptr window) { m_memory.forget(window); });
}

bool WindowMover::framesMatch(const QRectF& a, const QRectF& b)
{
    return std::abs(a.x() - b.x()) <= 2 && std::abs(a.y() - b.y()) <= 2 && std::abs(a.width() - b.width()) <= 2
           && std::abs(a.height() - b.height()) <= 2;
}

WindowMover::Continuation WindowMover::continuation(WindowKey window, const QRectF& frame, std::int64_t screenID,
                                                    std::optional<WindowCommand::ID> command, int cycleLength) const
{
    const WindowActionRecord* record = m_memory.record(window);
    if (!record)
        return {frame, false, false, 0, screenID, std::nullopt};
    if (record->appliedFullScreen || !framesMatch(frame, record->appliedFrame))
        return {frame, false, true, 0, screenID, std::nullopt};
    Continuation state{record->restoreFrame, record->restoresFullScreen, true, 0, screenID, record->tile};
    bool expired = false;
    if (const auto timeout = m_memory.cycleTimeout())
        expired = std::chrono::duration<double>(m_clock.now() - record->at).count() > *timeout;
    if (cycleLength >= 2 && command && record->command == command && record->screenID == screenID && !expired) {
        state.step = (record->step + 1) % cycleLength;
        state.originScreenID = record->originScreenID;
    }
    return state;
}

bool WindowMover::apply(WindowCommand::ID command, WindowKey window, const Options& options)
{
    const auto current = m_frames.frame(window);
    if (!current)
        return false;
    const QRectF frame(*current);
    std::vector<WindowPlacementEngine::Screen> screens;
    for (const WindowFrames::Screen& s : m_frames.placementScreens())
        screens.push_back({s.id, QRectF(s.frame), QRectF(s.visibleFrame)});
    const WindowPlacementEngine::Screen* screen = WindowPlacementEngine::screen(frame, screens);
    if (!screen)
        return false;
    const WallTime at = m_clock.now();
    const int cycleLength = WindowPlacementEngine::cycleLength(command, screens, options.cycle);
    const Continuation state = continuation(window, frame, screen->id, command, cycleLength);

    WindowPlacementEngine::Input input;
    input.command = command;
    input.windowFrame = frame;
    input.screens = screens;
    input.gap = options.gap;
    input.step = state.step;
    input.cycle = options.cycle;
    input.originScreenID = state.originScreenID;
    if (state.hasRestorePoint)
        input.restoreFrame = state.restoreFrame;
    input.lastTileCommand = state.lastTile;
    input.wrapsDisplays = options.wrapsDisplays;
    input.keepsProportions = options.keepsProportions;
    const auto placement = WindowPlacementEngine::targetFrame(input);
    if (!placement)
        return false;

    const auto landed = applyPlacement(window, *placement, frame, screens, options.gap);
    if (!landed)
        return false;
    const WindowPlacementEngine::Screen* finalScreen = WindowPlacementEngine::screen(*landed, screens);
    m_memory.store(window, WindowActionRecord{state.restoreFrame, state.restoresFullScreen, *landed, false, command,
                                              placement->tile, state.step,
                                              finalScreen ? finalScreen->id : placement->screenID, state.originScreenID, at});
    m_memory.touch(window);
    return *landed != frame;
}

std::optional<QRectF> WindowMover::applyPlacement(WindowKey window, const WindowPlacementEngine::Placement& placement,
                                                  const QRectF& current, const std::vector<WindowPlacementEngine::Screen>& screens,
                                                  double gap)
{
    if (!m_frames.canMove(window).value_or(false))
        return std::nullopt;
    const bool canResize = placement.resizes && m_frames.canResize(window).value_or(false);
    std::optional<QRectF> bounds;
    for (const auto& s : screens)
        if (s.id == placement.screenID) {
            const double g = WindowPlacementEngine::effectiveGap(gap, s.visibleFrame);
            bounds = WindowPlacementEngine::snapped(s.visibleFrame.adjusted(g, g, -g, -g));
        }
    const QRectF& target = placement.frame;
    // A window that keeps another size than the target's sits at the target's anchored edges.
    auto anchored = [&](QSizeF size) {
        QRectF r(anchoredStart(placement.anchor.horizontal, target.x(), target.width(), size.width()),
                 anchoredStart(placement.anchor.vertical, target.y(), target.height(), size.height()), size.width(),
                 size.height());
        if (bounds)
            r = WindowPlacementEngine::clamp(r, *bounds);
        return WindowPlacementEngine::snapped(r);
    };

    const QRectF request = canResize ? target : anchored(current.size());
    auto readBack = m_frames.setFrame(window, pixelRect(request), kReadBackTimeout);
    if (!readBack)
        return std::nullopt;
    QRectF landed(*readBack);
    const bool tooLarge = landed.width() > request.width() + 2 || landed.height() > request.height() + 2;
    const bool misplaced = std::abs(landed.x() - request.x()) > 2 || std::abs(landed.y() - request.y()) > 2;
    if (tooLarge || misplaced) {
        const QRectF again = tooLarge ? anchored(landed.size()) : QRectF(request.topLeft(), landed.size());
        if (const auto second = m_frames.setFrame(window, pixelRect(again), kReadBackTimeout))
            landed = QRectF(*second);
    }
    // The window manager ignored the request (a window it keeps maximised, say): nothing landed,
    // so nothing is remembered and the window's series is not disturbed.
    if (landed == current && !framesMatch(current, request))
        return std::nullopt;
    return landed;
}

} // namespace kv
