#pragma once
// Qt's raster engine fills a paint taller than about a hundred lines in segments on the shared
// pool's threads, and starts those threads at the first such paint: the first frame of the
// expanded palette or the first-run window spent a millisecond or more creating them on the
// main thread. Created from another thread while the program starts, they are waiting for that
// frame when it comes; a start that paints nothing that large lets them go after `idleMs`.

#include <functional>

class QThreadPool;

namespace kv {

// Sets the shared pool's idle time to `idleMs` now and returns the work that creates its
// threads, for a worker that has other start work to do before it (each thread the main thread
// starts costs the start its creation).
std::function<void()> paintThreadStarter(int idleMs);

// Creates the threads from a thread of `from` and returns at once; the shared pool's threads
// then end after `idleMs` without work. Call early in the start, once.
void startPaintThreadsInBackground(QThreadPool& from, int idleMs);

} // namespace kv
