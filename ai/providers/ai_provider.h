#pragma once
// The one way an answer comes back from any provider: an AIEventStream delivers the events of
// the answer and then one terminal result (normal end or one AIProviderError) to the main
// thread, each by a queued call, so a handler never runs inside the producer's own call.
// cancel() ends the stream without an error: nothing more is delivered, and the producer is
// told to stop its work.
//
// Threads: handlers are set and run on the main thread, cancel() is called there. The producer
// side (post, postEnd, isCancelled) may be used from any thread.

#include "ai/providers/ai_request.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kv {

class AIEventStream : public std::enable_shared_from_this<AIEventStream> {
public:
    using EventHandler = std::function<void(const AIStreamEvent&)>;
    // Nothing for a normal end.
    using EndHandler = std::function<void(const std::optional<AIProviderError>&)>;

    static std::shared_ptr<AIEventStream> create();

    // Consumer side (main thread). Set both right after the stream is made: deliveries are
    // queued, so nothing can arrive before the current call returns.
    void setHandlers(EventHandler onEvent, EndHandler onEnd);
    void cancel();
    bool isEnded() const { return m_ended; }
    bool wasCancelled() const { return m_cancelled.load(); }

    // Producer side (any thread). Calls after the end are ignored.
    void post(AIStreamEvent event);
    void postEnd(std::optional<AIProviderError> error = std::nullopt);
    bool isCancelled() const { return m_cancelled.load(); }
    // Runs on the main thread when the consumer cancels (at once when it already has).
    void setCancelHandler(std::function<void()> handler);

private:
    AIEventStream() = default;
    void deliver(AIStreamEvent event);
    void deliverEnd(std::optional<AIProviderError> error);
    void queue(std::function<void()> call);

    EventHandler m_onEvent;
    EndHandler m_onEnd;
    std::function<void()> m_onCancel;
    bool m_ended = false;             // main thread
    std::atomic<bool> m_endPosted{false};
    std::atomic<bool> m_cancelled{false};
};

class AIProvider {
public:
    virtual ~AIProvider() = default;
    // Starts the work and returns at once; every failure arrives as the stream's end.
    virtual std::shared_ptr<AIEventStream> stream(const AIRequest& request) = 0;
};

} // namespace kv
