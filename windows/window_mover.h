#pragma once
// Puts another program's window where a window command says: reads its frame and the screens,
// continues the cycle or restore series kept in its memory, asks the placement engine for the
// frame, writes it through the window manager, reads back where the window really landed and
// remembers only a frame that landed. Quiet: a command that cannot be carried out leaves the
// window as it was and answers false. Main thread.

#include "platform/subscription.h"
#include "windows/window_action_memory.h"
#include "windows/window_placement_engine.h"

#include <QRectF>

#include <chrono>
#include <optional>

namespace kv {

class Clock;
class WindowFrames;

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

    WindowMover(WindowFrames& frames, const Clock& clock);

    // True when the window's frame changed.
    bool apply(WindowCommand::ID command, WindowKey window, const Options& options);

    // Two frames within two pixels of each other on every edge and side.
    static bool framesMatch(const QRectF& a, const QRectF& b);
    Continuation continuation(WindowKey window, const QRectF& frame, std::int64_t screenID, std::optional<WindowCommand::ID> command,
                              int cycleLength) const;

    const WindowActionMemory<WindowKey>& memory() const { return m_memory; }

private:
    std::optional<QRectF> applyPlacement(WindowKey window, const WindowPlacementEngine::Placement& placement,
                                         const QRectF& current, const std::vector<WindowPlacementEngine::Screen>& screens,
                                         double gap);

    WindowFrames& m_frames;
    const Clock& m_clock;
    WindowActionMemory<WindowKey> m_memory{64};
    Subscription m_destroyed;
};

} // namespace kv
