#include "platform/session_bus.h"

#include <QDBusConnection>
#include "platform/async.h"

namespace kv {

void connectSessionBusInBackground()
{
    // Qt keeps the connection for the process; asking for it once is enough to make it.
    (void)futureOffMain([] { (void)QDBusConnection::sessionBus().isConnected(); });
}

} // namespace kv
