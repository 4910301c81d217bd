/*
 * Tests which messages become prompt and history, which pieces of text the provider posts, how it
 * limits tokens and how failures read. A scripted model supplies the snapshots, the error and the
 * availability, and records the token limit it was asked for. The second test keeps one model and
 * one request throughout, so each change carries over into the later runs.
 */
#include "ai/providers/scripted_on_device_model.h"

#include "ai/providers/ai_test_printers.h"
#include "ai/providers/stream_recorder.h"

#include <gmock/gmock.h>

namespace kv {
namespace {

AIMessage message(AIMessage::Role role, const QString& text)
{
    return AIMessage{role, text};
}

StreamOutcome run(AIProvider& provider, const AIRequest& request)
{
    return finishStream(provider.stream(request));
}

TEST(OnDeviceProvider, TranscriptTakesTheLastUserMessageAsPrompt)
{
    AIRequest request;
    // Present but empty instructions must add no entry, just like absent ones.
    request.instructions = QString();
    // Covers the skipped cases at once: a system and a tool message, an empty user message, and a
    // reply after the prompt.
    request.messages = {message(AIMessage::Role::system, "sys"), message(AIMessage::Role::user, "first"),
                        message(AIMessage::Role::user, ""), message(AIMessage::Role::assistant, "reply"),
                        message(AIMessage::Role::tool, "tool"), message(AIMessage::Role::user, "  last \n"),
                        message(AIMessage::Role::assistant, "after")};
    const auto transcript = AppleIntelligenceProvider::makeTranscript(request);
    EXPECT_EQ(transcript.prompt, QStringLiteral("last"));
    using K = OnDeviceTranscriptEntry::Kind;
    EXPECT_EQ(transcript.entries, (std::vector<OnDeviceTranscriptEntry>{{K::prompt, "first"}, {K::response, "reply"}}));
    // A last user message of white space only trims to nothing and leaves no prompt.
    request.messages = {message(AIMessage::Role::user, " \n ")};
    EXPECT_FALSE(AppleIntelligenceProvider::makeTranscript(request).prompt);
}

TEST(OnDeviceProvider, StreamsTheGrowthOfSnapshotsAndNamesFailures)
{
    ScriptedOnDeviceModel model;
    // The first three snapshots extend each other and yield "Hel", "lo" and "!". "Goodbye" does
    // not start with "Hello!", so it is posted whole.
    model.snapshots = {"Hel", "Hello", "Hello!", "Goodbye"};
    AppleIntelligenceProvider provider(model);
    AIRequest request;
    request.maxOutputTokens = 4096;
    request.messages = {message(AIMessage::Role::user, "hi")};
    StreamOutcome outcome = run(provider, request);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.events, QStringList({"text(Hel)", "text(lo)", "text(!)", "text(Goodbye)", "finished"}));
    EXPECT_EQ(model.askedTokens, 1024);
    // Below the cap of 1024 the request's own limit is passed on.
    request.maxOutputTokens = 200;
    model.error = OnDeviceGenerationError::refusal;
    outcome = run(provider, request);
    EXPECT_EQ(model.askedTokens, 200);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->errorDescription(), QStringLiteral("The local model declined to answer that."));
    EXPECT_FALSE(outcome.events.contains("finished"));

    // The model is still available here, so the missing prompt is what ends the stream.
    request.messages = {};
    EXPECT_EQ(run(provider, request).error->errorDescription(), QStringLiteral("There was nothing to send."));
    model.value = OnDeviceModel::Availability::notEnabled;
    // With a prompt in place again, only the availability can cause this failure.
    request.messages = {message(AIMessage::Role::user, "hi")};
    const auto refusal = run(provider, request).error;
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, AIProviderError::Kind::unavailable);
    EXPECT_TRUE(refusal->errorDescription().startsWith(QStringLiteral("No local model server is running on this computer.")));
    EXPECT_EQ(AppleIntelligenceProvider::mapGenerationError(OnDeviceGenerationError::decodingFailure).kind,
              AIProviderError::Kind::malformedResponse);
}

} // namespace
} // namespace kv
