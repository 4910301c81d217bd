#include "calculator/tls_warmup.h"

#include "platform/async.h"

#include <QCoreApplication>
#include <QSslConfiguration>
#include <QSslSocket>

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
        [] {
            // Both take the backend's own lock: a request the main thread makes meanwhile waits
            // for this loading rather than doing it a second time.
            if (QSslSocket::supportsSsl())
                (void)QSslConfiguration::defaultConfiguration();
        },
        [] {
            g_state = TlsState::ready;
            for (auto& waiting : std::exchange(g_waiting, {}))
                waiting();
        });
}

} // namespace kv
