#pragma once
// Qt 6.4's Wayland windows take the compositor's "frame done" on a thread of their own, where
// the frame's callback is destroyed without a lock, while hiding or destroying the window
// destroys the same callback on the main thread: a hide that meets the compositor's answer frees
// it twice, and libwayland aborts the program (an assertion in wl_proxy_unref, under
// QWaylandWindow::reset). This keeps every window of the program from being hidden or destroyed
// while its last frame is unanswered: right before, it waits (briefly) for the answer, which
// arrives at the compositor's next repaint.

#include <QObject>

#include <memory>

class QWindow;

namespace kv {

class WaylandFrameSettling : public QObject {
public:
    // For the toolkit's windows on Wayland, where the toolkit is the Qt 6.4 that races so; none
    // elsewhere, or where that toolkit's waiting cannot be reached.
    static std::unique_ptr<WaylandFrameSettling> install();
    ~WaylandFrameSettling() override;

    // Returns once `window` has no frame waiting for the compositor's answer, or after a
    // deadline where the compositor does not answer (a window it does not draw).
    void settle(QWindow* window) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using FrameWait = bool (*)(void* window, int milliseconds);
    explicit WaylandFrameSettling(FrameWait wait);
    void watch(QWindow* window);

    FrameWait m_wait = nullptr;
};

} // namespace kv
