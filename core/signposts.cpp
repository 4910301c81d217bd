/*
 * Times named intervals and reports each finished one to the debug log and to the installed sink.
 * beginSignpostInterval() decides whether anyone listens, and its answer travels in the returned
 * state to endSignpostInterval().
 */
#include "core/signposts.h"

#include <QLoggingCategory>

#include <atomic>
#include <memory>
#include <mutex>

// Off unless asked for (QT_LOGGING_RULES="com.kestrova.perf.debug=true"): it would print at every keystroke.
Q_LOGGING_CATEGORY(lcPerf, "com.kestrova.perf", QtInfoMsg)

namespace kv {

namespace {

std::mutex g_sinkMutex;
std::shared_ptr<const SignpostSink> g_sink;
std::atomic<bool> g_hasSink {false};

} // namespace

SignpostInterval beginSignpostInterval(const char* name)
{
    SignpostInterval state;
    state.name = name;
    // The choice is made once per interval: a sink installed after this point does not hear of it.
    if (!g_hasSink.load(std::memory_order_relaxed) && !lcPerf().isDebugEnabled())
        return state;
    state.active = true;
    state.start = std::chrono::steady_clock::now();
    if (lcPerf().isDebugEnabled())
        qCDebug(lcPerf, "Performance begin %s", name);
    return state;
}

void endSignpostInterval(const char* name, const SignpostInterval& state)
{
    if (!state.active)
        return;
    const Duration elapsed = std::chrono::steady_clock::now() - state.start;
    if (lcPerf().isDebugEnabled())
        qCDebug(lcPerf, "Performance end %s %.3f ms", name, std::chrono::duration<double, std::milli>(elapsed).count());
    std::shared_ptr<const SignpostSink> sink;
    {
        // Only the pointer is copied under the lock. The sink runs outside it, so it may call
        // setSignpostSink() itself, and it stays alive if replaced meanwhile.
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink && *sink)
        (*sink)(name, elapsed);
}

SignpostSink setSignpostSink(SignpostSink sink)
{
    std::lock_guard lock(g_sinkMutex);
    SignpostSink previous = g_sink ? *g_sink : SignpostSink();
    g_sink = sink ? std::make_shared<const SignpostSink>(std::move(sink)) : nullptr;
    // Relaxed order is enough, since the flag is only a hint and g_sink is read under the mutex.
    g_hasSink.store(g_sink != nullptr, std::memory_order_relaxed);
    return previous;
}

} // namespace kv
