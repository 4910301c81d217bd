#pragma once
// The X extension libraries the X11 session loads at its first request.

namespace kv::lazy {

// Whether the XTEST library loads (opening it at the first ask). Its requests have no reply to
// miss, so a server with the extension but no library here would take keys that never arrive.
bool xtestLibraryLoads();

} // namespace kv::lazy
