/*
 * Both factories go through one lookup that takes the current module path, resolves the entry
 * function and calls it for the object that makes listeners and connections. A failed lookup comes
 * back as text instead. The path is the state kept here, guarded by a mutex.
 */
#include "platform/network/tcp_sockets.h"

#include "platform/module_entry.h"
#include "platform/network/http_client.h"

#include <QLoggingCategory>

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
    // Held across httpModulePath() too, and not recursive: nothing called from here may set or
    // read this path again. The result is a copy, so loading runs without the lock.
    const std::scoped_lock guard(pathLock());
    // The HTTP client's module: one file serves both, wherever it was said to be.
    return namedPath().isEmpty() ? httpModulePath() : namedPath();
}

std::expected<TcpSockets*, QString> sockets()
{
    using Entry = TcpSockets* (*)();
    const QString path = currentPath();
    const auto entry = moduleEntry<Entry>(path, entrySymbol, lcTcpModule(), "the network module could not be loaded:");
    TcpSockets* made = entry ? entry() : nullptr;
    // Reached both when the entry was not found and when it returned null.
    if (!made)
        return std::unexpected(networkModuleFailure(path));
    // Borrowed: the module keeps this object in a static, so callers must not delete it.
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
