#pragma once
// The input the display server has already sent to the program's windows, handled by the
// toolkit before the program acts on a request that came another way (a second start, the
// session bus). On a loaded machine a Return typed into the palette can still wait in the
// toolkit's queue when a toggle from the command line arrives: the toggle must not hide the
// palette under it. Main thread.

#include <QtGlobal>

#include <chrono>
#include <memory>

namespace kv {

class X11Session;

class ToolkitInput {
public:
    virtual ~ToolkitInput() = default;
    // Returns once the toolkit has handled every event the display server had sent to the
    // client of `window` (one of the program's own windows) before this call, or once
    // `deadline` has passed. Runs a nested event loop meanwhile, which serves no socket
    // notifier: call it from a queued call, never from inside another handler of the loop. A
    // queued call that loop runs may wait again, for what reached the display server since.
    virtual void handleQueued(quintptr window, std::chrono::milliseconds deadline) = 0;

    // A marker sent through the X server behind whatever it has queued for the window's
    // client, and waited for as the toolkit reads it.
    static std::unique_ptr<ToolkitInput> x11(X11Session& session);
};

} // namespace kv
