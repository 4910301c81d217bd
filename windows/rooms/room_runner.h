#pragma once
// Carrying a room out on the window manager: one sweep of the open windows (every managed
// document window of another program; desktop windows are never part of a room), placing the
// room's windows and reading back where each landed, learning minimum sizes from those frames,
// parking the other windows of the room's applications (moved off a screen corner, or iconified
// where the window manager keeps more than a sliver on screen), putting back windows earlier
// rooms parked, raising the placed windows and hiding (iconifying) every other application's
// windows. Parked windows come back at quit, at the next start and when rooms are left.
// The room's applications that have no window are started first and the ones whose windows are
// all iconified are shown; their windows are then waited for a bounded time, and whatever does
// not come is reported missing.
// Main thread. Nothing here waits in a loop of its own: each wait (for a window manager's answer,
// for windows to come) returns to the program's event loop, and the work goes on from where it
// stopped when the answer or the time comes. Every window manager request is bounded by its
// time-out; nothing goes on once the runner is gone.

#include "platform/window_frames.h"
#include "windows/rooms/room_parking_ledger.h"
#include "windows/rooms/room_plan.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace kv {

struct RoomSweep {
    std::vector<RoomLiveWindow> windows; // handle = position
    std::vector<quintptr> elements;      // the X window of each handle
    std::vector<WindowFrames::Screen> screens;
};

class RoomRunner {
public:
    struct Environment {
        WindowFrames* frames = nullptr;
        // The application of a window, as the catalogue names it; none for a window without one.
        std::function<std::optional<std::pair<QString, QString>>(const WindowFrames::Description&)> applicationOf;
        std::int64_t ownPid = 0;
        std::function<bool(quintptr)> activate; // also maps an iconified window
        std::function<bool(quintptr)> iconify;
        std::chrono::milliseconds moveTimeout{1000};
        // Starts an application through its desktop entry; false when it has none.
        std::function<bool(const QString& bundleID)> launch;
        // Stands for a wait of about `interval` and returns when it is over (empty: the work
        // goes on from the event loop once a timer of that interval fires).
        std::function<void(std::chrono::milliseconds interval)> pause;
        // Empty: the clock that goes on while the computer sleeps, so a wait that spans a
        // suspend is over on waking.
        std::function<std::chrono::steady_clock::time_point()> now;
    };
    struct Outcome {
        int placed = 0;
        int parked = 0;
        std::vector<quintptr> hidden;
        QStringList missingApps;
        bool noScreen = false;
    };
    struct Context {
        std::optional<QString> display; // the display key rooms lay out on; the first screen when none
        double gap = 0;
        std::vector<std::uint32_t> claimed;
    };

    RoomRunner(Environment environment, RoomParkingLedger& ledger, RoomMinimumSizeStore& minimums);
    // An entry or restore still waiting unwinds here, running none of its further steps.
    ~RoomRunner();
    RoomRunner(const RoomRunner&) = delete;
    RoomRunner& operator=(const RoomRunner&) = delete;

    RoomSweep sweep() const;
    static std::optional<RoomDisplay> display(const RoomSweep& sweep, const std::vector<WindowFrames::Display>& displays,
                                              const std::optional<QString>& key);
    // `done` hears the outcome once the room's last window has landed; at once when nothing had
    // to be waited for.
    void enter(const Room& room, const Context& context, std::function<void(Outcome)> done);
    // Ends the waits of the entry in progress: nothing of the room is moved any more.
    void cancel() { m_cancelled = true; }
    // Whether a window that landed at `actual` sits where `target` asked: smaller is fine, and so
    // is larger up to the application's learned minimum; the position within 4 points.
    static bool fits(const QRectF& actual, const QRectF& target, const QSizeF& minimum);
    // The distinct applications of a room's windows, in order of first appearance.
    static QStringList roomBundleIDs(const Room& room);
    // Puts back every parked window that still exists with the same application; forgets the
    // ones restored and those of applications that no longer run. `done` hears how many came back.
    void restoreParkedWindows(std::function<void(int restored)> done = {});
    // Maps what rooms hid, then restores parked windows.
    void leave(const std::vector<quintptr>& hidden, std::function<void()> done = {});
    // A destroyed window's id may be given to another: its entry goes.
    void windowDestroyed(quintptr window);

private:
    struct RunningApplication {
        QString bundleID;
        bool hidden = true; // every window of it is iconified
        std::vector<quintptr> windows;
    };
    std::optional<std::pair<QString, QString>> applicationOf(const WindowFrames::Description& d) const;
    std::vector<RunningApplication> runningApplications() const;
    QStringList launchMissingApps(const QStringList& bundleIDs);
    QStringList showHiddenApps(const QStringList& bundleIDs);
    // The steps below take their arguments by value: they outlive their callers' frames.
    QCoro::Task<Outcome> entering(Room room, Context context);
    QCoro::Task<int> restoring();
    QCoro::Task<> waitForUnhiding(QStringList shown);
    QCoro::Task<> pause(std::chrono::milliseconds interval);
    std::chrono::steady_clock::time_point now() const;
    QCoro::Task<> apply(RoomPlan plan, RoomSweep sweep);
    bool learn(const RoomPlan& plan, const RoomSweep& sweep);
    QCoro::Task<> correctMisfits(RoomPlan plan, RoomSweep sweep);
    QCoro::Task<int> park(RoomPlan plan, RoomSweep sweep);
    QCoro::Task<std::vector<std::uint32_t>> restore(RoomSweep sweep, std::set<int> skipping);
    QCoro::Task<std::optional<QRect>> place(quintptr window, QRectF frame);
    // `place`, and once more when the window lands more than 2 points from the target's origin.
    QCoro::Task<std::optional<QRect>> placeAndCheck(quintptr window, QRectF frame);
    // The coroutines suspended in a wait of the runner's; see Waiting in the source.
    struct Waits;
    template <typename T>
    class Waiting;

    Environment m_env;
    RoomParkingLedger& m_ledger;
    RoomMinimumSizeStore& m_minimums;
    // Seen once a parked window moved but the window manager kept more than a sliver of it on
    // screen: from then on windows to park are iconified without that try, which costs the
    // window manager's whole answer (about 160 ms on openbox) at every entry.
    bool m_keepsWindowsOnScreen = false;
    bool m_cancelled = false;
    // The answers and timers of the waits go through it: with the runner gone, none resumes.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
    std::shared_ptr<Waits> m_waits;
};

} // namespace kv
