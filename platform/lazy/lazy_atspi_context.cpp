// Which main context serves libatspi's D-Bus connections (lazy_atspi.h). Apart from the library's
// functions (lazy_atspi.cpp): a program that links libatspi itself, as tests do, takes those from
// the library, and still needs this file, which its use of serveAtspiConnectionsOn brings in.
#include "platform/lazy/lazy_atspi.h"
#include "platform/lazy/lazy_library.h"

#include <atspi/atspi.h>

namespace {

constexpr kv::lazy::Library kAtspi("libatspi.so.0");

thread_local GMainContext* t_servingContext = nullptr;

} // namespace

void kv::lazy::serveAtspiConnectionsOn(GMainContext* context)
{
    t_servingContext = context;
}

// libatspi's own, defined and exported by the program (see platform/CMakeLists.txt) so that
// libatspi's calls of it, which go through the dynamic linker, come here first. A connection
// meant for the default context goes to the context this thread was given; any other call goes
// through unchanged, as does every call on a thread given none (a toolkit's accessibility bridge
// on the main thread, the library used in a process of a test's own).
extern "C" __attribute__((visibility("default"))) void atspi_dbus_connection_setup_with_g_main(DBusConnection* connection,
                                                                                              GMainContext* context)
{
    using Real = void (*)(DBusConnection*, GMainContext*);
    static const Real real = reinterpret_cast<Real>(kAtspi.symbol("atspi_dbus_connection_setup_with_g_main"));
    if (!real)
        return;
    if (t_servingContext && (!context || context == g_main_context_default()))
        context = t_servingContext;
    real(connection, context);
}
