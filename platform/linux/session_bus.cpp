#include "platform/session_bus.h"

#include <QDBusConnection>
#include <QtConcurrent/QtConcurrentRun>

namespace kv {

void connectSessionBusInBackground()
{
    // Qt keeps the connection for the process; asking for it once is enough to make it.
    (void)QtConcurrent::run([] { (void)QDBusConnection::sessionBus().isConnected(); });
}

} // namespace kv
