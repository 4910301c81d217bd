#include "platform/network/tcp_sockets.h"

#include "platform/module_entry.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QLoggingCategory>

#include <map>
#include <mutex>

namespace kv {
namespace {

Q_LOGGING_CATEGORY(lcTcpModule, "com.kestrova.platform.network")

constexpr const char* entrySymbol = "kestrovaTcpSockets";

std::mutex& pathLock()
{
    static std::mutex lock;
    return lock;
}

QString& namedPath()
{
    static QString path;
    return path;
}

QString currentPath()
{
    const std::scoped_lock guard(pathLock());
    return namedPath().isEmpty() ? modulePath(QStringLiteral("libkestrova-network.so")) : namedPath();
}

// Why the module at `path` gives no sockets, worked out once: the loader keeps its own reason only
// for the log.
QString failureOf(const QString& path)
{
    static std::mutex lock;
    static std::map<QString, QString> reasons;
    const std::scoped_lock guard(lock);
    auto found = reasons.find(path);
    if (found == reasons.end()) {
        QLibrary library(path);
        const QString reason = !library.load()            ? library.errorString()
                               : !library.resolve(entrySymbol) ? library.errorString()
                                                               : QString();
        found = reasons.emplace(path, reason).first;
    }
    return QCoreApplication::translate("Network", "Kestrova's network module (%1) could not be loaded: %2")
        .arg(path, found->second);
}

std::expected<TcpSockets*, QString> sockets()
{
    using Entry = TcpSockets* (*)();
    const QString path = currentPath();
    const auto entry = moduleEntry<Entry>(path, entrySymbol, lcTcpModule(), "the network module could not be loaded:");
    TcpSockets* made = entry ? entry() : nullptr;
    if (!made)
        return std::unexpected(failureOf(path));
    return made;
}

} // namespace

std::expected<std::unique_ptr<TcpListener>, QString> makeTcpListener()
{
    const auto loaded = sockets();
    if (!loaded)
        return std::unexpected(loaded.error());
    return (*loaded)->makeListener();
}

std::expected<std::unique_ptr<TcpConnection>, QString> makeTcpConnection()
{
    const auto loaded = sockets();
    if (!loaded)
        return std::unexpected(loaded.error());
    return (*loaded)->makeConnection();
}

void setTcpSocketsModulePath(const QString& path)
{
    const std::scoped_lock guard(pathLock());
    namedPath() = path;
}

} // namespace kv
