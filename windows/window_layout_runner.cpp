/*
 * Runs a layout as a chain of callbacks over one shared state: plan from a snapshot, write the
 * open windows one by one, open what is missing, then poll until the new windows are placed or
 * time is up. Control passes from `start` through `placeWaiting` to `launchNext`, then round
 * `wait` and `pass`, and leaves through `bringFrontForward` and `finish`. Callbacks hold the state
 * weakly and lock it on entry, so dropping the run turns late answers into no-ops. Cancelling only
 * sets a flag that the steps look at. `capture` stands apart and turns the present windows into
 * entries.
 */
#include "windows/window_layout_runner.h"

#include <algorithm>
#include <set>

namespace kv {

// Owned by the `Run`; a callback keeps it alive only while it executes. The `self` parameters
// exist to make weak references from, and capturing `self` itself in a stored callback would keep
// a dropped run going.
struct WindowLayoutRunner::Run::State {
    Environment environment;
    std::function<void(WindowLayoutRunReport)> done;
    // Not owning, and null once the `Run` is gone, so `finish` must test it.
    Run* run = nullptr;
    WindowLayoutPlan plan;
    WindowLayoutRunReport report;
    // Kept after the opening is done: `bringFrontForward` looks here to tell a program this run
    // opened from one the user chose.
    std::vector<WindowLayoutPlan::Placement> launches;
    std::size_t nextLaunch = 0;
    std::vector<WindowLayoutPlan::Placement> pending;
    // Which window each placed entry took: decides the window raised at the end and keeps a
    // window from being taken twice.
    std::map<QUuid, WindowInventory::Element> windows;
    // The process in front before anything was opened; empty when there was none.
    std::optional<std::int64_t> frontAtStart;
    Duration deadline{};
    bool cancelled = false;
    ScheduledTask sleep;

    // Placements waiting for the write before them, in order.
    std::vector<std::pair<quintptr, WindowLayoutPlan::Placement>> toPlace;

    void start(const WindowLayout& layout, double gap, const std::shared_ptr<State>& self);
    // Writes the waiting placements one after the other, then `then`.
    void placeWaiting(const std::shared_ptr<State>& self, std::function<void()> then);
    void launchNext(const std::shared_ptr<State>& self);
    void wait(const std::shared_ptr<State>& self);
    void pass(const std::shared_ptr<State>& self, std::function<void()> then);
    void bringFrontForward();
    void finish();
    // The deadline and the checks against it must both come from here, since the two clocks need
    // not share an epoch.
    Duration now() const
    {
        return environment.continuousNow ? environment.continuousNow() : environment.clock->monotonicNow().time_since_epoch();
    }
    bool taken(quintptr window) const
    {
        return std::any_of(windows.begin(), windows.end(), [&](const auto& e) { return e.second.window == window; });
    }
};

// A callback may hold the state locked while the run is destroyed; clearing the pointer keeps
// `finish` from writing to a dead object.
WindowLayoutRunner::Run::~Run()
{
    if (m_state)
        m_state->run = nullptr;
}

// Nothing stops at once: a pending write is still answered and a poll still fires, and the step
// after it sees the flag and ends the run with a report.
void WindowLayoutRunner::Run::cancel()
{
    if (m_state)
        m_state->cancelled = true;
}

// The environment is copied, so the run may outlive the runner. `m_state` and the back pointer are
// set before `start`, which can finish the whole run before it returns.
std::shared_ptr<WindowLayoutRunner::Run> WindowLayoutRunner::run(const WindowLayout& layout, double gap,
                                                                 std::function<void(WindowLayoutRunReport)> done)
{
    auto run = std::make_shared<Run>();
    auto state = std::make_shared<Run::State>();
    state->environment = m_environment;
    state->done = std::move(done);
    state->run = run.get();
    state->sleep.setScheduler(*m_environment.scheduler);
    run->m_state = state;
    state->start(layout, gap, state);
    return run;
}

void WindowLayoutRunner::Run::State::start(const WindowLayout& layout, double gap, const std::shared_ptr<State>& self)
{
    if (environment.trusted && !environment.trusted()) {
        report.needsAccessibility = true;
        return finish();
    }
    // Immovable windows are included: the plan can then take one that is already open instead of
    // launching its application again.
    const Snapshot snapshot = environment.snapshot(false);
    plan = WindowLayoutPlan::make(layout, snapshot.screens, snapshot.windows, gap);
    report.skipped = plan.skipped;
    if (plan.placements.empty())
        return finish();
    if (const auto front = environment.frontmost())
        frontAtStart = front->pid;

    // The open windows, one application after the other, each in plan order.
    std::vector<QString> applications;
    // Applications in order of first appearance: placements A1, B, A2 are written as A1, A2, B.
    for (const auto& p : plan.placements)
        if (std::holds_alternative<int>(p.source) && std::find(applications.begin(), applications.end(), p.bundleID) == applications.end())
            applications.push_back(p.bundleID);
    for (const QString& application : applications)
        for (const auto& p : plan.placements) {
            if (p.bundleID != application || !std::holds_alternative<int>(p.source))
                continue;
            const auto element = snapshot.elements.find(std::get<int>(p.source));
            if (element == snapshot.elements.end())
                continue;
            toPlace.emplace_back(element->second.window, p);
            // Recorded before the write is answered, so a window that refuses to move still counts
            // as taken and can still be raised.
            windows[p.entryID] = element->second;
        }

    std::weak_ptr<State> weak = self;
    placeWaiting(self, [weak] {
        const auto state = weak.lock();
        if (!state)
            return;
        // Cancelled while its writes were answered (a newer layout runs): nothing is opened.
        if (state->cancelled)
            return state->bringFrontForward();
        state->launches = state->plan.launches();
        state->launchNext(state);
    });
}

// Handles one placement per call and calls itself from the answer, so two writes of a run are
// never under way together. `then` travels along the chain and runs once the queue is empty, which
// a cancelled run reaches at once.
void WindowLayoutRunner::Run::State::placeWaiting(const std::shared_ptr<State>& self, std::function<void()> then)
{
    // A cancelled run writes no more: a newer layout may be writing the same windows.
    if (cancelled)
        toPlace.clear();
    if (toPlace.empty())
        return then();
    auto [window, placement] = std::move(toPlace.front());
    toPlace.erase(toPlace.begin());
    std::weak_ptr<State> weak = self;
    environment.place(window, placement, [weak, then = std::move(then)](bool placed, const QString& why) mutable {
        const auto state = weak.lock();
        if (!state)
            return;
        // A failure without a reason changes nothing in the report except that `applied` stays
        // lower. Either way the next placement follows.
        if (placed)
            ++state->report.applied;
        else if (!why.isEmpty())
            state->report.unmoved.push_back(why);
        state->placeWaiting(state, std::move(then));
    });
}

// Plain applications are opened straight through the loop; an argument leaves it and its answer
// calls back in. `nextLaunch` moves on before the open, so coming back never repeats an entry.
void WindowLayoutRunner::Run::State::launchNext(const std::shared_ptr<State>& self)
{
    while (nextLaunch < launches.size()) {
        const auto& p = launches[nextLaunch++];
        // The ID is checked first, so an unusable one never reaches `installed` or an open call.
        if (!isUsableApplicationID(p.bundleID) || !environment.installed(p.bundleID)) {
            report.failed.push_back(p.bundleID);
            continue;
        }
        if (p.argument) {
            std::weak_ptr<State> weak = self;
            environment.openArgument(*p.argument, p.bundleID, [weak](std::optional<QString> error) {
                const auto state = weak.lock();
                if (!state)
                    return;
                if (error)
                    state->report.failed.push_back(*error);
                else
                    ++state->report.launched;
                state->launchNext(state);
            });
            // The answer carries on from here; staying in the loop would open the next entry
            // before this one is answered.
            return;
        }
        environment.openApplication(p.bundleID);
        ++report.launched;
    }
    if (launches.empty())
        return bringFrontForward();
    // Every launch waits, also one whose open failed: its window may still come.
    pending = launches;
    // The limit counts from the last open, not from the start of the run, so slow writes before it
    // cost no waiting time.
    deadline = now() + kWaitLimit;
    wait(self);
}

// The deadline is looked at only between passes, so the wait can overrun by a poll and the writes
// that follow it. Whatever is still pending goes into the report, also on cancelling.
void WindowLayoutRunner::Run::State::wait(const std::shared_ptr<State>& self)
{
    if (pending.empty() || cancelled || now() >= deadline) {
        for (const auto& p : pending)
            report.notOpened.push_back(p.bundleID);
        pending.clear();
        return bringFrontForward();
    }
    std::weak_ptr<State> weak = self;
    sleep.arm(kPollInterval, [weak] {
        const auto state = weak.lock();
        if (!state)
            return;
        if (state->cancelled)
            return state->wait(state);
        // The timer is armed again only after the pass has had its writes answered, so passes do
        // not overlap.
        state->pass(state, [weak] {
            if (const auto passed = weak.lock())
                passed->wait(passed);
        });
    });
}

// Matches pending entries in plan order to windows of their application that no entry has taken.
// Entries without a window stay pending for the next pass.
void WindowLayoutRunner::Run::State::pass(const std::shared_ptr<State>& self, std::function<void()> then)
{
    const Snapshot snapshot = environment.snapshot(true);
    for (auto it = pending.begin(); it != pending.end();) {
        const auto fresh = std::find_if(snapshot.elements.begin(), snapshot.elements.end(), [&](const auto& e) {
            return e.second.bundleID == it->bundleID && !taken(e.second.window);
        });
        if (fresh == snapshot.elements.end()) {
            ++it;
            continue;
        }
        toPlace.emplace_back(fresh->second.window, *it);
        // Recorded inside the loop, so a second entry for the same application cannot match this
        // window in the same pass.
        windows[it->entryID] = fresh->second;
        it = pending.erase(it);
    }
    placeWaiting(self, std::move(then));
}

void WindowLayoutRunner::Run::State::bringFrontForward()
{
    if (cancelled || !plan.frontmostEntryID)
        return finish();
    const auto element = windows.find(*plan.frontmostEntryID);
    if (element == windows.end())
        return finish();
    // The user went to another program meanwhile (not one this run opened): leave them there.
    if (const auto now = environment.frontmost(); now && (!frontAtStart || now->pid != *frontAtStart)) {
        // With process 1 in front at the start and 2 now, the window is raised only if 2 belongs
        // to an application in `launches`.
        const bool launchedByRun = now->bundleID && std::any_of(launches.begin(), launches.end(), [&](const auto& p) {
                                       return p.bundleID == *now->bundleID;
                                   });
        if (!launchedByRun)
            return finish();
    }
    environment.raise(element->second);
    finish();
}

// The finished flag is set first, so the callback already sees it. Emptying `done` before the call
// means a second `finish` could not report again.
void WindowLayoutRunner::Run::State::finish()
{
    if (run)
        run->m_finished = true;
    if (auto callback = std::exchange(done, nullptr))
        callback(report);
}

WindowLayoutRunner::Capture WindowLayoutRunner::capture() const
{
    Capture capture;
    if (m_environment.trusted && !m_environment.trusted())
        return capture;
    const Snapshot snapshot = m_environment.snapshot(true);
    capture.leftOut = snapshot.unknownApplications;
    std::optional<int> focused;
    // Both window and process must match; without a focused window the capture names no front
    // entry.
    if (const auto front = m_environment.frontmost(); front && front->window)
        for (const auto& [handle, element] : snapshot.elements)
            if (element.window == *front->window && element.pid == front->pid)
                focused = handle;
    std::vector<WindowPlacementEngine::Screen> screens;
    for (const auto& s : snapshot.screens)
        screens.push_back(s.screen);
    for (const WindowLayoutWindow& window : snapshot.windows) {
        const auto* screen = WindowPlacementEngine::screen(window.frame, screens);
        if (!screen)
            continue;
        // The engine knows only its own screens, so the display's identity is looked up again by
        // screen ID.
        const auto layoutScreen = std::find_if(snapshot.screens.begin(), snapshot.screens.end(),
                                               [&](const WindowLayoutScreen& s) { return s.screen.id == screen->id; });
        if (layoutScreen == snapshot.screens.end())
            continue;
        // Measured with no gap, so the fractions refer to the whole visible frame.
        const auto measured = WindowLayoutGeometry::capture(layoutScreen->screen, window.frame, 0);
        WindowLayoutEntry entry;
        entry.bundleID = window.bundleID;
        entry.display = layoutScreen->display;
        entry.widthFraction = measured.widthFraction;
        entry.heightFraction = measured.heightFraction;
        entry.anchor = measured.anchor;
        entry.offset = measured.offset;
        if (focused && window.handle == *focused)
            capture.frontmostEntryID = entry.id;
        capture.entries.push_back(std::move(entry));
    }
    return capture;
}

} // namespace kv
