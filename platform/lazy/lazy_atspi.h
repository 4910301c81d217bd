#pragma once
// AT-SPI (libatspi), loaded at its first use: lazy_atspi.cpp.

typedef struct _GMainContext GMainContext;

namespace kv::lazy {

// From now on, each D-Bus connection that libatspi hands to the default main context while it is
// called on this thread is served by `context` instead (null: the default context again).
// libatspi serves the connection it opens to each program it asks (the program's own bus, as GTK
// programs offer one) on the default context, the main thread's, whatever thread makes the calls,
// and atspi_set_main_context moves only the connections open when it is called: the main thread
// would read, and free as the program goes, a connection under the thread making the calls.
void serveAtspiConnectionsOn(GMainContext* context);

} // namespace kv::lazy
