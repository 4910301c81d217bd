/*
 * Turns one line of an agent's JSON output into a frame in two steps: parse picks a dialect by
 * agent kind, and the dialect function then branches on the line's "type" member. The Grok dialect
 * runs the Claude one first and then adds or replaces fields, so a change to claudeFrame also
 * reaches Grok. The small helpers above them settle what counts as absent: wrong JSON types, blank
 * texts and missing numbers turn into empty optionals or are skipped, and the dialects then fall
 * back to another source or a fixed message. A branch that finds nothing usable returns the frame
 * as filled so far, which may still hold a session id.
 */
#include "ai/agents/installed_ai_stream_frame.h"

#include "ai/agents/agent_json.h"
#include "ai/providers/provider_errors.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

namespace kv {

namespace {

// Looks up the fallback messages under one fixed translation context, since free functions have no
// class to supply it. Without an installed translator Qt returns the source text, which is what
// the tests compare with.
QString streamFrameText(const char* text)
{
    return QCoreApplication::translate("InstalledAIStreamFrame", text);
}

// Counts the characters kept from the tool name; the ellipsis comes on top, so a name of 65
// characters becomes 64 plus "…", while one of exactly 64 stays whole.
constexpr int toolTitleLimit = 64;

// Accepts nothing but a JSON true. A string such as "yes", a number or a missing member reads as
// false, so a malformed flag does not turn a line into a failure.
bool isTrue(const QJsonValue& value)
{
    return value.isBool() && value.toBool();
}

// An agent's failure text, unless it is blank: an empty message would reach the chat as an error
// with nothing to read, so the next source or the kind's own message is taken instead.
std::optional<QString> failureText(const QJsonValue& value)
{
    if (!value.isString() || value.toString().trimmed().isEmpty())
        return std::nullopt;
    // The text goes out untrimmed; trimming above serves the blank test alone.
    return value.toString();
}

// Adds the numeric members that are present; nothing when none is.
std::optional<qint64> sumOfNumbers(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    // Stays empty until a number is found, which keeps "reported as 0" apart from "not reported":
    // a lone cache_read_input_tokens of 0 gives 0, while no cache members at all give nullopt.
    std::optional<qint64> sum;
    for (const char* key : keys) {
        if (const std::optional<qint64> value = agentJSONInteger(object.value(QLatin1String(key))))
            sum = sum.value_or(0) + *value;
    }
    return sum;
}

// Collects tool calls and tool results from the content blocks of one message, in block order. A
// block that lacks a needed member is skipped by itself, so its neighbours still produce their
// events.
std::vector<AIStreamEvent> toolEvents(const QJsonObject& line, const std::vector<AIToolServer>& servers)
{
    std::vector<AIStreamEvent> events;
    const QJsonValue message = line.value(QLatin1String("message"));
    if (!message.isObject())
        return events;
    const QJsonValue content = message.toObject().value(QLatin1String("content"));
    if (!content.isArray())
        return events;
    for (const QJsonValue& blockValue : content.toArray()) {
        if (!blockValue.isObject())
            continue;
        const QJsonObject block = blockValue.toObject();
        const QString type = block.value(QLatin1String("type")).toString();
        if (type == QLatin1String("tool_use")) {
            const auto id = agentJSONString(block.value(QLatin1String("id")));
            const auto name = agentJSONString(block.value(QLatin1String("name")));
            if (!id || !name)
                continue;
            // Splits the name into server handle and tool: "mcp__files__read__deep" gives "files"
            // and "read__deep". A name of another form, such as "Bash", or one with an empty half
            // yields nothing, so that call raises no event.
            const std::optional<AIToolServerCall> call = ClaudeControlProtocol::toolCall(*name);
            if (!call)
                continue;
            // The handle is replaced by the server's title if it is among the servers; an unlisted
            // handle such as "other" is shown as it is.
            events.push_back(AIStreamEvent::makeToolCall(*id, titleForHandle(call->handle, servers),
                                                         truncatedWithEllipsis(call->tool, toolTitleLimit)));
        } else if (type == QLatin1String("tool_result")) {
            const auto id = agentJSONString(block.value(QLatin1String("tool_use_id")));
            if (!id)
                continue;
            // The id is passed on without a check against earlier calls, because no calls are
            // remembered here. Pairing a result with its call is up to whoever reads the events.
            events.push_back(AIStreamEvent::makeToolResult(*id, isTrue(block.value(QLatin1String("is_error")))));
        }
    }
    return events;
}

// Reports the context window of the model that took the most input in the turn, cached input
// included; on equal input the larger window wins. With a at 100 tokens and 200000, b at 60 + 40 =
// 100 tokens and 1000000, and c at 5 tokens and 9, b wins and the result is 1000000.
std::optional<qint64> claudeContextWindow(const QJsonObject& line)
{
    const QJsonValue modelUsage = line.value(QLatin1String("modelUsage"));
    if (!modelUsage.isObject())
        return std::nullopt;
    // QJsonObject iterates its keys sorted, which is the order the first of a full tie is met in.
    std::optional<std::pair<qint64, qint64>> best;
    // Held apart from the key because the key turns a missing window into 0 for comparison. If the
    // winning model has no window, the caller must get nullopt and not 0.
    std::optional<qint64> window;
    const QJsonObject models = modelUsage.toObject();
    for (auto it = models.begin(); it != models.end(); ++it) {
        if (!it->isObject())
            continue;
        const QJsonObject model = it->toObject();
        const qint64 input =
            sumOfNumbers(model, {"inputTokens", "cacheReadInputTokens", "cacheCreationInputTokens"}).value_or(0);
        const std::optional<qint64> own = agentJSONInteger(model.value(QLatin1String("contextWindow")));
        const std::pair<qint64, qint64> key{input, own.value_or(0)};
        // Pairs compare by input first and by window second. The strict comparison keeps the
        // earlier model when both are equal.
        if (!best || key > *best) {
            best = key;
            window = own;
        }
    }
    return window;
}

// Combines two levels of the result line: token counts come from its usage object, the context
// window and the cost from the line itself. Cached tokens are reported beside the input count and
// not added to it. A cost of 0 is kept here, unlike in openCodeUsage.
AIUsage claudeUsage(const QJsonObject& usage, const QJsonObject& line)
{
    AIUsage result;
    result.inputTokens = agentJSONInteger(usage.value(QLatin1String("input_tokens")));
    result.outputTokens = agentJSONInteger(usage.value(QLatin1String("output_tokens")));
    // Reads and writes of the cache are merged into one figure: 3 read and 4 created give 7.
    result.cachedInputTokens = sumOfNumbers(usage, {"cache_read_input_tokens", "cache_creation_input_tokens"});
    const QJsonValue details = usage.value(QLatin1String("output_tokens_details"));
    if (details.isObject())
        result.reasoningTokens = agentJSONInteger(details.toObject().value(QLatin1String("thinking_tokens")));
    result.contextWindow = claudeContextWindow(line);
    result.costUSD = agentJSONDouble(line.value(QLatin1String("total_cost_usd")));
    return result;
}

// Also serves grokFrame, which passes no servers and so skips the tool branches.
InstalledAIStreamFrame claudeFrame(const QJsonObject& line, const QString& type,
                                   const std::vector<AIToolServer>& servers)
{
    InstalledAIStreamFrame frame;
    // Without servers these three line types match no later branch either and end as an empty
    // frame.
    if (!servers.empty()) {
        if (type == QLatin1String("control_request")) {
            // Both helpers look at the same line: a request for a server's tool fills
            // controlRequest, while one for a tool such as "Bash" fills the id of an unsupported
            // request.
            frame.controlRequest = ClaudeControlProtocol::permissionRequest(line);
            frame.unsupportedRequestID = ClaudeControlProtocol::unsupportedRequestID(line);
            return frame;
        }
        // Text blocks in these whole messages are ignored, since chat text is taken from the
        // stream_event deltas below.
        if (type == QLatin1String("assistant") || type == QLatin1String("user")) {
            frame.events = toolEvents(line, servers);
            return frame;
        }
    }
    if (type == QLatin1String("stream_event")) {
        const QJsonValue eventValue = line.value(QLatin1String("event"));
        if (!eventValue.isObject())
            return frame;
        const QJsonObject event = eventValue.toObject();
        const QJsonValue block = event.value(QLatin1String("content_block"));
        // Must come before the delta check, because a block start carries no delta and would leave
        // there with an empty frame. The blank line keeps the reasoning of successive thinking
        // blocks from running together.
        if (event.value(QLatin1String("type")).toString() == QLatin1String("content_block_start") && block.isObject() &&
            block.toObject().value(QLatin1String("type")).toString() == QLatin1String("thinking")) {
            frame.events = {AIStreamEvent::makeThinking(), AIStreamEvent::makeReasoning(QStringLiteral("\n\n"))};
            return frame;
        }
        const QJsonValue deltaValue = event.value(QLatin1String("delta"));
        if (!deltaValue.isObject())
            return frame;
        const QJsonObject delta = deltaValue.toObject();
        const QString deltaType = delta.value(QLatin1String("type")).toString();
        if (deltaType == QLatin1String("text_delta")) {
            if (const auto text = agentJSONNonEmptyString(delta.value(QLatin1String("text"))))
                frame.events = {AIStreamEvent::makeText(*text)};
        } else if (deltaType == QLatin1String("thinking_delta")) {
            // Raised even when the delta has no text, so the thinking state shows although there
            // is no reasoning to append.
            frame.events = {AIStreamEvent::makeThinking()};
            if (const auto text = agentJSONNonEmptyString(delta.value(QLatin1String("thinking"))))
                frame.events.push_back(AIStreamEvent::makeReasoning(*text));
        }
        return frame;
    }
    if (type == QLatin1String("result")) {
        // Tested before is_error, because such a line can carry both. The round cap then sets
        // neither an error nor completed.
        if (line.value(QLatin1String("subtype")).toString() == QLatin1String("error_max_turns")) {
            frame.stoppedAtRoundCap = true;
        } else if (isTrue(line.value(QLatin1String("is_error")))) {
            frame.error = failureText(line.value(QLatin1String("result")))
                              .value_or(streamFrameText("Claude could not finish the response."));
        } else {
            // Usage is optional: a success line without it still completes the turn, and an empty
            // usage object still yields a usage event with its counts unset.
            const QJsonValue usage = line.value(QLatin1String("usage"));
            if (usage.isObject())
                frame.events = {AIStreamEvent::makeUsage(claudeUsage(usage.toObject(), line))};
            frame.completed = true;
        }
    }
    return frame;
}

// Runs the line through claudeFrame without servers, so tool calls and control requests give no
// events or requests, then adds the session id and rewrites the error.
InstalledAIStreamFrame grokFrame(const QJsonObject& line, const QString& type)
{
    InstalledAIStreamFrame frame = claudeFrame(line, type, {});
    frame.sessionID = agentJSONNonEmptyString(line.value(QLatin1String("session_id")));
    // Overwrites the error claudeFrame may have set, which would otherwise name Claude in its
    // fallback. The subtype is not looked at, so an error_max_turns line with is_error ends with
    // both stoppedAtRoundCap and an error.
    if (type == QLatin1String("result") && isTrue(line.value(QLatin1String("is_error")))) {
        QStringList messages;
        const QJsonValue errors = line.value(QLatin1String("errors"));
        // A missing or non-array member converts to an empty array, so the loop does not run and
        // the result text is used instead.
        for (const QJsonValue& error : errors.toArray()) {
            if (!error.isString())
                continue;
            const QString trimmed = error.toString().trimmed();
            if (!trimmed.isEmpty())
                messages.append(trimmed);
        }
        if (!messages.isEmpty()) {
            frame.error = messages.join(QLatin1Char('\n'));
        } else {
            const QString result = line.value(QLatin1String("result")).toString().trimmed();
            frame.error = result.isEmpty() ? streamFrameText("Grok could not finish the response.") : result;
        }
    }
    return frame;
}

// Treats zero reasoning, cache and cost as not reported, while zero input and output counts are
// kept.
AIUsage openCodeUsage(const QJsonObject& tokens, const QJsonValue& cost)
{
    AIUsage usage;
    usage.inputTokens = agentJSONInteger(tokens.value(QLatin1String("input")));
    const std::optional<qint64> reasoning = agentJSONInteger(tokens.value(QLatin1String("reasoning")));
    if (reasoning && *reasoning >= 1)
        usage.reasoningTokens = reasoning;
    // Reasoning is added to the output count: 30 output and 8 reasoning give 38. If output is
    // missing it stays unset, even when reasoning is known.
    if (const auto output = agentJSONInteger(tokens.value(QLatin1String("output"))))
        usage.outputTokens = *output + reasoning.value_or(0);
    const QJsonValue cache = tokens.value(QLatin1String("cache"));
    if (cache.isObject()) {
        const qint64 cached = sumOfNumbers(cache.toObject(), {"read", "write"}).value_or(0);
        if (cached >= 1)
            usage.cachedInputTokens = cached;
    }
    const std::optional<double> dollars = agentJSONDouble(cost);
    if (dollars && *dollars > 0)
        usage.costUSD = dollars;
    return usage;
}

// Prefers a non-blank top-level message and then tries error.message. An error given as a plain
// string yields nothing, which leaves the caller's own message.
std::optional<QString> messageMember(const QJsonObject& line)
{
    if (const auto message = failureText(line.value(QLatin1String("message"))))
        return message;
    const QJsonValue error = line.value(QLatin1String("error"));
    if (error.isObject())
        return failureText(error.toObject().value(QLatin1String("message")));
    return std::nullopt;
}

// Sets no completed flag for any line type; the end of a turn does not show in this dialect's
// frames.
InstalledAIStreamFrame openCodeFrame(const QJsonObject& line, const QString& type)
{
    InstalledAIStreamFrame frame;
    frame.sessionID = agentJSONNonEmptyString(line.value(QLatin1String("sessionID")));
    const QJsonValue partValue = line.value(QLatin1String("part"));
    // A part that is missing or not an object becomes an empty object, so text below is then empty
    // and raises no event.
    const QJsonObject part = partValue.toObject();
    const QString text = part.value(QLatin1String("text")).toString();
    if (type == QLatin1String("step_start")) {
        frame.events = {AIStreamEvent::makeThinking()};
    } else if (type == QLatin1String("reasoning")) {
        // The separator is put in front of each text here, as this dialect has no separate event
        // for the start of a block.
        if (!text.isEmpty())
            frame.events = {AIStreamEvent::makeReasoning(QStringLiteral("\n\n") + text)};
    } else if (type == QLatin1String("text")) {
        if (!text.isEmpty())
            frame.events = {AIStreamEvent::makeText(text)};
    } else if (type == QLatin1String("step_finish")) {
        const QJsonValue tokens = part.value(QLatin1String("tokens"));
        if (partValue.isObject() && tokens.isObject())
            frame.events = {AIStreamEvent::makeUsage(openCodeUsage(tokens.toObject(), part.value(QLatin1String("cost"))))};
    } else if (type == QLatin1String("error")) {
        frame.error = messageMember(line).value_or(streamFrameText("OpenCode could not finish the response."));
    }
    return frame;
}

InstalledAIStreamFrame cursorFrame(const QJsonObject& line, const QString& type)
{
    InstalledAIStreamFrame frame;
    frame.sessionID = agentJSONNonEmptyString(line.value(QLatin1String("session_id")));
    if (type == QLatin1String("assistant")) {
        // Text is taken solely from lines that have timestamp_ms and lack model_call_id. The
        // others repeat text, marked "dup" in the tests, and would show it twice; they still
        // deliver their session id.
        if (!line.contains(QLatin1String("timestamp_ms")) || line.contains(QLatin1String("model_call_id")))
            return frame;
        const QJsonValue message = line.value(QLatin1String("message"));
        if (!message.isObject())
            return frame;
        const QJsonValue content = message.toObject().value(QLatin1String("content"));
        if (!content.isArray())
            return frame;
        QString text;
        for (const QJsonValue& block : content.toArray()) {
            if (!block.isObject())
                continue;
            const QJsonObject object = block.toObject();
            const QJsonValue blockType = object.value(QLatin1String("type"));
            // A block without a type counts as text, but one with another type is left out: "He",
            // an untyped "llo" and an image block give "Hello".
            if (!blockType.isUndefined() && blockType != QJsonValue(QStringLiteral("text")))
                continue;
            text += object.value(QLatin1String("text")).toString();
        }
        if (!text.isEmpty())
            frame.events = {AIStreamEvent::makeText(text)};
    } else if (type == QLatin1String("result")) {
        // Either sign is enough for a failure. Any other subtype, "partial" included, counts as
        // completed.
        if (isTrue(line.value(QLatin1String("is_error"))) ||
            line.value(QLatin1String("subtype")) == QJsonValue(QStringLiteral("error"))) {
            std::optional<QString> message = failureText(line.value(QLatin1String("result")));
            // The sources are tried in the order result, message, error.message, and a blank one
            // passes the turn to the next.
            if (!message)
                message = messageMember(line);
            frame.error = message.value_or(streamFrameText("Cursor could not finish the response."));
        } else {
            frame.completed = true;
        }
    }
    return frame;
}

} // namespace

// Servers reach the Claude dialect alone; the other kinds ignore them.
InstalledAIStreamFrame InstalledAIStreamFrame::parse(QByteArrayView line, InstalledAIKind kind,
                                                     const std::vector<AIToolServer>& servers)
{
    const std::optional<QJsonObject> object = parseAgentJSONObject(line);
    if (!object)
        return {};
    // A line whose type is missing or not a string is dropped whole, including any session id it
    // holds.
    const QJsonValue type = object->value(QLatin1String("type"));
    if (!type.isString())
        return {};
    // There is no default label, so compilers that warn about unhandled enumerators can point here
    // when a kind is added. The return after the switch covers values outside the enumeration.
    switch (kind) {
    case InstalledAIKind::claude: return claudeFrame(*object, type.toString(), servers);
    case InstalledAIKind::grok: return grokFrame(*object, type.toString());
    case InstalledAIKind::openCode: return openCodeFrame(*object, type.toString());
    case InstalledAIKind::cursor: return cursorFrame(*object, type.toString());
    case InstalledAIKind::codex: return {};
    }
    return {};
}

} // namespace kv
