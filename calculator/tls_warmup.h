#pragma once
// The first encrypted connection of the process loads the TLS backend (a plugin and the
// OpenSSL libraries, whose symbols are bound at load) and seeds its random generator: several
// milliseconds, which would otherwise hold up the main thread inside that first request (the
// currency rates, right after the palette's first frame).

#include <functional>

namespace kv {

// Main thread only. `then` runs on the main thread once the backend is loaded (at once when
// it is); the loading happens once per process, on the shared pool.
void whenTlsReady(std::function<void()> then);

} // namespace kv
