/*
 * Compares complete request bodies with expected JSON, one for each dialect, all built from the
 * same conversation. Whole objects are compared, so an extra or missing field fails a test just as
 * a wrong value does; the order of keys is irrelevant, the order of array entries is not. Shorter
 * tests then cover the effort and web search rules and the cap on attachments.
 */
#include "ai/providers/request_bodies.h"

#include "ai/providers/ai_test_printers.h"

#include <gmock/gmock.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace kv {
namespace {

// Parses the expected text. The check is an EXPECT because a gtest ASSERT can't be used in a
// function that returns a value. Broken JSON is reported with its text, and the empty object
// returned then fails the comparison as well.
QJsonObject json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// Used only for failure output, where the indented body can be held against the expected text.
std::string pretty(const QJsonObject& object)
{
    return QJsonDocument(object).toJson().toStdString();
}

// A conversation that touches every rule: instructions with blanks, a system message, an image
// and a document, an assistant turn with tool calls, two tool results, and a tool offered.
AIRequest conversation()
{
    AIRequest request;
    // The blanks around this text and the next two make trimming visible: no expected body
    // contains them.
    request.instructions = QStringLiteral("  Be brief.  ");
    request.webSearch = true;
    AIMessage system{AIMessage::Role::system, QStringLiteral(" Use metric. ")};
    AIMessage user{AIMessage::Role::user, QStringLiteral(" What is this? ")};
    // The contents are three plain bytes each, so their base64 is short enough to read in the
    // expected bodies: "PNG" gives UE5H and "PDF" gives UERG.
    user.images = {AIImage{QByteArray("PNG"), QStringLiteral("image/png")}};
    user.documents = {AIDocument{QByteArray("PDF"), QStringLiteral("application/pdf"), QStringLiteral("a.pdf")}};
    // The empty text shows how each dialect treats a turn that consists of tool calls alone.
    AIMessage assistant{AIMessage::Role::assistant, QString()};
    // The first call has valid JSON arguments and a signature, the second has neither, so one turn
    // covers both the normal path and the fallbacks.
    assistant.toolCalls = {AIToolCall{"c1", "weather", R"({"city":"Oslo"})", QStringLiteral("sig")},
                           AIToolCall{"c2", "time", "not json", std::nullopt}};
    AIMessage result1{AIMessage::Role::tool};
    // The two results stand next to each other, which is what makes the Anthropic body merge them
    // into one user message. One success and one failure show both values of is_error.
    result1.toolResult = AIToolResult{"c1", "Sunny", false};
    AIMessage result2{AIMessage::Role::tool};
    result2.toolResult = AIToolResult{"c2", "failed", true};
    AIMessage after{AIMessage::Role::assistant, QStringLiteral("Done.")};
    request.messages = {system, user, assistant, result1, result2, after};
    // The last two values, "srv" and "Weather", turn up in none of the expected bodies: only the
    // name, description and parameters are sent.
    request.tools = {AITool{"weather", "Weather now",
                            JSONValue::object({{"type", JSONValue::string("object")}}), "srv", "Weather"}};
    return request;
}

// Leaving out the effort means that none is configured, which differs in form but not in effect
// from passing "default".
AIHTTPConfiguration configuration(AIProviderKind kind, std::optional<QString> effort = std::nullopt)
{
    AIHTTPConfiguration c;
    c.provider = kind;
    c.model = QStringLiteral("m");
    c.effort = std::move(effort);
    return c;
}

TEST(RequestBodies, ChatCompletionsGolden)
{
    // The conversation asks for web search, yet the expected body has no trace of it, because this
    // provider is not OpenRouter.
    const QJsonObject body = chatCompletionsBody(conversation(), configuration(AIProviderKind::openAICompatible, "high"));
    const QJsonObject expected = json(R"({
      "model": "m", "stream": true, "reasoning_effort": "high",
      "messages": [
        {"role": "system", "content": "Be brief."},
        {"role": "system", "content": "Use metric."},
        {"role": "user", "content": [
          {"type": "text", "text": "What is this?"},
          {"type": "image_url", "image_url": {"url": "data:image/png;base64,UE5H"}},
          {"type": "file", "file": {"filename": "a.pdf", "file_data": "data:application/pdf;base64,UERG"}}]},
        {"role": "assistant", "content": "", "tool_calls": [
          {"id": "c1", "type": "function", "function": {"name": "weather", "arguments": "{\"city\":\"Oslo\"}"},
           "extra_content": {"google": {"thought_signature": "sig"}}},
          {"id": "c2", "type": "function", "function": {"name": "time", "arguments": "not json"}}]},
        {"role": "tool", "tool_call_id": "c1", "content": "Sunny"},
        {"role": "tool", "tool_call_id": "c2", "content": "failed"},
        {"role": "assistant", "content": "Done."}],
      "tools": [{"type": "function", "function": {"name": "weather", "description": "Weather now",
                 "parameters": {"type": "object"}}}]
    })");
    EXPECT_EQ(body, expected) << pretty(body);
}

TEST(RequestBodies, AnthropicGolden)
{
    // Kept in a variable because the end of the test changes the output limit and builds the body
    // again.
    AIHTTPConfiguration c = configuration(AIProviderKind::anthropic, "low");
    const QJsonObject body = anthropicBody(conversation(), c);
    // The 32000 is a default, since neither helper sets an output limit. The system message is
    // gone from the list and joined to the instructions, and the arguments "not json" appear as an
    // empty input object.
    const QJsonObject expected = json(R"({
      "model": "m", "stream": true, "max_tokens": 32000, "system": "Be brief.\n\nUse metric.",
      "output_config": {"effort": "low"},
      "messages": [
        {"role": "user", "content": [
          {"type": "image", "source": {"type": "base64", "media_type": "image/png", "data": "UE5H"}},
          {"type": "document", "source": {"type": "base64", "media_type": "application/pdf", "data": "UERG"}},
          {"type": "text", "text": "What is this?"}]},
        {"role": "assistant", "content": [
          {"type": "tool_use", "id": "c1", "name": "weather", "input": {"city": "Oslo"}},
          {"type": "tool_use", "id": "c2", "name": "time", "input": {}}]},
        {"role": "user", "content": [
          {"type": "tool_result", "tool_use_id": "c1", "content": "Sunny", "is_error": false},
          {"type": "tool_result", "tool_use_id": "c2", "content": "failed", "is_error": true}]},
        {"role": "assistant", "content": "Done."}],
      "tools": [{"name": "weather", "description": "Weather now", "input_schema": {"type": "object"}},
                {"type": "web_search_20250305", "name": "web_search", "max_uses": 5}]
    })");
    EXPECT_EQ(body, expected) << pretty(body);
    // The configured limit replaces the default of the request.
    c.maxOutputTokens = 1024;
    EXPECT_EQ(anthropicBody(conversation(), c).value("max_tokens").toInt(), 1024);
}

TEST(RequestBodies, ResponsesGolden)
{
    AIRequest request = conversation();
    // This message carries raw items, a text and a tool call at once. Only the item of type
    // "reasoning" may appear in the body: raw items take the place of the rest, and the string
    // among them is dropped because it is not an object.
    AIMessage withItems{AIMessage::Role::assistant, QStringLiteral("ignored text")};
    withItems.responseItems = {JSONValue::object({{"type", JSONValue::string("reasoning")}}), JSONValue::string("dropped")};
    withItems.toolCalls = {AIToolCall{"x", "y", "{}", std::nullopt}};
    request.messages.push_back(withItems);
    // With the effort set to "default" the expected body has no "reasoning" field.
    const QJsonObject body = responsesBody(request, configuration(AIProviderKind::openAI, "default"));
    const QJsonObject expected = json(R"({
      "model": "m", "stream": true, "store": false, "instructions": "Be brief.",
      "input": [
        {"role": "system", "content": "Use metric."},
        {"role": "user", "content": [
          {"type": "input_text", "text": "What is this?"},
          {"type": "input_image", "image_url": "data:image/png;base64,UE5H"},
          {"type": "input_file", "filename": "a.pdf", "file_data": "data:application/pdf;base64,UERG"}]},
        {"type": "function_call", "call_id": "c1", "name": "weather", "arguments": "{\"city\":\"Oslo\"}"},
        {"type": "function_call", "call_id": "c2", "name": "time", "arguments": "not json"},
        {"type": "function_call_output", "call_id": "c1", "output": "Sunny"},
        {"type": "function_call_output", "call_id": "c2", "output": "failed"},
        {"role": "assistant", "content": "Done."},
        {"type": "reasoning"}],
      "tools": [{"type": "function", "name": "weather", "description": "Weather now", "parameters": {"type": "object"},
                 "strict": false},
                {"type": "web_search"}]
    })");
    EXPECT_EQ(body, expected) << pretty(body);
}

TEST(RequestBodies, EffortAndSearchRulesPerDialect)
{
    // A small request with blank instructions and no tools, so that each field in the bodies below
    // can be traced to a single setting.
    AIRequest request;
    request.instructions = QStringLiteral("   ");
    request.webSearch = true;
    request.messages = {AIMessage{AIMessage::Role::user, QStringLiteral("hi")}};
    const QJsonObject router = chatCompletionsBody(request, configuration(AIProviderKind::openRouter, "high"));
    EXPECT_EQ(router.value("reasoning").toObject().value("effort").toString(), QStringLiteral("high"));
    EXPECT_FALSE(router.contains("reasoning_effort"));
    EXPECT_EQ(router.value("plugins").toArray().at(0).toObject().value("id").toString(), QStringLiteral("web"));
    // The one message is the user's; blank instructions add no system message.
    EXPECT_EQ(router.value("messages").toArray().size(), 1);

    // It is disablesThinking that holds back the effort field here. The value "none" would
    // otherwise be sent like any other.
    AIHTTPConfiguration local = configuration(AIProviderKind::openAICompatible, "none");
    local.disablesThinking = true;
    const QJsonObject off = chatCompletionsBody(request, local);
    EXPECT_EQ(off.value("thinking").toObject().value("type").toString(), QStringLiteral("disabled"));
    EXPECT_FALSE(off.contains("reasoning_effort"));
    // The request still asks for web search, but plugins are kept for OpenRouter.
    EXPECT_FALSE(off.contains("plugins"));

    const QJsonObject anthropic = anthropicBody(request, configuration(AIProviderKind::anthropic, "default"));
    EXPECT_FALSE(anthropic.contains("system"));
    EXPECT_FALSE(anthropic.contains("output_config"));
    // No functions are offered, so the single entry is web search, which is enough to create the
    // array.
    EXPECT_EQ(anthropic.value("tools").toArray().size(), 1);
    const QJsonObject responses = responsesBody(request, configuration(AIProviderKind::openAI));
    EXPECT_FALSE(responses.contains("instructions"));
    EXPECT_EQ(responses.value("tools").toArray(), QJsonArray({QJsonObject{{"type", "web_search"}}}));
}

TEST(RequestBodies, AttachmentCap)
{
    // Six attachments is the limit for images and documents together. Images are taken first, so
    // seven of them use up every place and even a document of one byte is dropped.
    const AIImage small{QByteArray(10, 'x'), "image/png"};
    auto [seven, none] = capAttachments(std::vector<AIImage>(7, small), {AIDocument{QByteArray(1, 'd'), "a", "b"}});
    EXPECT_EQ(seven.size(), 6u);
    EXPECT_TRUE(none.empty());
    // Here the combined size decides. Two images of 6 MiB are too much together, so the second is
    // left out, but the 1 MiB document after it still fits and is kept: one item that is too large
    // does not end the selection.
    const AIImage six{QByteArray(6 * 1024 * 1024, 'x'), "image/png"};
    auto [images, documents] = capAttachments({six, six}, {AIDocument{QByteArray(1024 * 1024, 'd'), "a", "b"}});
    EXPECT_EQ(images.size(), 1u);
    EXPECT_EQ(documents.size(), 1u);
}

} // namespace
} // namespace kv
