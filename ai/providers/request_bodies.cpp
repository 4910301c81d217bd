/*
 * Translates a provider-neutral request into the JSON body of one of three HTTP dialects, which
 * requestBody() picks from the configuration. Each body function walks the messages in order and
 * hands them to a helper of its dialect, which returns the JSON for one message or nothing when
 * there is nothing to send. Trimming, data URLs and the effort setting are shared, so those rules
 * are the same wherever they are used. The dialects differ in where system text, tool results,
 * attachments and web search go. Nothing is kept between calls; each body is built afresh from the
 * arguments.
 */
#include "ai/providers/request_bodies.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kv {

namespace {

// Absent and blank text both come back as null, so callers need one test to leave a field out.
// Otherwise the trimmed form is what gets sent: " Use metric. " becomes "Use metric.".
std::optional<QString> nonEmptyTrimmed(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// The three bytes "PNG" with type image/png become "data:image/png;base64,UE5H". Base64 is pure
// ASCII, so the Latin-1 conversion loses nothing.
QString dataURL(const QString& mimeType, const QByteArray& data)
{
    return QStringLiteral("data:") + mimeType + QStringLiteral(";base64,") + QString::fromLatin1(data.toBase64());
}

// The word "default" is treated like no setting: the field is left out and the choice stays with
// the provider. Other values, "none" included, are passed on unchanged.
std::optional<QString> sentEffort(const AIHTTPConfiguration& configuration)
{
    if (!configuration.effort || *configuration.effort == QStringLiteral("default"))
        return std::nullopt;
    return configuration.effort;
}

// One message can become several input items: text with two tool calls gives three. Raw response
// items come first in precedence, then a tool result, and either of them ends the function.
QJsonArray responsesInputItems(const AIMessage& message)
{
    QJsonArray items;
    // Stored response items stand for the whole turn, so its text and tool calls are not added
    // again.
    if (!message.responseItems.empty()) {
        for (const JSONValue& item : message.responseItems) {
            // Only objects are sent. If none of the items is an object the message yields nothing,
            // because the return below does not fall back to the text.
            if (item.kind() == JSONValue::Kind::object)
                items.append(item.toQJsonValue());
        }
        return items;
    }
    if (message.toolResult) {
        items.append(QJsonObject{{"type", "function_call_output"},
                                 {"call_id", message.toolResult->callID},
                                 {"output", message.toolResult->content}});
        return items;
    }
    const auto text = nonEmptyTrimmed(message.text);
    const QString role = AIMessage::roleRawValue(message.role);
    // Attachments need the content as an array of typed parts, with the text first. A message of
    // text alone sends a plain string instead.
    if (!message.images.empty() || !message.documents.empty()) {
        QJsonArray content;
        if (text)
            content.append(QJsonObject{{"type", "input_text"}, {"text", *text}});
        for (const AIImage& image : message.images)
            content.append(QJsonObject{{"type", "input_image"}, {"image_url", dataURL(image.mimeType, image.data)}});
        for (const AIDocument& document : message.documents)
            content.append(QJsonObject{{"type", "input_file"},
                                       {"filename", document.name},
                                       {"file_data", dataURL(document.mimeType, document.data)}});
        items.append(QJsonObject{{"role", role}, {"content", content}});
    } else if (text) {
        items.append(QJsonObject{{"role", role}, {"content", *text}});
    }
    // Tool calls are items of their own in this dialect, not part of the message, and follow its
    // text. The arguments stay the string the model wrote, valid JSON or not.
    for (const AIToolCall& call : message.toolCalls)
        items.append(QJsonObject{{"type", "function_call"},
                                 {"call_id", call.id},
                                 {"name", call.name},
                                 {"arguments", call.arguments}});
    return items;
}

QJsonObject chatCompletionsToolCall(const AIToolCall& call)
{
    QJsonObject entry{{"id", call.id},
                      {"type", "function"},
                      {"function", QJsonObject{{"name", call.name}, {"arguments", call.arguments}}}};
    // The signature travels back nested under extra_content. Without one the key is missing
    // altogether, not null.
    if (call.thoughtSignature)
        entry.insert("extra_content", QJsonObject{{"google", QJsonObject{{"thought_signature", *call.thoughtSignature}}}});
    return entry;
}

// Null means that the message is left out of the body. The checks run in order, and the first that
// applies decides the shape: tool result, tool calls, plain text, then parts with attachments.
std::optional<QJsonObject> chatCompletionsMessage(const AIMessage& message)
{
    const QString role = AIMessage::roleRawValue(message.role);
    // The role is the fixed word "tool" here, whatever role the message itself carries.
    if (message.toolResult)
        return QJsonObject{{"role", "tool"},
                           {"tool_call_id", message.toolResult->callID},
                           {"content", message.toolResult->content}};
    const auto text = nonEmptyTrimmed(message.text);
    if (!message.toolCalls.empty()) {
        QJsonArray calls;
        for (const AIToolCall& call : message.toolCalls)
            calls.append(chatCompletionsToolCall(call));
        // A turn that only calls tools still gets a content field, holding an empty string.
        return QJsonObject{{"role", role}, {"content", text.value_or(QString())}, {"tool_calls", calls}};
    }
    if (message.images.empty() && message.documents.empty()) {
        if (!text)
            return std::nullopt;
        return QJsonObject{{"role", role}, {"content", *text}};
    }
    QJsonArray parts;
    if (text)
        parts.append(QJsonObject{{"type", "text"}, {"text", *text}});
    for (const AIImage& image : message.images)
        parts.append(QJsonObject{{"type", "image_url"},
                                 {"image_url", QJsonObject{{"url", dataURL(image.mimeType, image.data)}}}});
    for (const AIDocument& document : message.documents)
        parts.append(QJsonObject{{"type", "file"},
                                 {"file", QJsonObject{{"filename", document.name},
                                                      {"file_data", dataURL(document.mimeType, document.data)}}}});
    return QJsonObject{{"role", role}, {"content", parts}};
}

// This dialect takes the arguments as a JSON value and not as a string, so they are parsed here.
QJsonObject anthropicToolUse(const AIToolCall& call)
{
    // The empty object stands whenever the arguments can't be parsed: "not json" is sent as {}.
    QJsonValue input = QJsonObject{};
    QJsonParseError error;
    // The brackets make the text the content of an array, so that a bare value such as 5 parses
    // too, and not only an object or array.
    const QJsonDocument parsed =
        QJsonDocument::fromJson(QByteArray("[") + call.arguments.toUtf8() + QByteArray("\n]"), &error);
    // Exactly one element means that the arguments were a single value. Empty arguments parse as
    // an array of none and "1,2" as one of two; both keep the empty object.
    if (error.error == QJsonParseError::NoError && parsed.isArray() && parsed.array().size() == 1)
        input = JSONValue::fromQJsonValue(parsed.array().at(0)).toQJsonValue();
    return QJsonObject{{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", input}};
}

std::optional<QJsonObject> anthropicMessage(const AIMessage& message)
{
    // System messages have no place in this dialect's message list; anthropicBody() collects their
    // text into the top-level field. The two places must agree, or the text is lost or sent twice.
    if (message.role == AIMessage::Role::system)
        return std::nullopt;
    const QString role = AIMessage::roleRawValue(message.role);
    const auto text = nonEmptyTrimmed(message.text);
    if (!message.toolCalls.empty()) {
        QJsonArray content;
        if (text)
            content.append(QJsonObject{{"type", "text"}, {"text", *text}});
        for (const AIToolCall& call : message.toolCalls)
            content.append(anthropicToolUse(call));
        return QJsonObject{{"role", role}, {"content", content}};
    }
    // Attachments come before the text here, the reverse of the other two dialects. The data is
    // bare base64 with its type beside it, not a data URL.
    if (!message.images.empty() || !message.documents.empty()) {
        QJsonArray content;
        for (const AIImage& image : message.images)
            content.append(QJsonObject{{"type", "image"},
                                       {"source", QJsonObject{{"type", "base64"},
                                                              {"media_type", image.mimeType},
                                                              {"data", QString::fromLatin1(image.data.toBase64())}}}});
        for (const AIDocument& document : message.documents)
            content.append(QJsonObject{{"type", "document"},
                                       {"source", QJsonObject{{"type", "base64"},
                                                              {"media_type", document.mimeType},
                                                              {"data", QString::fromLatin1(document.data.toBase64())}}}});
        if (text)
            content.append(QJsonObject{{"type", "text"}, {"text", *text}});
        return QJsonObject{{"role", role}, {"content", content}};
    }
    if (!text)
        return std::nullopt;
    return QJsonObject{{"role", role}, {"content", *text}};
}

// Tool results travel as blocks of a user message, and results in a row share one message: two
// answers to two calls of one turn give a single user entry with two blocks.
QJsonArray anthropicMessages(const std::vector<AIMessage>& messages)
{
    QJsonArray out;
    QJsonArray pending;
    // Moves the gathered results into the list and starts a new batch. With nothing gathered it
    // does nothing, so no empty user message appears.
    auto flush = [&] {
        if (pending.isEmpty())
            return;
        out.append(QJsonObject{{"role", "user"}, {"content", pending}});
        pending = QJsonArray();
    };
    for (const AIMessage& message : messages) {
        if (message.toolResult) {
            pending.append(QJsonObject{{"type", "tool_result"},
                                       {"tool_use_id", message.toolResult->callID},
                                       {"content", message.toolResult->content},
                                       {"is_error", message.toolResult->isError}});
            continue;
        }
        // Results must be written out before the message that follows them, or they would land
        // after it.
        flush();
        if (auto object = anthropicMessage(message))
            out.append(*object);
    }
    // A conversation often ends with tool results, and then no later message triggers the flush;
    // without this call they would be lost.
    flush();
    return out;
}

} // namespace

// The request's instructions get a field of their own, while system messages of the conversation
// stay in the input under their role.
QJsonObject responsesBody(const AIRequest& request, const AIHTTPConfiguration& configuration)
{
    QJsonArray input;
    for (const AIMessage& message : request.messages) {
        for (const QJsonValue& item : responsesInputItems(message))
            input.append(item);
    }
    QJsonObject body{{"model", configuration.model}, {"input", input}, {"stream", true}, {"store", false}};
    if (auto instructions = nonEmptyTrimmed(request.instructions))
        body.insert("instructions", *instructions);
    if (auto effort = sentEffort(configuration))
        body.insert("reasoning", QJsonObject{{"effort", *effort}});
    // Functions and web search share one array, so it is inserted only after both had their chance
    // to add to it, and left out when empty.
    QJsonArray tools;
    for (const AITool& tool : request.tools)
        tools.append(QJsonObject{{"type", "function"},
                                 {"name", tool.name},
                                 {"description", tool.description},
                                 {"parameters", tool.parameters.toQJsonValue()},
                                 {"strict", false}});
    if (request.webSearch)
        tools.append(QJsonObject{{"type", "web_search"}});
    if (!tools.isEmpty())
        body.insert("tools", tools);
    return body;
}

// The instructions become the first system message, ahead of any system messages in the
// conversation.
QJsonObject chatCompletionsBody(const AIRequest& request, const AIHTTPConfiguration& configuration)
{
    QJsonArray messages;
    if (auto instructions = nonEmptyTrimmed(request.instructions))
        messages.append(QJsonObject{{"role", "system"}, {"content", *instructions}});
    for (const AIMessage& message : request.messages) {
        if (auto object = chatCompletionsMessage(message))
            messages.append(*object);
    }
    QJsonObject body{{"model", configuration.model}, {"messages", messages}, {"stream", true}};
    const bool openRouter = configuration.provider == AIProviderKind::openRouter;
    // Search is asked for through a plugin that only OpenRouter gets; for other providers the flag
    // adds nothing to this body.
    if (request.webSearch && openRouter)
        body.insert("plugins", QJsonArray{QJsonObject{{"id", "web"}}});
    // OpenRouter takes the effort in a nested object, the others as a flat field. The flat field
    // is withheld when thinking is disabled, so an effort of "none" then yields only the
    // "thinking" entry below.
    if (auto effort = sentEffort(configuration)) {
        if (openRouter)
            body.insert("reasoning", QJsonObject{{"effort", *effort}});
        else if (!configuration.disablesThinking)
            body.insert("reasoning_effort", *effort);
    }
    if (configuration.disablesThinking)
        body.insert("thinking", QJsonObject{{"type", "disabled"}});
    if (!request.tools.empty()) {
        QJsonArray tools;
        for (const AITool& tool : request.tools)
            tools.append(QJsonObject{{"type", "function"},
                                     {"function", QJsonObject{{"name", tool.name},
                                                              {"description", tool.description},
                                                              {"parameters", tool.parameters.toQJsonValue()}}}});
        body.insert("tools", tools);
    }
    return body;
}

QJsonObject anthropicBody(const AIRequest& request, const AIHTTPConfiguration& configuration)
{
    // The output limit is present in every body of this dialect. A limit in the configuration wins
    // over the request's own: with 1024 configured, 1024 is sent.
    QJsonObject body{{"model", configuration.model},
                     {"messages", anthropicMessages(request.messages)},
                     {"max_tokens", double(configuration.maxOutputTokens.value_or(request.maxOutputTokens))},
                     {"stream", true}};
    // Gathers all system text in one field: the instructions first, then each system message in
    // order, wherever it stands in the conversation. A blank line joins them, as in "Be
    // brief.\n\nUse metric.".
    QStringList system;
    if (auto instructions = nonEmptyTrimmed(request.instructions))
        system.append(*instructions);
    for (const AIMessage& message : request.messages) {
        if (message.role != AIMessage::Role::system)
            continue;
        if (auto text = nonEmptyTrimmed(message.text))
            system.append(*text);
    }
    if (!system.isEmpty())
        body.insert("system", system.join(QStringLiteral("\n\n")));
    if (auto effort = sentEffort(configuration))
        body.insert("output_config", QJsonObject{{"effort", *effort}});
    QJsonArray tools;
    for (const AITool& tool : request.tools)
        tools.append(QJsonObject{{"name", tool.name},
                                 {"description", tool.description},
                                 {"input_schema", tool.parameters.toQJsonValue()}});
    // Search is a tool that the server runs itself, limited here to five searches per request.
    if (request.webSearch)
        tools.append(QJsonObject{{"type", "web_search_20250305"}, {"name", "web_search"}, {"max_uses", 5}});
    if (!tools.isEmpty())
        body.insert("tools", tools);
    return body;
}

QJsonObject requestBody(const AIRequest& request, const AIHTTPConfiguration& configuration)
{
    switch (configuration.apiShape()) {
    case AIAPIShape::openAICompatible: return chatCompletionsBody(request, configuration);
    case AIAPIShape::openAIResponses: return responsesBody(request, configuration);
    case AIAPIShape::anthropic: return anthropicBody(request, configuration);
    }
    // Reached only if the shape matches none of the cases; the caller then gets an empty object.
    return {};
}

} // namespace kv
