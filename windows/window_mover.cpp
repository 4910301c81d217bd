#include "windows/window_mover.h"

#include "platform/clock.h"
#include "platform/scheduler.h"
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

// A window that keeps another size than the target's sits at the target's anchored edges.
QRectF anchoredFrame(const QRectF& target, const WindowPlacementEngine::Anchor& anchor, const std::optional<QRectF>& bounds,
                     QSizeF size)
{
    QRectF r(anchoredStart(anchor.horizontal, target.x(), target.width(), size.width()),
             anchoredStart(anchor.vertical, target.y(), target.height(), size.height()), size.width(), size.height());
    if (bounds)
        r = WindowPlacementEngine::clamp(r, *bounds);
    return WindowPlacementEngine::snapped(r);
}

QRect pixelRect(const QRectF& rect)
{
    const QRectF r = WindowPlacementEngine::snapped(rect);
    return QRect(int(r.x()), int(r.y()), int(r.width()), int(r.height()));
}

// Runs `start` with the function that settles a command's outcome. Settled at once (a window
// manager that answers at once), the outcome is returned and `answered` left to the caller;
// settled later, `answered` is taken and hears it then, and the command counts as under way.
bool settleWhenKnown(std::function<void(bool)>& answered, const std::function<void(std::function<void(bool)>)>& start)
{
    auto outcome = std::make_shared<std::optional<bool>>();
    auto later = std::make_shared<std::function<void(bool)>>();
    start([outcome, later](bool result) {
        *outcome = result;
        if (*later)
            (*later)(result);
    });
    if (outcome->has_value())
        return **outcome;
    *later = std::move(answered);
    answered = nullptr;
    return true;
}

// A window tiled again lands where the window manager lays it out, which is its frame from
// then on: nothing to follow as a late landing.
WindowPlacementEngine::Placement tiledPlacement(WindowPlacementEngine::Placement placement, bool tiles, const std::optional<QRectF>& landed)
{
    if (tiles && landed)
        placement.frame = *landed;
    return placement;
}

} // namespace

// What a leave-full-screen-then-place carries from the moment the command was issued.
struct WindowMover::Transition {
    Request request;
    Continuation state;
    bool reentersFullScreen = false;
    WallTime at;
    ScheduledTask timer;
    MonotonicTime deadline;
};

// A window followed after a write it had not finished taking.
struct WindowMover::LateLanding {
    WindowActionRecord record; // `appliedFrame`: where the window was last seen
    QRectF target;             // where the command put it
    bool stored = false;
    MonotonicTime deadline;
    ScheduledTask timer;
};

WindowMover::WindowMover(WindowFrames& frames, const Clock& clock, Scheduler& scheduler)
    : m_frames(frames), m_clock(clock), m_scheduler(scheduler)
{
    // X reuses window ids: a new window must never inherit the restore point of a closed one.
    m_destroyed = m_frames.observeDestroyed([this](quintptr window) {
        m_memory.forget(window);
        cancelFullScreenTransition(window);
        m_lateLandings.erase(window);
        m_fullScreenUnconfirmed.erase(window);
    });
}

WindowMover::~WindowMover() = default;

bool WindowMover::framesMatch(const QRectF& a, const QRectF& b)
{
    return std::abs(a.x() - b.x()) <= 2 && std::abs(a.y() - b.y()) <= 2 && std::abs(a.width() - b.width()) <= 2
           && std::abs(a.height() - b.height()) <= 2;
}

WindowMover::Continuation WindowMover::continuation(WindowKey window, const QRectF& frame, bool fullScreen, bool tiled,
                                                    std::int64_t screenID, std::optional<WindowCommand::ID> command,
                                                    int cycleLength) const
{
    const WindowActionRecord* record = m_memory.record(window);
    if (!record)
        return {frame, fullScreen, false, 0, screenID, std::nullopt, tiled};
    // Moved, resized, or in or out of full screen by other means since: a new series from here.
    const bool current = fullScreen ? record->appliedFullScreen : framesMatch(frame, record->appliedFrame);
    if (!current)
        return {frame, fullScreen, true, 0, screenID, std::nullopt, tiled};
    Continuation state{record->restoreFrame, record->restoresFullScreen, true, 0, screenID, record->tile, record->restoresTiled};
    bool expired = false;
    if (const auto timeout = m_memory.cycleTimeout())
        expired = std::chrono::duration<double>(m_clock.now() - record->at).count() > *timeout;
    if (cycleLength >= 2 && command && record->command == command && record->screenID == screenID && !expired) {
        state.step = (record->step + 1) % cycleLength;
        state.originScreenID = record->originScreenID;
    }
    return state;
}

std::vector<WindowPlacementEngine::Screen> WindowMover::screens() const
{
    std::vector<WindowPlacementEngine::Screen> screens;
    for (const WindowFrames::Screen& s : m_frames.placementScreens())
        screens.push_back({s.id, QRectF(s.frame), QRectF(s.visibleFrame)});
    return screens;
}

std::optional<WindowPlacementEngine::Input> WindowMover::placementInput(WindowCommand::ID command, const QRectF& frame,
                                                                         const std::vector<WindowPlacementEngine::Screen>& screens,
                                                                         const Options& options, const Continuation& state) const
{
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
    return input;
}

std::optional<WindowPlacementEngine::Placement> WindowMover::placement(const Request& request, const QRectF& frame,
                                                                       const std::vector<WindowPlacementEngine::Screen>& screens,
                                                                       const Continuation& state) const
{
    if (request.command) {
        const auto input = placementInput(*request.command, frame, screens, request.options, state);
        return WindowPlacementEngine::targetFrame(*input);
    }
    const WindowPlacementEngine::Screen* screen = WindowPlacementEngine::screen(frame, screens);
    if (!screen || !request.size)
        return std::nullopt;
    const auto target = request.size->frame(screen->visibleFrame, request.options.gap);
    if (!target)
        return std::nullopt;
    using Axis = WindowPlacementEngine::Anchor::Axis;
    constexpr Axis axes[] = {Axis::min, Axis::center, Axis::max};
    WindowPlacementEngine::Placement p;
    p.frame = *target;
    p.screenID = screen->id;
    p.anchor = {axes[anchorColumn(request.size->anchor)], axes[anchorRow(request.size->anchor)]};
    p.resizes = true;
    return p;
}

bool WindowMover::apply(WindowCommand::ID command, WindowKey window, const Options& options, bool reentersFullScreen,
                        std::function<void(bool)> answered, TooSmall tooSmall, Refused refused)
{
    return runAndAnswer(Request{command, std::nullopt, options, std::move(tooSmall), std::move(refused)}, window, reentersFullScreen,
                        std::move(answered));
}

bool WindowMover::apply(const CustomWindowSize& size, WindowKey window, double gap, std::function<void(bool)> answered,
                        TooSmall tooSmall, Refused refused)
{
    cancelFullScreenTransition(window);
    Options options;
    options.gap = gap;
    return runAndAnswer(Request{std::nullopt, size, options, std::move(tooSmall), std::move(refused)}, window, false,
                        std::move(answered));
}

bool WindowMover::noteTooSmall(const Request& request, WindowKey window, const WindowPlacementEngine::Placement& placement,
                               const std::optional<QRectF>& landed, const QRectF& before,
                               const std::shared_ptr<std::optional<Refusal>>& refusal) const
{
    if (!placement.resizes)
        return false;
    // The same two pixels of slack as a frame that landed where it was asked.
    const QSizeF size = landed.value_or(before).size();
    const QSizeF asked = placement.frame.size();
    const bool wider = size.width() > asked.width() + 2;
    const bool taller = size.height() > asked.height() + 2;
    if (!wider && !taller)
        return false;
    // Its own smallest size is the reason only where its size hints say so; a window manager
    // can hold a window larger for reasons of its own, and the size it has then is no smallest.
    const std::optional<QSize> minimum = m_frames.canResize(window).value_or(false) ? m_frames.minimumSize(window) : std::nullopt;
    const bool narrowest = wider && minimum && minimum->width() > asked.width() + 2;
    const bool lowest = taller && minimum && minimum->height() > asked.height() + 2;
    if (!narrowest && !lowest) {
        if (refusal && !*refusal)
            *refusal = Refusal::notResized;
        return false;
    }
    if (request.tooSmall)
        request.tooSmall(asked, QSizeF(narrowest ? minimum->width() : asked.width(), lowest ? minimum->height() : asked.height()));
    return true;
}

void WindowMover::noteFullScreenKept(const Request& request, bool windowStillThere)
{
    if (request.refused)
        request.refused(windowStillThere ? Refusal::fullScreenKept : Refusal::gone);
}

void WindowMover::noteRefusal(const Request& request, bool toldTooSmall, const std::shared_ptr<std::optional<Refusal>>& refusal)
{
    if (request.refused && !toldTooSmall && refusal && *refusal)
        request.refused(**refusal);
}

bool WindowMover::runAndAnswer(const Request& request, WindowKey window, bool reentersFullScreen, std::function<void(bool)> answered)
{
    const bool result = run(request, window, reentersFullScreen, answered);
    if (answered)
        answered(result);
    return result;
}

bool WindowMover::run(const Request& request, WindowKey window, bool reentersFullScreen, std::function<void(bool)>& answered)
{
    // Pressed while the window's last write is under way: it continues from where that one lands.
    if (const auto writing = m_writing.find(window); writing != m_writing.end()) {
        writing->second.push_back([this, request, window, reentersFullScreen, answered = std::move(answered)]() mutable {
            runAndAnswer(request, window, reentersFullScreen, std::move(answered));
        });
        // Taken by the waiting command: the caller's is not to answer now.
        answered = nullptr;
        return true;
    }
    // A command pressed right after the last one landed late continues from where the window
    // is now, even before the follow's next look.
    catchUpLateLanding(window);
    m_lateLandings.erase(window);
    const auto current = m_frames.frame(window);
    if (!current) {
        if (request.refused)
            request.refused(Refusal::gone);
        return false;
    }
    const QRectF frame(*current);
    const std::vector<WindowPlacementEngine::Screen> screens = this->screens();
    const WindowPlacementEngine::Screen* screen = WindowPlacementEngine::screen(frame, screens);
    if (!screen)
        return false;
    const bool fullScreen = m_frames.isFullScreen(window).value_or(false);
    const bool tiled = m_frames.isTiled(window);
    const WallTime at = m_clock.now();
    // Custom sizes do not cycle: only the restore point comes from the memory.
    const int cycleLength = request.command ? WindowPlacementEngine::cycleLength(*request.command, screens, request.options.cycle) : 0;
    Continuation state = continuation(window, frame, fullScreen, tiled, screen->id, request.command, cycleLength);
    if (!request.command) {
        state.step = 0;
        state.originScreenID = screen->id;
    }
    const bool restore = request.command == WindowCommand::ID::restore;

    if (fullScreen) {
        if (restore && state.hasRestorePoint && state.restoresFullScreen)
            return false;
        if (!placement(request, frame, screens, state))
            return false;
        // Restore keeps the point's own flag; anything else remembers that the window came from
        // full screen, so a later restore puts it back there.
        if (!restore)
            state.restoresFullScreen = true;
        return leaveFullScreenThenApply(window, request, state, reentersFullScreen, at, answered);
    }
    if (restore && state.hasRestorePoint && state.restoresFullScreen) {
        const WindowActionRecord back{state.restoreFrame, true, frame, true, request.command, std::nullopt, state.step,
                                      screen->id, state.originScreenID, at, state.restoresTiled};
        return settleWhenKnown(answered, [this, window, back](std::function<void(bool)> settle) {
            setFullScreen(window, true, [this, window, back, settle = std::move(settle)](FullScreenRequest answer) {
                if (answer == FullScreenRequest::unsupported) {
                    settle(false);
                    return;
                }
                m_memory.store(window, back);
                m_memory.touch(window);
                settle(true);
            });
        });
    }

    const auto target = placement(request, frame, screens, state);
    if (!target)
        return false;
    // Known at once when the window manager answers at once.
    auto moved = std::make_shared<std::optional<bool>>();
    auto later = std::make_shared<std::function<void(bool)>>();
    const bool tiles = tilesBack(request, state);
    auto refusal = std::make_shared<std::optional<Refusal>>();
    applyPlacement(window, *target, frame, screens, request.options.gap, tiles,
                   [this, moved, later, window, request, state, target = *target, frame, screens, at, tiles,
                    refusal](std::optional<QRectF> landed) {
                       noteLanding(window, request, state, tiledPlacement(target, tiles, landed), landed, frame, screens, false, at);
                       noteRefusal(request, !tiles && noteTooSmall(request, window, target, landed, frame, refusal), refusal);
                       *moved = landed && *landed != frame;
                       if (*later)
                           (*later)(**moved);
                       writeAnswered(window);
                   },
                   [refusal](Refusal why) { *refusal = why; });
    if (moved->has_value())
        return **moved;
    *later = std::move(answered);
    answered = nullptr;
    return true;
}

void WindowMover::writeAnswered(WindowKey window)
{
    const auto it = m_writing.find(window);
    if (it == m_writing.end())
        return;
    std::vector<std::function<void()>> waiting = std::move(it->second);
    m_writing.erase(it);
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        // A command that starts a write of its own leaves the rest waiting for that one.
        if (const auto again = m_writing.find(window); again != m_writing.end()) {
            again->second.insert(again->second.end(), std::make_move_iterator(waiting.begin() + std::ptrdiff_t(i)),
                                 std::make_move_iterator(waiting.end()));
            return;
        }
        waiting[i]();
    }
}

void WindowMover::noteLanding(WindowKey window, const Request& request, const Continuation& state,
                              const WindowPlacementEngine::Placement& placement, const std::optional<QRectF>& landed,
                              const QRectF& before, const std::vector<WindowPlacementEngine::Screen>& screens,
                              bool appliedFullScreen, WallTime at)
{
    if (landed)
        record(window, request, state, placement, *landed, screens, appliedFullScreen, at);
    // On a busy machine the window manager can apply the write after the read-back gave up:
    // the frame read then is the old one or one on the way, and the window's next command
    // would take the frame it ends up in for a move by hand and lose the series' restore point.
    if (!landed || !framesMatch(*landed, placement.frame))
        followLateLanding(window, makeRecord(request, state, placement, landed.value_or(before), screens, appliedFullScreen, at),
                          placement.frame, landed.has_value());
}

void WindowMover::followLateLanding(WindowKey window, const WindowActionRecord& record, const QRectF& target, bool stored)
{
    auto landing = std::make_shared<LateLanding>();
    landing->record = record;
    landing->target = target;
    landing->stored = stored;
    landing->deadline = m_clock.monotonicNow() + kLateLandingDeadline;
    landing->timer.setScheduler(m_scheduler);
    m_lateLandings[window] = landing;
    const std::weak_ptr<LateLanding> weak = landing;
    const auto look = [this, window, weak](const auto& self) -> void {
        const auto held = weak.lock(); // kept while it may be dropped below
        if (held && catchUpLateLanding(window))
            held->timer.arm(kLateLandingPoll, [self] { self(self); });
    };
    landing->timer.arm(kLateLandingPoll, [look] { look(look); });
}

bool WindowMover::catchUpLateLanding(WindowKey window)
{
    const auto it = m_lateLandings.find(window);
    if (it == m_lateLandings.end())
        return false;
    LateLanding& landing = *it->second;
    const auto now = m_frames.frame(window);
    bool following = now.has_value();
    // The write's landing comes closer to where it was asked for. A frame further from it, or
    // the window going full screen, is the user's own doing: it is no landing, and what the
    // window does from then on is not followed.
    const auto away = [&landing](const QRectF& r) {
        const QRectF& t = landing.target;
        return std::abs(r.left() - t.left()) + std::abs(r.top() - t.top()) + std::abs(r.right() - t.right())
               + std::abs(r.bottom() - t.bottom());
    };
    if (now && QRectF(*now) != landing.record.appliedFrame
        && (m_frames.isFullScreen(window).value_or(false) || away(QRectF(*now)) > away(landing.record.appliedFrame))) {
        following = false;
    } else if (now && QRectF(*now) != landing.record.appliedFrame) {
        landing.record.appliedFrame = QRectF(*now);
        if (!landing.stored) {
            m_memory.store(window, landing.record);
            m_memory.touch(window);
            landing.stored = true;
        } else if (WindowActionRecord* kept = m_memory.mutableRecord(window); kept && kept->restoreFrame == landing.record.restoreFrame
                                                                               && kept->at == landing.record.at) {
            kept->appliedFrame = landing.record.appliedFrame;
        } else {
            following = false; // the memory moved on (a full-screen toggle, a forgotten window)
        }
    }
    // Once it sits where it was asked for, it has landed: a move after that is the user's.
    if (following && framesMatch(landing.record.appliedFrame, landing.target))
        following = false;
    if (!following || m_clock.monotonicNow() >= landing.deadline) {
        m_lateLandings.erase(it);
        return false;
    }
    return true;
}

WindowActionRecord WindowMover::makeRecord(const Request& request, const Continuation& state,
                                           const WindowPlacementEngine::Placement& placement, const QRectF& landed,
                                           const std::vector<WindowPlacementEngine::Screen>& screens, bool appliedFullScreen, WallTime at)
{
    const WindowPlacementEngine::Screen* finalScreen = WindowPlacementEngine::screen(landed, screens);
    return WindowActionRecord{state.restoreFrame, state.restoresFullScreen, landed, appliedFullScreen,
                              request.command, placement.tile, state.step,
                              finalScreen ? finalScreen->id : placement.screenID, state.originScreenID, at, state.restoresTiled};
}

void WindowMover::record(WindowKey window, const Request& request, const Continuation& state,
                         const WindowPlacementEngine::Placement& placement, const QRectF& landed,
                         const std::vector<WindowPlacementEngine::Screen>& screens, bool appliedFullScreen, WallTime at)
{
    m_memory.store(window, makeRecord(request, state, placement, landed, screens, appliedFullScreen, at));
    m_memory.touch(window);
}

void WindowMover::setFullScreen(WindowKey window, bool on, std::function<void(FullScreenRequest)> answered)
{
    if (const auto busy = m_writing.find(window); busy != m_writing.end()) {
        busy->second.push_back([this, window, on, answered = std::move(answered)]() mutable { setFullScreen(window, on, std::move(answered)); });
        return;
    }
    m_writing.emplace(window, std::vector<std::function<void()>>());
    m_frames.setFullScreenLater(window, on,
                                [this, alive = std::weak_ptr<bool>(m_alive), window, on, answered = std::move(answered)](FullScreenRequest answer) {
                                    if (!alive.lock())
                                        return;
                                    if (answered)
                                        answered(answer);
                                    // A request the window manager took without confirming it yet
                                    // (requestedWithError) is on its way all the same: a toggle
                                    // that waited for it goes from the state it asked for.
                                    if (answer != FullScreenRequest::unsupported)
                                        m_fullScreenAsked[window] = on;
                                    if (answer == FullScreenRequest::requestedWithError)
                                        m_fullScreenUnconfirmed[window] = {on, m_clock.monotonicNow() + kUnconfirmedFullScreenLifetime};
                                    else
                                        m_fullScreenUnconfirmed.erase(window);
                                    writeAnswered(window);
                                    m_fullScreenAsked.erase(window);
                                });
}

void WindowMover::toggleFullScreen(WindowKey window, std::function<void(FullScreenRequest, bool)> answered)
{
    // Pressed again before the last toggle was answered: it goes from the state that one asked
    // for, whether or not the window manager has confirmed it yet.
    if (const auto busy = m_writing.find(window); busy != m_writing.end()) {
        busy->second.push_back([this, window, answered = std::move(answered)]() mutable { toggleFullScreen(window, std::move(answered)); });
        return;
    }
    const auto asked = m_fullScreenAsked.find(window);
    bool current = asked != m_fullScreenAsked.end() ? asked->second : m_frames.isFullScreen(window).value_or(false);
    // Pressed again soon after a request the window manager took without confirming it: that
    // request is most likely still on its way, and the window's reported state is older.
    if (const auto unconfirmed = m_fullScreenUnconfirmed.find(window); unconfirmed != m_fullScreenUnconfirmed.end()) {
        if (asked == m_fullScreenAsked.end() && m_clock.monotonicNow() < unconfirmed->second.until)
            current = unconfirmed->second.on;
        m_fullScreenUnconfirmed.erase(unconfirmed);
    }
    const bool on = !current;
    setFullScreen(window, on, [this, window, on, answered = std::move(answered)](FullScreenRequest answer) {
        if (answer != FullScreenRequest::unsupported)
            recordFullScreen(window, on);
        if (answered)
            answered(answer, on);
    });
}

void WindowMover::cancelFullScreenTransition(WindowKey window)
{
    const auto it = m_fullScreenTransitions.find(window);
    if (it == m_fullScreenTransitions.end())
        return;
    it->second->timer.cancel();
    m_fullScreenTransitions.erase(it);
}

void WindowMover::recordFullScreen(WindowKey window, bool on)
{
    WindowActionRecord* record = m_memory.mutableRecord(window);
    if (!record)
        return;
    record->step = 0;
    record->originScreenID = record->screenID;
    record->appliedFullScreen = on;
}

bool WindowMover::leaveFullScreenThenApply(WindowKey window, const Request& what, const Continuation& state,
                                           bool reentersFullScreen, WallTime at, std::function<void(bool)>& answered)
{
    // In place while the window manager is asked, so that a newer command drops it already.
    cancelFullScreenTransition(window);
    auto transition = std::make_shared<Transition>();
    transition->request = what;
    transition->state = state;
    transition->reentersFullScreen = reentersFullScreen;
    transition->at = at;
    transition->timer.setScheduler(m_scheduler);
    m_fullScreenTransitions[window] = transition;
    const std::weak_ptr<Transition> weak = transition;
    return settleWhenKnown(answered, [this, window, weak](std::function<void(bool)> settle) {
        setFullScreen(window, false, [this, window, weak, settle = std::move(settle)](FullScreenRequest request) {
            const auto t = weak.lock();
            if (request == FullScreenRequest::unsupported) {
                if (t) {
                    endTransition(window, t);
                    noteFullScreenKept(t->request, m_frames.frame(window).has_value());
                }
                settle(false);
                return;
            }
            if (t) {
                t->deadline = m_clock.monotonicNow() + kFullScreenDeadline;
                waitUntilWindowed(window, t, request);
            }
            settle(true);
        });
    });
}

void WindowMover::waitUntilWindowed(WindowKey window, const std::shared_ptr<Transition>& transition, FullScreenRequest request)
{
    // A confirmed change only needs the settling time; an unconfirmed one is watched until it
    // shows or the deadline passes, and a window that stays full screen is left alone.
    // The timers hold the transition weakly: it lives in `m_fullScreenTransitions` only, and
    // dropping it there cancels its timer.
    const std::weak_ptr<Transition> weak = transition;
    const auto settle = [this, window, weak] {
        if (const auto t = weak.lock())
            finishTransition(window, t);
    };
    if (request != FullScreenRequest::requestedWithError) {
        transition->timer.arm(kFullScreenSettle, settle);
        return;
    }
    const auto poll = [this, window, weak, settle](const auto& self) -> void {
        const auto t = weak.lock();
        if (!t)
            return;
        const auto state = m_frames.isFullScreen(window);
        if (state && !*state) {
            t->timer.arm(kFullScreenSettle, settle);
            return;
        }
        if (m_clock.monotonicNow() >= t->deadline) {
            // The window manager kept it full screen, or it went meanwhile.
            endTransition(window, t);
            noteFullScreenKept(t->request, state.has_value());
            return;
        }
        t->timer.arm(kFullScreenPoll, [self] { self(self); });
    };
    poll(poll);
}

void WindowMover::finishTransition(WindowKey window, std::shared_ptr<Transition> transition)
{
    const Transition& t = *transition;
    const auto finish = [this, window, transition] {
        if (transition->reentersFullScreen)
            setFullScreen(window, true);
        endTransition(window, transition);
    };
    // The window in its new state: placed from its frame now, with the series carried from when
    // the command was issued.
    if (const auto current = m_frames.frame(window); current && !m_writing.count(window)) {
        const QRectF frame(*current);
        const std::vector<WindowPlacementEngine::Screen> screens = this->screens();
        if (const auto target = placement(t.request, frame, screens, t.state)) {
            const bool tiles = tilesBack(t.request, t.state);
            auto refusal = std::make_shared<std::optional<Refusal>>();
            applyPlacement(window, *target, frame, screens, t.request.options.gap, tiles,
                           [this, window, transition, target = *target, frame, screens, finish, tiles, refusal](std::optional<QRectF> landed) {
                               const Transition& settled = *transition;
                               noteLanding(window, settled.request, settled.state, tiledPlacement(target, tiles, landed), landed, frame, screens,
                                           settled.reentersFullScreen, settled.at);
                               noteRefusal(settled.request, !tiles && noteTooSmall(settled.request, window, target, landed, frame, refusal), refusal);
                               finish();
                               writeAnswered(window);
                           },
                           [refusal](Refusal why) { *refusal = why; });
            return;
        }
    }
    finish();
}

void WindowMover::endTransition(WindowKey window, const std::shared_ptr<Transition>& transition)
{
    // Only its own entry: a newer command may have replaced it meanwhile.
    const auto it = m_fullScreenTransitions.find(window);
    if (it != m_fullScreenTransitions.end() && it->second == transition)
        m_fullScreenTransitions.erase(it);
}

bool WindowMover::tilesBack(const Request& request, const Continuation& state)
{
    return request.command == WindowCommand::ID::restore && state.hasRestorePoint && state.restoresTiled;
}

void WindowMover::applyPlacement(WindowKey window, const WindowPlacementEngine::Placement& placement, const QRectF& current,
                                 const std::vector<WindowPlacementEngine::Screen>& screens, double gap, bool tiles,
                                 std::function<void(std::optional<QRectF>)> done, Refused refused)
{
    if (tiles) {
        m_writing.emplace(window, std::vector<std::function<void()>>());
        m_frames.tileLater(window, [alive = std::weak_ptr<bool>(m_alive), done = std::move(done)](std::optional<QRect> landed) {
            if (alive.lock())
                done(landed ? std::optional(QRectF(*landed)) : std::nullopt);
        });
        return;
    }
    std::optional<QRectF> bounds;
    for (const auto& s : screens)
        if (s.id == placement.screenID) {
            const double g = WindowPlacementEngine::effectiveGap(gap, s.visibleFrame);
            bounds = WindowPlacementEngine::snapped(s.visibleFrame.adjusted(g, g, -g, -g));
        }
    m_writing.emplace(window, std::vector<std::function<void()>>());
    writeFrameLater(m_frames, window, placement.frame, placement.anchor, bounds, current, placement.resizes,
                    [alive = std::weak_ptr<bool>(m_alive), done = std::move(done)](std::optional<QRectF> landed) {
                        if (alive.lock())
                            done(landed);
                    },
                    std::move(refused));
}

namespace {

// The second write of a window that landed larger than asked or elsewhere: at its own size on
// the target's anchored edges, or at the place asked for. None when it fits, or when nothing moved
// at all: the window manager has not got to the write yet, and a second write at the old size
// would undo the size it is about to apply.
std::optional<QRectF> secondRequest(const QRectF& request, const QRectF& landed, const QRectF& current, const QRectF& target,
                                    const WindowPlacementEngine::Anchor& anchor, const std::optional<QRectF>& bounds)
{
    const bool tooLarge = landed.width() > request.width() + 2 || landed.height() > request.height() + 2;
    const bool misplaced = std::abs(landed.x() - request.x()) > 2 || std::abs(landed.y() - request.y()) > 2;
    if (!(tooLarge || misplaced) || landed == current)
        return std::nullopt;
    return tooLarge ? anchoredFrame(target, anchor, bounds, landed.size()) : QRectF(request.topLeft(), landed.size());
}

// Where a write landed. None when the window manager ignored the request (a window it keeps
// maximised, say): nothing is remembered then, and the window's series is not disturbed.
std::optional<QRectF> settledFrame(const QRectF& landed, const QRectF& current, const QRectF& request)
{
    if (landed == current && !WindowMover::framesMatch(current, request))
        return std::nullopt;
    return landed;
}

} // namespace

void WindowMover::writeFrameLater(WindowFrames& frames, WindowKey window, const QRectF& target,
                                  const WindowPlacementEngine::Anchor& anchor, const std::optional<QRectF>& bounds,
                                  const QRectF& current, bool mayResize, std::function<void(std::optional<QRectF>)> done,
                                  Refused refused)
{
    const auto tell = [refused](Refusal why) {
        if (refused)
            refused(why);
    };
    if (const std::optional<bool> movable = frames.canMove(window); !movable.value_or(false)) {
        // A window manager may let a window move only while it is not full screen.
        tell(!movable ? Refusal::gone : frames.isFullScreen(window).value_or(false) ? Refusal::fullScreen : Refusal::notMovable);
        done(std::nullopt);
        return;
    }
    const bool canResize = mayResize && frames.canResize(window).value_or(false);
    const QRectF request = canResize ? target : anchoredFrame(target, anchor, bounds, current.size());
    frames.setFrameLater(window, pixelRect(request), kReadBackTimeout,
                         [&frames, window, request, current, target, anchor, bounds, tell,
                          done = std::move(done)](std::optional<QRect> readBack) mutable {
                             if (!readBack) {
                                 // Gone meanwhile, or the window manager took no request.
                                 tell(frames.frame(window) ? Refusal::ignored : Refusal::gone);
                                 done(std::nullopt);
                                 return;
                             }
                             const QRectF landed(*readBack);
                             const auto again = secondRequest(request, landed, current, target, anchor, bounds);
                             if (!again) {
                                 const auto settled = settledFrame(landed, current, request);
                                 if (!settled)
                                     tell(Refusal::ignored);
                                 done(settled);
                                 return;
                             }
                             frames.setFrameLater(window, pixelRect(*again), kReadBackTimeout,
                                                  [landed, current, request, tell, done = std::move(done)](std::optional<QRect> second) {
                                                      const auto settled = settledFrame(second ? QRectF(*second) : landed, current, request);
                                                      if (!settled)
                                                          tell(Refusal::ignored);
                                                      done(settled);
                                                  });
                         });
}

} // namespace kv
