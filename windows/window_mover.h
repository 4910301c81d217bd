#pragma once
// Puts another program's window where a window command says: reads its frame and the screens,
// continues the cycle or restore series kept in its memory, asks the placement engine for the
// frame, writes it through the window manager, reads back where the window really landed and
// remembers only a frame that landed. A full-screen window cannot be moved: it leaves full screen
// first, and the command is applied once the change has settled (and, for a move to another
// display, the window goes back to full screen there). Quiet: a command that cannot be carried
// out leaves the window as it was and answers false. The write and its read-back, and a
// full-screen change, do not hold the main thread: what landed is remembered once the window
// manager has answered, and a command for a window whose write or full-screen change is still
// under way runs after it, from where that one left the window. Main thread.

#include "platform/subscription.h"
#include "platform/window_frames.h"
#include "windows/custom_window_size.h"
#include "windows/window_action_memory.h"
#include "windows/window_placement_engine.h"

#include <QRectF>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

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
        bool restoresTiled = false;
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

    // True when the window's frame changed or it was asked to leave full screen first, and when
    // the write or the full-screen request was sent and its answer is still to come (or the
    // command waits for the one before it). `answered` hears the outcome once it is known (at once, or once the window
    // manager answered the write): whether the frame changed or full screen was left first.
    // `reentersFullScreen`: a window that had to leave full screen goes back to it afterwards.
    // `tooSmall` hears a frame the window could not shrink to, the window's own smallest size
    // (as its size hints give it) being larger: the size asked for and, on each side the hints
    // hold it larger, its smallest size, in pixels.
    using TooSmall = std::function<void(const QSizeF& asked, const QSizeF& landed)>;
    // Why a write did nothing, as far as the window manager lets it be known: the window was gone
    // before it could be written, the window manager does not let it move (while it is full
    // screen, or at all), the window manager left it where it was without saying why, it kept
    // the window larger than asked while its size hints allow the size asked, or the window
    // had to leave full screen first and did not.
    enum class Refusal { gone, fullScreen, notMovable, ignored, notResized, fullScreenKept };
    // `refused` hears the reason a command left the window where it was (never along with
    // `tooSmall`, which says it better).
    using Refused = std::function<void(Refusal)>;
    bool apply(WindowCommand::ID command, WindowKey window, const Options& options, bool reentersFullScreen = false,
               std::function<void(bool)> answered = {}, TooSmall tooSmall = {}, Refused refused = {});

    // A custom size: placed inside the visible frame of the window's screen; it never cycles, and
    // a full-screen window leaves full screen for good.
    bool apply(const CustomWindowSize& size, WindowKey window, double gap, std::function<void(bool)> answered = {},
               TooSmall tooSmall = {}, Refused refused = {});

    using FullScreenRequest = WindowFrames::FullScreenRequest;
    // Asks for the window in or out of full screen without holding the main thread; `answered`
    // hears the window manager's answer (at once when it answers at once). A window with a
    // write or a full-screen request under way takes this one after it, as its commands do.
    void setFullScreen(WindowKey window, bool on, std::function<void(FullScreenRequest)> answered = {});
    // The same for the other state than the one the window is in when the request goes out (an
    // unreadable state counts as not full screen); once taken, the window's record starts a new
    // series (recordFullScreen). `answered` hears the answer and the state asked for.
    void toggleFullScreen(WindowKey window, std::function<void(FullScreenRequest, bool on)> answered = {});
    // Drops the window's pending leave-full-screen-then-place, so a newer command wins.
    void cancelFullScreenTransition(WindowKey window);
    bool hasFullScreenTransition(WindowKey window) const { return m_fullScreenTransitions.count(window) != 0; }
    // After a full-screen toggle: the window's record starts a new cycle from its screen and
    // says whether it is now full screen. Without a record nothing is written.
    void recordFullScreen(WindowKey window, bool on);

    // Writes `target` (a window that may not resize keeps its size at the anchor's edges, kept
    // inside `bounds`) through WindowFrames::setFrameLater, writes once more when it landed
    // elsewhere, and `done` hears where it landed; none when the window cannot move or the
    // window manager ignored the request; `refused` hears why first.
    static void writeFrameLater(WindowFrames& frames, WindowKey window, const QRectF& target,
                                const WindowPlacementEngine::Anchor& anchor, const std::optional<QRectF>& bounds,
                                const QRectF& current, bool mayResize, std::function<void(std::optional<QRectF>)> done,
                                Refused refused = {});
    // A write or a full-screen request of the window's is under way.
    bool isWriting(WindowKey window) const { return m_writing.count(window) != 0; }

    // Two frames within two pixels of each other on every edge and side.
    static bool framesMatch(const QRectF& a, const QRectF& b);
    Continuation continuation(WindowKey window, const QRectF& frame, bool fullScreen, bool tiled, std::int64_t screenID,
                              std::optional<WindowCommand::ID> command, int cycleLength) const;

    const WindowActionMemory<WindowKey>& memory() const { return m_memory; }

private:
    // A command, or a custom size when `command` is none.
    struct Request {
        std::optional<WindowCommand::ID> command;
        std::optional<CustomWindowSize> size;
        Options options;
        TooSmall tooSmall;
        Refused refused;
    };
    struct Transition;
    struct LateLanding;
    // `answered` is left to the caller to call with the result unless the outcome comes later
    // (then it is taken).
    bool run(const Request& request, WindowKey window, bool reentersFullScreen, std::function<void(bool)>& answered);
    bool runAndAnswer(const Request& request, WindowKey window, bool reentersFullScreen, std::function<void(bool)> answered);
    std::optional<WindowPlacementEngine::Placement> placement(const Request& request, const QRectF& frame,
                                                              const std::vector<WindowPlacementEngine::Screen>& screens,
                                                              const Continuation& state) const;
    void record(WindowKey window, const Request& request, const Continuation& state,
                const WindowPlacementEngine::Placement& placement, const QRectF& landed,
                const std::vector<WindowPlacementEngine::Screen>& screens, bool appliedFullScreen, WallTime at);
    bool leaveFullScreenThenApply(WindowKey window, const Request& request, const Continuation& state,
                                  bool reentersFullScreen, WallTime at, std::function<void(bool)>& answered);
    void waitUntilWindowed(WindowKey window, const std::shared_ptr<Transition>& transition, FullScreenRequest request);
    void finishTransition(WindowKey window, std::shared_ptr<Transition> transition);
    void endTransition(WindowKey window, const std::shared_ptr<Transition>& transition);

    std::vector<WindowPlacementEngine::Screen> screens() const;
    std::optional<WindowPlacementEngine::Input> placementInput(WindowCommand::ID command, const QRectF& frame,
                                                               const std::vector<WindowPlacementEngine::Screen>& screens,
                                                               const Options& options, const Continuation& state) const;
    // `tiles`: the window goes back into the window manager's tiling instead of taking the
    // placement's frame (a restore whose point was tiled).
    void applyPlacement(WindowKey window, const WindowPlacementEngine::Placement& placement, const QRectF& current,
                        const std::vector<WindowPlacementEngine::Screen>& screens, double gap, bool tiles,
                        std::function<void(std::optional<QRectF>)> done, Refused refused = {});
    static bool tilesBack(const Request& request, const Continuation& state);
    // Tells the request's `tooSmall` when a resizing placement left the window larger than asked
    // (`landed` none: the window manager kept it as it was, `before`) and its size hints put its
    // smallest size above the one asked; one larger for another reason is kept in `refusal` as
    // not resized (unless a refusal is there already). True when it told.
    bool noteTooSmall(const Request& request, WindowKey window, const WindowPlacementEngine::Placement& placement,
                      const std::optional<QRectF>& landed, const QRectF& before,
                      const std::shared_ptr<std::optional<Refusal>>& refusal) const;
    // A window that had to leave full screen first and did not: the request's `refused` hears it.
    static void noteFullScreenKept(const Request& request, bool windowStillThere);
    // A refusal kept for after the too-small check, which says it better when both apply.
    static void noteRefusal(const Request& request, bool toldTooSmall, const std::shared_ptr<std::optional<Refusal>>& refusal);
    // The window's write answered: the commands that waited for it run, in order.
    void writeAnswered(WindowKey window);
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
    void followLateLanding(WindowKey window, const WindowActionRecord& record, const QRectF& target, bool stored);
    // Takes the window's frame now as the late landing's, once it moved; false once the
    // follow is over.
    bool catchUpLateLanding(WindowKey window);

    WindowFrames& m_frames;
    const Clock& m_clock;
    Scheduler& m_scheduler;
    std::map<WindowKey, std::shared_ptr<Transition>> m_fullScreenTransitions;
    std::map<WindowKey, std::shared_ptr<LateLanding>> m_lateLandings;
    WindowActionMemory<WindowKey> m_memory{64};
    // The windows with a write or a full-screen request under way, with the commands (and
    // requests) waiting for it.
    std::map<WindowKey, std::vector<std::function<void()>>> m_writing;
    // The state the full-screen request just answered asked for, while the commands that waited
    // for it run.
    std::map<WindowKey, bool> m_fullScreenAsked;
    // A full-screen request the window manager took without confirming in time, taken as the
    // window's state by a toggle pressed within the lifetime after its answer.
    struct UnconfirmedFullScreen {
        bool on = false;
        MonotonicTime until;
    };
    static constexpr std::chrono::seconds kUnconfirmedFullScreenLifetime{2};
    std::map<WindowKey, UnconfirmedFullScreen> m_fullScreenUnconfirmed;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Subscription m_destroyed;
};

} // namespace kv
