#pragma once
// The system's font configuration is read once per process, the first time text is laid out;
// the start of the palette waited for it on the main thread. Reading it on another thread while
// the program starts takes that off the start's critical path: the main thread then finds it
// read, or reads it itself when it gets there first (the library makes both safe).

class QThreadPool;

namespace kv {

// Starts the read on a thread of `pool` and returns at once. Call early in the start, once.
void warmFontConfigurationInBackground(QThreadPool& pool);

// The read itself, for a worker that runs it among other start work.
void readFontConfiguration();

} // namespace kv
