#pragma once
// The session bus connection is made on a worker thread while the start goes on, so that its
// first user on the main thread (the menu-bar item asking for a StatusNotifier host, the
// portals) finds it made instead of waiting for the connection, or for the failed search for
// a bus when the session has none.

namespace kv {

// Returns at once; the connection is made on the shared thread pool. Main thread.
void connectSessionBusInBackground();

} // namespace kv
