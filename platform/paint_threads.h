#pragma once
// Qt's raster engine fills a paint taller than about a hundred lines in segments on the shared
// pool's threads, and starts those threads at the first such paint: the first frame of the
// expanded palette or the first-run window spent a millisecond or more creating them on the
// main thread. Created from another thread while the program starts, they are waiting for that
// frame when it comes, and go after the pool's idle time as any of its threads do.

class QThreadPool;

namespace kv {

// Creates the threads from a thread of `from` and returns at once. Call early in the start, once.
void startPaintThreadsInBackground(QThreadPool& from);

} // namespace kv
