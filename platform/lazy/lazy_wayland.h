#pragma once
// The program's shims of libwayland-client (lazy_wayland.cpp), for proxies it makes on a
// connection another library opened (the toolkit's).

namespace kv::lazy {

// Sends the program's requests through libwayland-client as the toolkit loaded it, also where
// the program opened no connection of its own; false when no such library is loaded.
bool useLoadedWaylandLibrary();

} // namespace kv::lazy
