#include "ai/providers/ai_provider.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kv {

std::shared_ptr<AIEventStream> AIEventStream::create()
{
    return std::shared_ptr<AIEventStream>(new AIEventStream());
}

void AIEventStream::setHandlers(EventHandler onEvent, EndHandler onEnd)
{
    m_onEvent = std::move(onEvent);
    m_onEnd = std::move(onEnd);
}

void AIEventStream::cancel()
{
    if (m_ended)
        return;
    m_ended = true;
    m_cancelled = true;
    m_onEvent = nullptr;
    m_onEnd = nullptr;
    if (auto handler = std::exchange(m_onCancel, nullptr))
        handler();
}

void AIEventStream::setCancelHandler(std::function<void()> handler)
{
    if (m_cancelled) {
        if (handler)
            handler();
        return;
    }
    m_onCancel = std::move(handler);
}

void AIEventStream::queue(std::function<void()> call)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
}

void AIEventStream::post(AIStreamEvent event)
{
    if (m_endPosted || m_cancelled)
        return;
    queue([self = shared_from_this(), event = std::move(event)]() mutable { self->deliver(std::move(event)); });
}

void AIEventStream::postEnd(std::optional<AIProviderError> error)
{
    if (m_endPosted.exchange(true) || m_cancelled)
        return;
    queue([self = shared_from_this(), error = std::move(error)]() mutable { self->deliverEnd(std::move(error)); });
}

void AIEventStream::deliver(AIStreamEvent event)
{
    if (m_ended || !m_onEvent)
        return;
    // A handler may cancel the stream or drop its own handle; keep it alive for the call.
    auto keep = shared_from_this();
    auto handler = m_onEvent;
    handler(event);
}

void AIEventStream::deliverEnd(std::optional<AIProviderError> error)
{
    if (m_ended)
        return;
    m_ended = true;
    m_onCancel = nullptr;
    auto keep = shared_from_this();
    auto handler = std::exchange(m_onEnd, nullptr);
    m_onEvent = nullptr;
    if (handler)
        handler(error);
}

} // namespace kv
