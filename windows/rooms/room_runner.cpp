#include "windows/rooms/room_runner.h"

#include "platform/boottime_wait.h"
#include "platform/callback_answer.h"
#include "windows/window_placement_engine.h"

#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <map>
#include <memory>
#include <numeric>
#include <set>

namespace kv {

namespace {

Q_LOGGING_CATEGORY(roomsLog, "com.kestrova.rooms")

constexpr int kMinimumWidth = 100;
constexpr int kMinimumHeight = 60;

using namespace std::chrono_literals;
// How long shown applications get to map their windows again, and how often they are asked.
constexpr auto kUnhideLimit = 600ms;
constexpr auto kUnhideCheck = 20ms;
// How long a started application gets to show its window; one sweep and plan per check.
constexpr auto kLaunchLimit = 10s;
constexpr auto kFreshWindowCheck = 200ms;
// Windows that move once more after being placed (a late resize of their own) have settled by then.
constexpr auto kSettle = 250ms;

double overlapArea(const QRectF& a, const QRectF& b)
{
    const QRectF i = a.intersected(b);
    return i.isEmpty() ? 0 : i.width() * i.height();
}

// How much of a parked frame the window manager left on screen.
bool keptMoreThanASliver(const QRect& landed, const std::vector<WindowFrames::Screen>& screens)
{
    for (const auto& screen : screens) {
        const QRect inside = landed.intersected(screen.frame);
        if (!inside.isEmpty() && (inside.width() > 4 || inside.height() > 4))
            return true;
    }
    return false;
}

// From the left, then from the top: a frame on a screen that has gone comes back on the
// leftmost one, whatever order the window system lists the screens in.
std::vector<QRectF> visibleFrames(const RoomSweep& sweep)
{
    std::vector<WindowFrames::Screen> screens = sweep.screens;
    std::stable_sort(screens.begin(), screens.end(), [](const auto& a, const auto& b) {
        return a.frame.left() != b.frame.left() ? a.frame.left() < b.frame.left() : a.frame.top() < b.frame.top();
    });
    std::vector<QRectF> out;
    for (const auto& s : screens)
        out.push_back(QRectF(s.visibleFrame));
    return out;
}

// Thrown into the waits of a runner that goes: see RoomRunner::Waiting.
struct RunnerGone {};

} // namespace

struct RoomRunner::Waits {
    std::set<std::coroutine_handle<>> suspended;
    bool runnerGone = false;
};

// A wait of the runner's for an answer. A coroutine suspended in it would stay so for good once
// the runner went (the answer resumes nothing then), and with it the frames of every step that
// awaits it, as a task cannot be destroyed while it is suspended. So the runner resumes it as it
// goes, and the wait throws instead of answering: each step unwinds through its own frame, which
// only destroys its values, and the top one ends without telling its caller.
template <typename T>
class RoomRunner::Waiting {
public:
    Waiting(CallbackAnswer<T> answer, std::shared_ptr<Waits> waits) : m_answer(std::move(answer)), m_waits(std::move(waits)) {}

    bool await_ready() const { return m_waits->runnerGone || m_answer.await_ready(); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_answer.await_suspend(waiter);
        m_waiter = waiter;
        m_waits->suspended.insert(waiter);
    }
    T await_resume()
    {
        if (m_waiter)
            m_waits->suspended.erase(m_waiter);
        if (m_waits->runnerGone)
            throw RunnerGone{};
        return m_answer.await_resume();
    }

private:
    CallbackAnswer<T> m_answer;
    std::shared_ptr<Waits> m_waits;
    std::coroutine_handle<> m_waiter;
};

RoomRunner::RoomRunner(Environment environment, RoomParkingLedger& ledger, RoomMinimumSizeStore& minimums)
    : m_env(std::move(environment)), m_ledger(ledger), m_minimums(minimums), m_waits(std::make_shared<Waits>())
{
}

RoomRunner::~RoomRunner()
{
    m_waits->runnerGone = true;
    while (!m_waits->suspended.empty()) {
        const std::coroutine_handle<> waiter = *m_waits->suspended.begin();
        m_waits->suspended.erase(m_waits->suspended.begin());
        waiter.resume();
    }
}

std::optional<std::pair<QString, QString>> RoomRunner::applicationOf(const WindowFrames::Description& d) const
{
    if (auto application = m_env.applicationOf ? m_env.applicationOf(d) : std::nullopt)
        return application;
    const QString name = !d.className.isEmpty() ? d.className : d.instanceName;
    if (name.isEmpty())
        return std::nullopt;
    return std::pair{name.toLower(), name};
}

std::vector<RoomRunner::RunningApplication> RoomRunner::runningApplications() const
{
    std::vector<RunningApplication> running;
    if (!m_env.frames)
        return running;
    const auto windows = m_env.frames->clientList();
    for (const auto& described : m_env.frames->describe(windows)) {
        // Any window counts, dialogs and small ones too: the application runs.
        if (!described || described->desktopType || (m_env.ownPid != 0 && described->pid == m_env.ownPid))
            continue;
        const auto application = applicationOf(*described);
        if (!application)
            continue;
        auto it = std::find_if(running.begin(), running.end(), [&](const auto& r) { return r.bundleID == application->first; });
        if (it == running.end())
            it = running.insert(running.end(), RunningApplication{application->first, true, {}});
        it->hidden = it->hidden && described->minimized;
        it->windows.push_back(described->window);
    }
    return running;
}

QStringList RoomRunner::roomBundleIDs(const Room& room)
{
    QStringList ids;
    for (const RoomWindow& window : room.windows)
        if (!ids.contains(window.bundleID))
            ids.push_back(window.bundleID);
    return ids;
}

QStringList RoomRunner::launchMissingApps(const QStringList& bundleIDs)
{
    QStringList started;
    if (!m_env.launch)
        return started;
    const auto running = runningApplications();
    for (const QString& id : bundleIDs) {
        if (std::any_of(running.begin(), running.end(), [&](const auto& r) { return r.bundleID == id; }))
            continue;
        // One without a desktop entry is not started; its windows are reported missing.
        if (m_env.launch(id))
            started.push_back(id);
    }
    return started;
}

QStringList RoomRunner::showHiddenApps(const QStringList& bundleIDs)
{
    QStringList shown;
    if (!m_env.activate)
        return shown;
    for (const RunningApplication& app : runningApplications()) {
        if (!app.hidden || !bundleIDs.contains(app.bundleID))
            continue;
        for (quintptr window : app.windows)
            m_env.activate(window);
        shown.push_back(app.bundleID);
    }
    return shown;
}

QCoro::Task<> RoomRunner::waitForUnhiding(QStringList shown)
{
    if (shown.isEmpty())
        co_return;
    const auto deadline = now() + kUnhideLimit;
    for (;;) {
        const auto running = runningApplications();
        const bool stillHidden = std::any_of(running.begin(), running.end(), [&](const auto& r) { return r.hidden && shown.contains(r.bundleID); });
        if (!stillHidden || now() >= deadline || m_cancelled)
            co_return;
        co_await pause(kUnhideCheck);
    }
}

QCoro::Task<> RoomRunner::pause(std::chrono::milliseconds interval)
{
    if (m_env.pause) {
        m_env.pause(interval);
        co_return;
    }
    CallbackAnswer<void> elapsed;
    QTimer::singleShot(interval, Qt::PreciseTimer, m_context.get(), [fill = elapsed.filler(m_context.get())] { fill(); });
    co_await Waiting<void>(elapsed, m_waits);
}

std::chrono::steady_clock::time_point RoomRunner::now() const
{
    if (m_env.now)
        return m_env.now();
    return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(continuousClockNow()));
}

RoomSweep RoomRunner::sweep() const
{
    RoomSweep sweep;
    if (!m_env.frames)
        return sweep;
    const WindowFrames& frames = *m_env.frames;
    sweep.screens = frames.placementScreens();
    const std::vector<quintptr> stacking = frames.stackingOrder();
    const auto windows = frames.clientList();
    const auto descriptions = frames.describe(windows);
    // Front to back over the windows in view: a minimised window or the desktop is off that
    // order, so it ranks behind every window in view.
    std::map<quintptr, int> ranks;
    {
        std::set<quintptr> offScreen;
        for (const auto& described : descriptions)
            if (described && (described->minimized || described->desktopType))
                offScreen.insert(described->window);
        for (const quintptr window : stacking)
            if (!offScreen.contains(window) && !ranks.contains(window))
                ranks.emplace(window, int(ranks.size()));
    }
    for (const auto& described : descriptions) {
        if (!described)
            continue;
        const WindowFrames::Description& d = *described;
        // Dialogs and transient windows go with their owners; the desktop is never part of a room,
        // and a full-screen window is left to its own screen rather than tiled beside others.
        if (!d.standard || d.desktopType || d.fullScreen || (m_env.ownPid != 0 && d.pid == m_env.ownPid))
            continue;
        // Smaller windows are tool strips and pop-ups, not windows a room arranges.
        if (d.frame.width() < kMinimumWidth || d.frame.height() < kMinimumHeight)
            continue;
        const auto application = applicationOf(d);
        if (!application)
            continue;
        RoomLiveWindow live;
        live.handle = int(sweep.windows.size());
        live.bundleID = application->first;
        live.appName = application->second.isEmpty() ? application->first : application->second;
        live.title = d.title;
        live.windowID = std::uint32_t(d.window);
        live.frame = QRectF(d.frame);
        live.isMinimized = d.minimized;
        const auto rank = ranks.find(d.window);
        live.frontRank = rank == ranks.end() ? std::numeric_limits<int>::max() : rank->second;
        sweep.windows.push_back(std::move(live));
        sweep.elements.push_back(d.window);
    }
    return sweep;
}

std::optional<RoomDisplay> RoomRunner::display(const RoomSweep& sweep, const std::vector<WindowFrames::Display>& displays,
                                               const std::optional<QString>& key)
{
    if (sweep.screens.empty())
        return std::nullopt;
    const auto keyOf = [&](std::size_t i) {
        if (i < displays.size() && displays[i].uuid)
            return displays[i].uuid->toString(QUuid::WithoutBraces).toLower();
        return i < displays.size() ? displays[i].name.toLower() : QString();
    };
    // Screens from the left, then from the top: a room with no remembered screen (or one no
    // longer connected) opens on the leftmost, and the first of equal keys wins.
    std::vector<std::size_t> order(sweep.screens.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const QRect& fa = sweep.screens[a].frame;
        const QRect& fb = sweep.screens[b].frame;
        return fa.left() != fb.left() ? fa.left() < fb.left() : fa.top() < fb.top();
    });
    std::size_t chosen = order.front();
    if (key)
        for (const std::size_t i : order)
            if (keyOf(i) == key->toLower()) {
                chosen = i;
                break;
            }
    return RoomDisplay{keyOf(chosen), QRectF(sweep.screens[chosen].visibleFrame), QRectF(sweep.screens[chosen].frame)};
}

QCoro::Task<std::optional<QRect>> RoomRunner::place(quintptr window, QRectF frame)
{
    if (!m_env.frames)
        co_return std::nullopt;
    WindowFrames& frames = *m_env.frames;
    // A window the window manager will not move is left where it is; one it will not resize is
    // only moved, so that waiting for it does not wait for a size it can never take.
    if (!frames.canMove(window).value_or(false))
        co_return std::nullopt;
    QRect target = frame.toRect();
    if (!frames.canResize(window).value_or(false)) {
        const auto current = frames.frame(window);
        if (!current)
            co_return std::nullopt;
        target.setSize(current->size());
    }
    // The window manager's answer is waited for from the event loop, as the room's other waits
    // are; none (the outer empty) when it never comes.
    CallbackAnswer<std::optional<std::optional<QRect>>> answer;
    frames.setFrameLater(window, target, m_env.moveTimeout,
                         [fill = answer.filler(m_context.get())](std::optional<QRect> landed) { fill(landed); });
    if (!answer.isFilled()) {
        // Bounded should the answer never come (the window system went).
        QTimer::singleShot(m_env.moveTimeout * 3 + 1s, m_context.get(),
                           [fill = answer.filler(m_context.get())] { fill(std::nullopt); });
    }
    const std::optional<std::optional<QRect>> landed = co_await Waiting<std::optional<std::optional<QRect>>>(answer, m_waits);
    if (landed)
        co_return *landed;
    co_return frames.frame(window);
}

QCoro::Task<std::optional<QRect>> RoomRunner::placeAndCheck(quintptr window, QRectF frame)
{
    const auto landed = co_await place(window, frame);
    // A window that moved while it was being resized is put at its target's origin once more.
    const QRect target = frame.toRect();
    if (landed && (std::abs(landed->x() - target.x()) > 2 || std::abs(landed->y() - target.y()) > 2))
        if (const auto again = co_await place(window, frame))
            co_return again;
    co_return landed;
}

QCoro::Task<> RoomRunner::apply(RoomPlan plan, RoomSweep sweep)
{
    for (const RoomPlan::Placement& p : plan.placements) {
        if (m_cancelled)
            co_return;
        if (p.handle < 0 || std::size_t(p.handle) >= sweep.elements.size())
            continue;
        const quintptr window = sweep.elements[std::size_t(p.handle)];
        if (sweep.windows[std::size_t(p.handle)].isMinimized && m_env.activate)
            m_env.activate(window);
        co_await placeAndCheck(window, p.frame);
    }
}

bool RoomRunner::learn(const RoomPlan& plan, const RoomSweep& sweep)
{
    // The frame read back after the window manager configured the window, never an earlier one.
    bool learned = false;
    for (const RoomPlan::Placement& p : plan.placements) {
        if (std::size_t(p.handle) >= sweep.elements.size())
            continue;
        const auto landed = m_env.frames->frame(sweep.elements[std::size_t(p.handle)]);
        if (!landed)
            continue;
        const double width = landed->width() > p.frame.width() + 4 ? landed->width() : 0;
        const double height = landed->height() > p.frame.height() + 4 ? landed->height() : 0;
        learned = m_minimums.learn(sweep.windows[std::size_t(p.handle)].bundleID, QSizeF(width, height)) || learned;
    }
    return learned;
}

bool RoomRunner::fits(const QRectF& actual, const QRectF& target, const QSizeF& minimum)
{
    const auto side = [](double got, double wanted, double least) {
        return std::abs(got - wanted) <= 16 || got <= std::max(wanted, least) + 4;
    };
    return side(actual.width(), target.width(), minimum.width()) && side(actual.height(), target.height(), minimum.height())
           && std::abs(actual.left() - target.left()) <= 4 && std::abs(actual.top() - target.top()) <= 4;
}

QCoro::Task<> RoomRunner::correctMisfits(RoomPlan plan, RoomSweep sweep)
{
    RoomPlan misfits;
    const auto sizes = m_minimums.sizes();
    for (const RoomPlan::Placement& p : plan.placements) {
        if (p.handle < 0 || std::size_t(p.handle) >= sweep.elements.size())
            continue;
        const auto landed = m_env.frames->frame(sweep.elements[std::size_t(p.handle)]);
        if (!landed)
            continue;
        const auto minimum = sizes.find(sweep.windows[std::size_t(p.handle)].bundleID);
        if (!fits(QRectF(*landed), p.frame, minimum == sizes.end() ? QSizeF() : minimum->second))
            misfits.placements.push_back(p);
    }
    // Once: a window that still refuses is left where it is.
    co_await apply(std::move(misfits), std::move(sweep));
}

QCoro::Task<int> RoomRunner::park(RoomPlan plan, RoomSweep sweep)
{
    int parked = 0;
    bool keepsWindowsOnScreen = m_keepsWindowsOnScreen;
    for (int handle : plan.parks) {
        if (m_cancelled)
            break;
        if (handle < 0 || std::size_t(handle) >= sweep.elements.size() || sweep.screens.empty())
            continue;
        const RoomLiveWindow& live = sweep.windows[std::size_t(handle)];
        const quintptr window = sweep.elements[std::size_t(handle)];
        std::vector<WindowPlacementEngine::Screen> screens;
        for (const auto& s : sweep.screens)
            screens.push_back({s.id, QRectF(s.frame), QRectF(s.visibleFrame)});
        const auto screen = WindowPlacementEngine::screen(live.frame, screens);
        if (!screen)
            continue;
        if (!m_ledger.record({std::uint32_t(window), live.bundleID, live.title, live.frame}))
            continue;
        std::vector<QRectF> others;
        for (const auto& s : screens)
            if (s.id != screen->id)
                others.push_back(s.frame);
        // A window manager that keeps windows mostly on screen (openbox keeps a tenth) would
        // leave it in the way: it is iconified instead, its frame still in the ledger. Once one
        // window showed that, the others of this entry and of later ones are not moved first.
        bool iconify = keepsWindowsOnScreen;
        if (!iconify) {
            const QPointF origin = RoomParkingLedger::parkingOrigin(live.frame.size(), screen->visibleFrame, others);
            const auto landed = co_await place(window, QRectF(origin, live.frame.size()));
            iconify = !landed || keptMoreThanASliver(*landed, sweep.screens);
            keepsWindowsOnScreen = landed && iconify;
            // A window that did not move at all says nothing of the window manager.
            if (keepsWindowsOnScreen && landed->topLeft() != live.frame.topLeft().toPoint())
                m_keepsWindowsOnScreen = true;
        }
        if (iconify && (!m_env.iconify || !m_env.iconify(window)))
            continue;
        ++parked;
    }
    co_return parked;
}

QCoro::Task<std::vector<std::uint32_t>> RoomRunner::restore(RoomSweep sweep, std::set<int> skipping)
{
    std::vector<std::uint32_t> restored;
    const std::vector<QRectF> screens = visibleFrames(sweep);
    for (const RoomLiveWindow& live : sweep.windows) {
        if (skipping.contains(live.handle) || !live.windowID)
            continue;
        const auto entry = m_ledger.entry(*live.windowID);
        if (!entry || entry->bundleID != live.bundleID)
            continue;
        const quintptr window = sweep.elements[std::size_t(live.handle)];
        const QRectF target = RoomParkingLedger::landingFrame(entry->frame, screens);
        if (live.isMinimized && m_env.activate)
            m_env.activate(window);
        const auto landed = co_await place(window, target);
        if (landed && std::abs(landed->x() - target.x()) <= 16 && std::abs(landed->y() - target.y()) <= 16)
            restored.push_back(*live.windowID);
    }
    co_return restored;
}

void RoomRunner::enter(const Room& room, const Context& context, std::function<void(Outcome)> done)
{
    // Runs up to its first wait now, and on from the event loop; the task is not held.
    (void)[](RoomRunner* self, Room entered, Context within, std::function<void(Outcome)> told) -> QCoro::Task<> {
        Outcome outcome = co_await self->entering(std::move(entered), std::move(within));
        if (told)
            told(std::move(outcome));
    }(this, room, context, std::move(done));
}

QCoro::Task<RoomRunner::Outcome> RoomRunner::entering(Room room, Context context)
{
    Outcome outcome;
    m_cancelled = false;
    if (!m_env.frames) {
        outcome.noScreen = true;
        co_return outcome;
    }
    const QStringList ids = roomBundleIDs(room);
    const QStringList started = launchMissingApps(ids);
    const QStringList shown = showHiddenApps(ids);
    co_await waitForUnhiding(shown);

    RoomSweep snapshot = sweep();
    auto display = RoomRunner::display(snapshot, m_env.frames->displays(), context.display);
    if (!display) {
        outcome.noScreen = true;
        co_return outcome;
    }
    RoomPlan plan = RoomPlan::make(room, snapshot.windows, *display, m_minimums.sizes(), context.claimed, context.gap);

    // Started and shown applications get a while to bring their windows; every check sweeps and
    // plans afresh, so the plan never mixes windows of two sweeps.
    const QStringList fresh = started + shown;
    if (!fresh.isEmpty()) {
        const auto deadline = now() + (started.isEmpty() ? std::chrono::milliseconds(kUnhideLimit) : std::chrono::milliseconds(kLaunchLimit));
        for (;;) {
            const bool waiting = std::any_of(plan.missing.begin(), plan.missing.end(), [&](int index) {
                return fresh.contains(room.windows[std::size_t(index)].bundleID);
            });
            if (!waiting)
                break;
            RoomSweep next = sweep();
            if (auto nextDisplay = RoomRunner::display(next, m_env.frames->displays(), context.display)) {
                snapshot = std::move(next);
                display = nextDisplay;
                plan = RoomPlan::make(room, snapshot.windows, *display, m_minimums.sizes(), context.claimed, context.gap);
            }
            if (now() >= deadline || m_cancelled)
                break;
            co_await pause(kFreshWindowCheck);
        }
    }

    for (int index : plan.missing)
        outcome.missingApps.push_back(room.windows[std::size_t(index)].appName);
    if (m_cancelled || plan.placements.empty())
        co_return outcome;
    co_await apply(plan, snapshot);
    // Windows that would not shrink teach their sizes; the room is laid out again with them, twice at most.
    // A sweep that finds no screen is dropped: the plan goes on with the windows it was made from.
    for (int round = 0; round < 2 && learn(plan, snapshot); ++round) {
        RoomSweep next = sweep();
        const auto nextDisplay = RoomRunner::display(next, m_env.frames->displays(), context.display);
        if (!nextDisplay)
            break;
        snapshot = std::move(next);
        display = nextDisplay;
        plan = RoomPlan::make(room, snapshot.windows, *display, m_minimums.sizes(), context.claimed, context.gap);
        co_await apply(plan, snapshot);
    }
    if (m_cancelled)
        co_return outcome;
    outcome.parked = co_await park(plan, snapshot);
    if (m_cancelled)
        co_return outcome;
    std::set<int> claimedHandles(plan.parks.begin(), plan.parks.end());
    std::set<QString> placedApps;
    for (const auto& p : plan.placements) {
        claimedHandles.insert(p.handle);
        placedApps.insert(snapshot.windows[std::size_t(p.handle)].bundleID);
    }
    // A window of the room's own applications parked by iconifying it is minimized now, so the
    // plan does not list it again; it stays parked rather than come back on every other entry.
    for (const RoomLiveWindow& live : snapshot.windows)
        if (live.isMinimized && live.windowID && placedApps.contains(live.bundleID) && m_ledger.entry(*live.windowID))
            claimedHandles.insert(live.handle);
    m_ledger.drop(co_await restore(snapshot, claimedHandles));
    // Raised in reverse, so the room's first window ends in front.
    for (auto it = plan.placements.rbegin(); it != plan.placements.rend(); ++it)
        if (m_env.activate)
            m_env.activate(snapshot.elements[std::size_t(it->handle)]);
    std::set<int> placedHandles;
    for (const auto& p : plan.placements)
        placedHandles.insert(p.handle);
    for (const RoomLiveWindow& live : snapshot.windows)
        if (!plan.keeps.contains(live.bundleID) && !live.isMinimized && !placedHandles.contains(live.handle) && m_env.iconify
            && m_env.iconify(snapshot.elements[std::size_t(live.handle)]))
            outcome.hidden.push_back(snapshot.elements[std::size_t(live.handle)]);
    co_await pause(kSettle);
    co_await correctMisfits(plan, snapshot);
    // Placed windows that were parked before are parked no longer once they sit on their target.
    std::vector<std::uint32_t> released;
    for (const auto& p : plan.placements) {
        const quintptr window = snapshot.elements[std::size_t(p.handle)];
        if (!m_ledger.entry(std::uint32_t(window)))
            continue;
        const auto frame = m_env.frames->frame(window);
        if (frame && overlapArea(QRectF(*frame), p.frame) >= p.frame.width() * p.frame.height() / 2)
            released.push_back(std::uint32_t(window));
    }
    m_ledger.drop(released);
    outcome.placed = int(plan.placements.size());
    co_return outcome;
}

void RoomRunner::restoreParkedWindows(std::function<void(int)> done)
{
    (void)[](RoomRunner* self, std::function<void(int)> told) -> QCoro::Task<> {
        const int restored = co_await self->restoring();
        if (told)
            told(restored);
    }(this, std::move(done));
}

QCoro::Task<int> RoomRunner::restoring()
{
    if (m_ledger.entries().empty() || !m_env.frames)
        co_return 0;
    const RoomSweep snapshot = sweep();
    const std::vector<std::uint32_t> restored = co_await restore(snapshot, {});
    m_ledger.drop(restored);
    // Every running application counts, also one whose windows the sweep leaves out (only a
    // full-screen or a small one): its parked windows may come back.
    std::set<QString> running;
    for (const RunningApplication& application : runningApplications())
        running.insert(application.bundleID);
    m_ledger.prune(running);
    if (!m_ledger.entries().empty())
        qCInfo(roomsLog) << m_ledger.entries().size() << "parked windows stay parked";
    co_return int(restored.size());
}

void RoomRunner::leave(const std::vector<quintptr>& hidden, std::function<void()> done)
{
    for (quintptr window : hidden)
        if (m_env.frames && m_env.frames->frame(window) && m_env.activate)
            m_env.activate(window);
    restoreParkedWindows([done = std::move(done)](int) {
        if (done)
            done();
    });
}

void RoomRunner::windowDestroyed(quintptr window)
{
    m_ledger.drop({std::uint32_t(window)});
}

} // namespace kv
