#pragma once
// Records what an AI stream delivers, for tests: the events in their readable form and the end.

#include "ai/providers/ai_provider.h"
#include "testing/event_loop.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <memory>

namespace kv {

struct StreamOutcome {
    QStringList events;
    std::optional<AIProviderError> error;
    bool ended = false;
};

// The outcome fills in as the stream delivers; it lives as long as the stream's handlers.
inline std::shared_ptr<StreamOutcome> recordStream(const std::shared_ptr<AIEventStream>& stream)
{
    auto outcome = std::make_shared<StreamOutcome>();
    stream->setHandlers([outcome](const AIStreamEvent& e) { outcome->events << describeStreamEvent(e); },
                        [outcome](const std::optional<AIProviderError>& error) {
                            outcome->error = error;
                            outcome->ended = true;
                        });
    return outcome;
}

// Waits for the stream's end (a failed wait fails the test) and returns what it delivered.
inline StreamOutcome finishStream(const std::shared_ptr<AIEventStream>& stream,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto outcome = recordStream(stream);
    EXPECT_TRUE(testing::waitUntil([&] { return outcome->ended; }, timeout));
    return *outcome;
}

} // namespace kv
