#pragma once
// SIGINT, SIGTERM and SIGHUP become an orderly quit: the handler only writes a byte to a self-pipe and
// the main thread, woken by the pipe, runs `onSignal`. SIGPIPE is ignored (children get it
// back through the process layer).

#include <chrono>
#include <functional>

class QObject;

namespace kv {

// Takes the signals from now on without acting on them yet: one that comes while the program
// starts waits for installTerminationSignals, which then quits in order, where it would have
// ended the process on the spot (and left a database's journal and the instance's socket).
void catchTerminationSignals();

// Installs the handlers once per process (catching them first if that was not done);
// `onSignal` runs on the thread of `context`, also for a signal caught before. A second signal
// while the first is being handled ends the process at once.
void installTerminationSignals(QObject* context, std::function<void(int signal)> onSignal);

// A quit that a signal asks for ends within `bound` of the signal, with `status`, even where the
// main thread, which runs the quit, is held by a call and cannot start it: the signal's handler
// arms an alarm whose own handler writes a line and ends the process. Set once, before the
// signals can matter; later quits' own bounds still hold.
void boundQuitsFromTheirSignal(std::chrono::milliseconds bound, int status);

// The program has begun to quit, by any way: from now on any of those signals ends the process at
// once (the main thread may be past its event loop, where no signal would be read), and a
// thread of its own ends it with `status` once `bound` has passed, whatever the main thread
// waits for then. Only the first call counts.
// From then on too, the quit's waits for work that may never end share one span
// (quitWaitDeadline).
void quitIsUnderWay(std::chrono::milliseconds bound, int status);

// The quit's last step where work it waited for is still under way past its bound (a job stuck
// on a peer that never answers): what the program keeps has been written and closed by then, and
// the process ends with `status` now, its output flushed. Neither the toolkit's teardown, which
// waits for the shared pool without a bound, nor the exit handlers run: the crypto library's
// would free what a thread still inside it uses.
[[noreturn]] void endQuitNow(int status);

} // namespace kv
