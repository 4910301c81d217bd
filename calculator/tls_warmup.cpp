/*
 * Holds callbacks back until TLS is loaded, starting that load off the main thread on the first
 * request and running the queue in order afterwards.
 */
#include "calculator/tls_warmup.h"

#include "platform/async.h"
#include "platform/network/http_client.h"

#include <QCoreApplication>

#include <utility>
#include <vector>

namespace kv {

namespace {

enum class TlsState { unloaded, loading, ready };
TlsState g_state = TlsState::unloaded;
std::vector<std::function<void()>> g_waiting;

} // namespace

void whenTlsReady(std::function<void()> then)
{
    // Without an application object the callback runs at once and no load is started.
    if (g_state == TlsState::ready || !QCoreApplication::instance()) {
        then();
        return;
    }
    g_waiting.push_back(std::move(then));
    if (g_state == TlsState::loading)
        return;
    g_state = TlsState::loading;
    runOffMain(
        QCoreApplication::instance(),
        // The network module comes with it, so neither is loaded on the main thread.
        [] { loadHttpTls(); },
        [] {
            g_state = TlsState::ready;
            // The queue is emptied first, so a callback that calls whenTlsReady cannot disturb
            // this loop.
            for (auto& waiting : std::exchange(g_waiting, {}))
                waiting();
        });
}

} // namespace kv
