#pragma once
// Puts another program's window where a window command says: reads its frame and the screens,
// continues the cycle or restore series kept in its memory, asks the placement engine for the
// frame, writes it through the window manager, reads back where the window really landed and
// remembers only a frame that landed. A full-screen window cannot be moved: it leaves full screen
// first, and the command is applied once the change has settled (and, for a move to another
// display, the window goes back to full screen there). Quiet: a command that cannot be carried
// out leaves the window as it was and answers false. Main thread.

#include "platform/subscription.h"
#include "platform/window_frames.h"
#include "windows/custom_window_size.h"
#include "windows/window_action_memory.h"
#include "windows/window_placement_engine.h"

#include <QRectF>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>

namespace kv {

class Clock;
class Scheduler;

class WindowMover {
public:
    using WindowKey = quintptr;

    struct Options {
        double gap = 0;
        WindowCycle cycle = WindowCycle::off;
        bool wrapsDisplays = false;
        bool keepsProportions = false;
    };

    // The state a command continues from, derived from the memory.
    struct Continuation {
        QRectF restoreFrame;
        bool restoresFullScreen = false;
        bool hasRestorePoint = false;
        int step = 0;
        std::int64_t originScreenID = 0;
        std::optional<WindowCommand::ID> lastTile;
    };

    static constexpr std::chrono::milliseconds kReadBackTimeout{1000};
    // How long a window that left full screen is given to settle before it is placed.
    static constexpr std::chrono::milliseconds kFullScreenSettle{750};
    // How long, and how often, an unconfirmed full-screen change is waited for.
    static constexpr std::chrono::milliseconds kFullScreenDeadline{2000};
    static constexpr std::chrono::milliseconds kFullScreenPoll{100};
    // A write the window manager had not finished within the read-back time (a busy machine):
    // how long the window is followed afterwards, and how often, so that where it ends up still
    // counts as where the command put it.
    static constexpr std::chrono::milliseconds kLateLandingDeadline{5000};
    static constexpr std::chrono::milliseconds kLateLandingPoll{100};

    WindowMover(WindowFrames& frames, const Clock& clock, Scheduler& scheduler);
    ~WindowMover();

    // True when the window's frame changed or it was asked to leave full screen first.
    // `reentersFullScreen`: a window that had to leave full screen goes back to it afterwards.
    // The window manager's answer to a write is waited for with the desktop's events handled
    // meanwhile, so the next command (its key pressed) can come in before the last one is
    // remembered: it is taken, answering true, and runs as soon as that one is done.
    bool apply(WindowCommand::ID command, WindowKey window, const Options& options, bool reentersFullScreen = false);

    // A custom size: placed inside the visible frame of the window's screen; it never cycles, and
    // a full-screen window leaves full screen for good.
    bool apply(const CustomWindowSize& size, WindowKey window, double gap);

    using FullScreenRequest = WindowFrames::FullScreenRequest;
    FullScreenRequest setFullScreen(WindowKey window, bool on);
    // Drops the window's pending leave-full-screen-then-place, so a newer command wins.
    void cancelFullScreenTransition(WindowKey window);
    bool hasFullScreenTransition(WindowKey window) const { return m_fullScreenTransitions.count(window) != 0; }
    // After a full-screen toggle: the window's record starts a new cycle from its screen and
    // says whether it is now full screen. Without a record nothing is written.
    void recordFullScreen(WindowKey window, bool on);

    // Writes `target` (a window that may not resize keeps its size at the anchor's edges, kept
    // inside `bounds`), writes once more when it landed elsewhere, and answers where it landed;
    // none when the window cannot move or the window manager ignored the request.
    static std::optional<QRectF> writeFrame(WindowFrames& frames, WindowKey window, const QRectF& target,
                                            const WindowPlacementEngine::Anchor& anchor,
                                            const std::optional<QRectF>& bounds, const QRectF& current, bool mayResize);

    // Two frames within two pixels of each other on every edge and side.
    static bool framesMatch(const QRectF& a, const QRectF& b);
    Continuation continuation(WindowKey window, const QRectF& frame, bool fullScreen, std::int64_t screenID, std::optional<WindowCommand::ID> command,
                              int cycleLength) const;

    const WindowActionMemory<WindowKey>& memory() const { return m_memory; }

private:
    // A command, or a custom size when `command` is none.
    struct Request {
        std::optional<WindowCommand::ID> command;
        std::optional<CustomWindowSize> size;
        Options options;
    };
    struct Transition;
    struct LateLanding;
    bool run(const Request& request, WindowKey window, bool reentersFullScreen);
    bool runNow(const Request& request, WindowKey window, bool reentersFullScreen);
    // Runs the commands that came in while a write was waited for, in their order.
    void runDeferred();
    std::optional<WindowPlacementEngine::Placement> placement(const Request& request, const QRectF& frame,
                                                              const std::vector<WindowPlacementEngine::Screen>& screens,
                                                              const Continuation& state) const;
    void record(WindowKey window, const Request& request, const Continuation& state,
                const WindowPlacementEngine::Placement& placement, const QRectF& landed,
                const std::vector<WindowPlacementEngine::Screen>& screens, bool appliedFullScreen, WallTime at);
    bool leaveFullScreenThenApply(WindowKey window, const Request& request, const Continuation& state,
                                  bool reentersFullScreen, WallTime at);
    void waitUntilWindowed(WindowKey window, const std::shared_ptr<Transition>& transition, FullScreenRequest request);
    void finishTransition(WindowKey window, std::shared_ptr<Transition> transition);
    void endTransition(WindowKey window, const std::shared_ptr<Transition>& transition);

    std::vector<WindowPlacementEngine::Screen> screens() const;
    std::optional<WindowPlacementEngine::Input> placementInput(WindowCommand::ID command, const QRectF& frame,
                                                               const std::vector<WindowPlacementEngine::Screen>& screens,
                                                               const Options& options, const Continuation& state) const;
    std::optional<QRectF> applyPlacement(WindowKey window, const WindowPlacementEngine::Placement& placement,
                                         const QRectF& current, const std::vector<WindowPlacementEngine::Screen>& screens,
                                         double gap);
    static WindowActionRecord makeRecord(const Request& request, const Continuation& state,
                                         const WindowPlacementEngine::Placement& placement, const QRectF& landed,
                                         const std::vector<WindowPlacementEngine::Screen>& screens, bool appliedFullScreen, WallTime at);
    // Remembers where a write landed (`landed` none: it did not move), and follows a window
    // that is not where it was asked to be.
    void noteLanding(WindowKey window, const Request& request, const Continuation& state,
                     const WindowPlacementEngine::Placement& placement, const std::optional<QRectF>& landed, const QRectF& before,
                     const std::vector<WindowPlacementEngine::Screen>& screens, bool appliedFullScreen, WallTime at);
    // After a write whose read-back did not show the frame asked for: `record` is what the
    // memory holds for it (`stored`), or what it would hold had the window moved at all.
    void followLateLanding(WindowKey window, const WindowActionRecord& record, bool stored);
    // Takes the window's frame now as the late landing's, once it moved; false once the
    // follow is over.
    bool catchUpLateLanding(WindowKey window);

    WindowFrames& m_frames;
    const Clock& m_clock;
    Scheduler& m_scheduler;
    std::map<WindowKey, std::shared_ptr<Transition>> m_fullScreenTransitions;
    std::map<WindowKey, std::shared_ptr<LateLanding>> m_lateLandings;
    WindowActionMemory<WindowKey> m_memory{64};
    Subscription m_destroyed;
    // A command or a full-screen transition is being carried out; commands that come meanwhile
    // wait in `m_deferred`.
    struct Deferred {
        Request request;
        WindowKey window = 0;
        bool reentersFullScreen = false;
    };
    bool m_busy = false;
    std::deque<Deferred> m_deferred;
};

} // namespace kv
