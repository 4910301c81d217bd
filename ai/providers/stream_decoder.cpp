#include "ai/providers/stream_decoder.h"

#include "ai/providers/provider_errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>

namespace kv {

namespace {

// Reads members strictly: absent or null is nothing, a value of another type marks the
// payload undecodable.
struct StrictReader {
    bool ok = true;

    std::optional<QString> string(const QJsonObject& o, QLatin1String key)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString()) {
            ok = false;
            return std::nullopt;
        }
        return v.toString();
    }
    std::optional<qint64> integer(const QJsonObject& o, QLatin1String key)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        const double d = v.toDouble();
        if (!v.isDouble() || std::floor(d) != d || std::abs(d) > 9.0e18) {
            ok = false;
            return std::nullopt;
        }
        return qint64(d);
    }
    std::optional<double> number(const QJsonObject& o, QLatin1String key)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isDouble()) {
            ok = false;
            return std::nullopt;
        }
        return v.toDouble();
    }
    std::optional<QJsonObject> object(const QJsonObject& o, QLatin1String key)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isObject()) {
            ok = false;
            return std::nullopt;
        }
        return v.toObject();
    }
    // An array whose elements must all be objects.
    std::optional<std::vector<QJsonObject>> objects(const QJsonObject& o, QLatin1String key)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isArray()) {
            ok = false;
            return std::nullopt;
        }
        std::vector<QJsonObject> out;
        for (const QJsonValue& element : v.toArray()) {
            if (!element.isObject()) {
                ok = false;
                return std::nullopt;
            }
            out.push_back(element.toObject());
        }
        return out;
    }
};

std::optional<QJsonObject> parseObject(const QByteArray& payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool isWhitespaceOnly(const QString& text)
{
    for (QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

QString withoutLeadingWhitespace(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i);
}

const QString openingTag = QStringLiteral("<think>");
const QString closingTag = QStringLiteral("</think>");

} // namespace

std::optional<QString> AICitationLinker::link(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || url.isEmpty())
        return std::nullopt;
    const QString scheme = url.left(url.indexOf(u':'));
    if (scheme != QStringLiteral("https") && scheme != QStringLiteral("http"))
        return std::nullopt;
    if (text.contains(url))
        return std::nullopt;
    if (linked.contains(url))
        return std::nullopt;
    linked.insert(url);
    QString label = parsed.host(QUrl::FullyEncoded);
    if (label.isEmpty())
        label = parsed.toString(QUrl::FullyEncoded);
    if (label.startsWith(QStringLiteral("www.")))
        label = label.mid(4);
    QString target = url;
    target.replace(u'(', QStringLiteral("%28")).replace(u')', QStringLiteral("%29"));
    return QStringLiteral(" ([") + label + QStringLiteral("](") + target + QStringLiteral("))");
}

AIStreamEvents AIThinkTagDecoder::feed(const QString& piece)
{
    if (m_phase == Phase::answer)
        return emitAnswer(piece);
    m_buffer.append(piece);
    if (m_phase == Phase::undecided) {
        const QString rest = withoutLeadingWhitespace(m_buffer);
        if (rest.startsWith(openingTag)) {
            m_buffer = rest.mid(openingTag.size());
            m_phase = Phase::reasoning;
        } else if (openingTag.startsWith(rest)) {
            return {};
        } else {
            m_phase = Phase::answer;
            QString all = std::exchange(m_buffer, QString());
            return emitAnswer(std::move(all));
        }
    }
    const qsizetype close = m_buffer.indexOf(closingTag);
    if (close >= 0) {
        const QString reasoning = m_buffer.left(close);
        const QString answer = m_buffer.mid(close + closingTag.size());
        m_buffer.clear();
        AIStreamEvents events = emitReasoning(reasoning);
        m_reasoningWhitespace.clear();
        m_phase = Phase::answer;
        m_trimmingAnswer = true;
        for (AIStreamEvent& e : emitAnswer(answer))
            events.push_back(std::move(e));
        return events;
    }
    qsizetype n = std::min<qsizetype>(closingTag.size() - 1, m_buffer.size());
    while (n > 0 && !closingTag.startsWith(QStringView(m_buffer).right(n)))
        --n;
    const QString emitted = m_buffer.left(m_buffer.size() - n);
    m_buffer = m_buffer.right(n);
    return emitReasoning(emitted);
}

AIStreamEvents AIThinkTagDecoder::finish()
{
    const QString taken = std::exchange(m_buffer, QString());
    AIStreamEvents events;
    if (m_phase == Phase::undecided) {
        if (!taken.isEmpty())
            events.push_back(AIStreamEvent::makeText(taken));
    } else if (m_phase == Phase::reasoning) {
        events = emitReasoning(taken);
    }
    m_reasoningWhitespace.clear();
    m_phase = Phase::answer;
    return events;
}

AIStreamEvents AIThinkTagDecoder::emitAnswer(QString text)
{
    if (m_trimmingAnswer)
        text = withoutLeadingWhitespace(text);
    if (text.isEmpty())
        return {};
    m_trimmingAnswer = false;
    return {AIStreamEvent::makeText(std::move(text))};
}

AIStreamEvents AIThinkTagDecoder::emitReasoning(const QString& text)
{
    if (text.isEmpty())
        return {};
    if (m_hasReasoning)
        return {AIStreamEvent::makeThinking(), AIStreamEvent::makeReasoning(text)};
    m_reasoningWhitespace.append(text);
    if (isWhitespaceOnly(m_reasoningWhitespace))
        return {};
    m_hasReasoning = true;
    return {AIStreamEvent::makeThinking(), AIStreamEvent::makeReasoning(std::exchange(m_reasoningWhitespace, QString()))};
}

AIResult<AIStreamEvents> AIResponsesDecoder::decode(const QByteArray& payload)
{
    auto parsed = parseObject(payload);
    if (!parsed || !parsed->value(QStringLiteral("type")).isString())
        return std::unexpected(AIProviderError::malformed());
    const QJsonObject& event = *parsed;
    const QString type = event.value(QStringLiteral("type")).toString();
    if (type == QStringLiteral("response.output_text.delta") || type == QStringLiteral("response.refusal.delta")) {
        const QJsonValue delta = event.value(QStringLiteral("delta"));
        if (!delta.isString())
            return std::unexpected(AIProviderError::malformed());
        const QString text = delta.toString();
        if (text.isEmpty())
            return AIStreamEvents{};
        m_citations.text.append(text);
        return AIStreamEvents{AIStreamEvent::makeText(text)};
    }
    if (type == QStringLiteral("response.output_item.added")) {
        const QString itemType = event.value(QStringLiteral("item")).toObject().value(QStringLiteral("type")).toString();
        if (itemType == QStringLiteral("reasoning"))
            return AIStreamEvents{AIStreamEvent::makeThinking()};
        if (itemType == QStringLiteral("web_search_call"))
            return AIStreamEvents{AIStreamEvent::makeSearching()};
        return AIStreamEvents{};
    }
    if (type == QStringLiteral("response.output_item.done")) {
        const QJsonObject item = event.value(QStringLiteral("item")).toObject();
        if (item.value(QStringLiteral("type")).toString() != QStringLiteral("web_search_call"))
            return AIStreamEvents{};
        std::optional<QString> query;
        const QJsonObject action = item.value(QStringLiteral("action")).toObject();
        if (action.value(QStringLiteral("query")).isString()) {
            query = action.value(QStringLiteral("query")).toString();
        } else {
            const QJsonArray queries = action.value(QStringLiteral("queries")).toArray();
            const bool allStrings = std::all_of(queries.begin(), queries.end(), [](const QJsonValue& v) { return v.isString(); });
            if (!queries.isEmpty() && allStrings)
                query = queries.first().toString();
        }
        return AIStreamEvents{AIStreamEvent::makeSearched(query)};
    }
    if (type == QStringLiteral("response.output_text.annotation.added")) {
        const QJsonValue annotation = event.value(QStringLiteral("annotation"));
        if (!annotation.isObject())
            return AIStreamEvents{};
        const QJsonObject a = annotation.toObject();
        if (a.value(QStringLiteral("type")).toString() != QStringLiteral("url_citation") ||
            !a.value(QStringLiteral("url")).isString())
            return AIStreamEvents{};
        if (auto suffix = m_citations.link(a.value(QStringLiteral("url")).toString()))
            return AIStreamEvents{AIStreamEvent::makeText(*suffix)};
        return AIStreamEvents{};
    }
    if (type == QStringLiteral("response.completed")) {
        const QJsonValue response = event.value(QStringLiteral("response"));
        if (!response.isObject())
            return std::unexpected(AIProviderError::malformed());
        const QJsonValue output = response.toObject().value(QStringLiteral("output"));
        if (!output.isArray())
            return std::unexpected(AIProviderError::malformed());
        const QJsonArray items = output.toArray();
        AIStreamEvents calls;
        for (const QJsonValue& item : items) {
            if (!item.isObject())
                return std::unexpected(AIProviderError::malformed());
            const QJsonObject o = item.toObject();
            if (o.value(QStringLiteral("type")).toString() != QStringLiteral("function_call"))
                continue;
            const QJsonValue id = o.value(QStringLiteral("call_id"));
            const QJsonValue name = o.value(QStringLiteral("name"));
            const QJsonValue arguments = o.value(QStringLiteral("arguments"));
            if (!id.isString() || id.toString().isEmpty() || !name.isString() || name.toString().isEmpty() ||
                !arguments.isString())
                return std::unexpected(AIProviderError::malformed());
            calls.push_back(AIStreamEvent::makeToolCallRequested(
                AIToolCall{id.toString(), name.toString(), arguments.toString(), std::nullopt}));
        }
        AIStreamEvents events;
        if (!calls.empty()) {
            std::vector<JSONValue> list;
            for (const QJsonValue& item : items)
                list.push_back(JSONValue::fromQJsonValue(item));
            events.push_back(AIStreamEvent::makeResponseOutput(std::move(list)));
            for (AIStreamEvent& call : calls)
                events.push_back(std::move(call));
        }
        const QJsonValue usageValue = response.toObject().value(QStringLiteral("usage"));
        if (usageValue.isObject()) {
            const QJsonObject u = usageValue.toObject();
            AIUsage usage;
            auto integer = [](const QJsonValue& v) -> std::optional<qint64> {
                if (!v.isDouble() || std::floor(v.toDouble()) != v.toDouble())
                    return std::nullopt;
                return qint64(v.toDouble());
            };
            usage.inputTokens = integer(u.value(QStringLiteral("input_tokens")));
            usage.outputTokens = integer(u.value(QStringLiteral("output_tokens")));
            usage.reasoningTokens =
                integer(u.value(QStringLiteral("output_tokens_details")).toObject().value(QStringLiteral("reasoning_tokens")));
            events.push_back(AIStreamEvent::makeUsage(usage));
        }
        events.push_back(AIStreamEvent::makeFinished());
        m_terminal = true;
        return events;
    }
    if (type == QStringLiteral("response.failed") || type == QStringLiteral("response.incomplete") ||
        type == QStringLiteral("error")) {
        const QJsonObject body = event.value(QStringLiteral("response")).isObject()
                                     ? event.value(QStringLiteral("response")).toObject()
                                     : event;
        std::optional<QString> detail;
        const QJsonValue errorMessage = body.value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
        const QJsonValue ownMessage = body.value(QStringLiteral("message"));
        const QJsonValue reason = body.value(QStringLiteral("incomplete_details")).toObject().value(QStringLiteral("reason"));
        if (errorMessage.isString())
            detail = errorMessage.toString();
        else if (ownMessage.isString())
            detail = ownMessage.toString();
        else if (reason.isString())
            detail = reason.toString();
        m_terminal = true;
        return std::unexpected(
            AIProviderError::responseFailed(composeProviderMessage(providerStoppedMessage(), detail, m_secrets)));
    }
    return AIStreamEvents{};
}

AIStreamDecoder::AIStreamDecoder(AIAPIShape shape, QStringList secrets)
    : m_shape(shape)
    , m_secrets(secrets)
    , m_responses(std::move(secrets))
{
}

AIProviderError AIStreamDecoder::malformed()
{
    m_terminal = true;
    return AIProviderError::malformed();
}

AIResult<AIStreamEvents> AIStreamDecoder::feed(const QStringList& payloads)
{
    QList<QByteArray> bytes;
    bytes.reserve(payloads.size());
    for (const QString& payload : payloads)
        bytes.append(payload.toUtf8());
    return feed(bytes);
}

AIResult<AIStreamEvents> AIStreamDecoder::feed(const QList<QByteArray>& payloads)
{
    AIStreamEvents events;
    for (const QByteArray& payload : payloads) {
        if (m_terminal)
            continue;
        if (payload == "[DONE]" && m_shape != AIAPIShape::openAIResponses) {
            m_terminal = true;
            if (m_shape == AIAPIShape::openAICompatible) {
                for (AIStreamEvent& e : m_thinkTags.finish())
                    events.push_back(std::move(e));
            }
            releaseToolCalls(events);
            events.push_back(AIStreamEvent::makeFinished());
            continue;
        }
        AIResult<AIStreamEvents> decoded;
        switch (m_shape) {
        case AIAPIShape::openAICompatible: decoded = decodeChatCompletionsChunk(payload); break;
        case AIAPIShape::anthropic: decoded = decodeAnthropicEvent(payload); break;
        case AIAPIShape::openAIResponses:
            decoded = m_responses.decode(payload);
            m_terminal = m_responses.isTerminal();
            break;
        }
        if (!decoded) {
            m_terminal = true;
            return std::unexpected(decoded.error());
        }
        for (AIStreamEvent& e : *decoded)
            events.push_back(std::move(e));
    }
    return events;
}

AIResult<AIStreamEvents> AIStreamDecoder::finish()
{
    auto events = feed(m_parser.finishBytes());
    if (!events)
        return events;
    if (m_shape == AIAPIShape::openAICompatible && !m_terminal) {
        for (AIStreamEvent& e : m_thinkTags.finish())
            events->push_back(std::move(e));
    }
    return events;
}

void AIStreamDecoder::releaseToolCalls(AIStreamEvents& out)
{
    auto calls = std::exchange(m_partialToolCalls, {});
    for (auto& [index, call] : calls) {
        if (call.name.isEmpty())
            continue;
        out.push_back(AIStreamEvent::makeToolCallRequested(
            AIToolCall{call.id, call.name, call.arguments, call.thoughtSignature}));
    }
}

AIResult<AIStreamEvents> AIStreamDecoder::decodeChatCompletionsChunk(const QByteArray& payload)
{
    auto parsed = parseObject(payload);
    if (!parsed)
        return std::unexpected(malformed());
    StrictReader r;
    const QJsonObject& chunk = *parsed;

    struct ToolFragment {
        std::optional<qint64> index;
        std::optional<QString> id, name, arguments, signature;
    };
    struct Choice {
        bool hasDelta = false;
        std::optional<QString> content, reasoning, reasoningContent;
        std::optional<QString> detailsText; // the joined texts, when the key was present
        std::vector<ToolFragment> tools;
        std::optional<QString> finishReason;
    };
    std::vector<Choice> choices;
    if (auto list = r.objects(chunk, QLatin1String("choices"))) {
        for (const QJsonObject& c : *list) {
            Choice choice;
            if (auto delta = r.object(c, QLatin1String("delta"))) {
                choice.hasDelta = true;
                choice.content = r.string(*delta, QLatin1String("content"));
                choice.reasoning = r.string(*delta, QLatin1String("reasoning"));
                choice.reasoningContent = r.string(*delta, QLatin1String("reasoning_content"));
                if (auto details = r.objects(*delta, QLatin1String("reasoning_details"))) {
                    QString joined;
                    for (const QJsonObject& d : *details) {
                        if (auto t = r.string(d, QLatin1String("text")))
                            joined.append(*t);
                    }
                    choice.detailsText = joined;
                }
                if (auto calls = r.objects(*delta, QLatin1String("tool_calls"))) {
                    for (const QJsonObject& call : *calls) {
                        ToolFragment f;
                        f.index = r.integer(call, QLatin1String("index"));
                        f.id = r.string(call, QLatin1String("id"));
                        if (auto function = r.object(call, QLatin1String("function"))) {
                            f.name = r.string(*function, QLatin1String("name"));
                            f.arguments = r.string(*function, QLatin1String("arguments"));
                        }
                        if (auto extra = r.object(call, QLatin1String("extra_content"))) {
                            if (auto google = r.object(*extra, QLatin1String("google")))
                                f.signature = r.string(*google, QLatin1String("thought_signature"));
                        }
                        choice.tools.push_back(std::move(f));
                    }
                }
            }
            choice.finishReason = r.string(c, QLatin1String("finish_reason"));
            choices.push_back(std::move(choice));
        }
    }
    std::optional<qint64> promptTokens, completionTokens, reasoningTokens;
    std::optional<double> cost;
    const auto usage = r.object(chunk, QLatin1String("usage"));
    if (usage) {
        promptTokens = r.integer(*usage, QLatin1String("prompt_tokens"));
        completionTokens = r.integer(*usage, QLatin1String("completion_tokens"));
        if (auto details = r.object(*usage, QLatin1String("completion_tokens_details")))
            reasoningTokens = r.integer(*details, QLatin1String("reasoning_tokens"));
        cost = r.number(*usage, QLatin1String("cost"));
    }
    std::optional<QString> errorMessage;
    if (auto error = r.object(chunk, QLatin1String("error")))
        errorMessage = r.string(*error, QLatin1String("message"));
    if (!r.ok)
        return std::unexpected(malformed());

    if (errorMessage) {
        m_terminal = true;
        auto detail = providerErrorDetail(payload);
        const QString text = detail ? truncatedWithEllipsis(redactSecrets(*detail, m_secrets), 600) : providerStoppedMessage();
        return std::unexpected(AIProviderError::responseFailed(text));
    }

    AIStreamEvents events;
    if (!choices.empty()) {
        const Choice& choice = choices.front();
        if (choice.content && !choice.content->isEmpty()) {
            events = m_thinkTags.feed(*choice.content);
        } else if (choice.hasDelta) {
            std::optional<QString> reasoning;
            if (choice.reasoning && !choice.reasoning->isEmpty())
                reasoning = choice.reasoning;
            else if (choice.reasoningContent && !choice.reasoningContent->isEmpty())
                reasoning = choice.reasoningContent;
            else if (choice.detailsText && !choice.detailsText->isEmpty())
                reasoning = choice.detailsText;
            if (reasoning) {
                events.push_back(AIStreamEvent::makeThinking());
                events.push_back(AIStreamEvent::makeReasoning(*reasoning));
            }
        }
        for (const ToolFragment& f : choice.tools) {
            PartialToolCall& entry = m_partialToolCalls[f.index.value_or(0)];
            if (f.id && !f.id->isEmpty())
                entry.id = *f.id;
            if (f.name && !f.name->isEmpty())
                entry.name = *f.name;
            if (f.arguments)
                entry.arguments.append(*f.arguments);
            if (f.signature)
                entry.thoughtSignature = f.signature;
        }
        if (choice.finishReason == QStringLiteral("tool_calls"))
            releaseToolCalls(events);
    }
    if (usage) {
        if (promptTokens)
            m_usage.inputTokens = promptTokens;
        if (completionTokens)
            m_usage.outputTokens = completionTokens;
        if (reasoningTokens)
            m_usage.reasoningTokens = reasoningTokens;
        if (cost)
            m_usage.costUSD = cost;
        events.push_back(AIStreamEvent::makeUsage(m_usage));
    }
    return events;
}

AIResult<AIStreamEvents> AIStreamDecoder::decodeAnthropicEvent(const QByteArray& payload)
{
    auto parsed = parseObject(payload);
    if (!parsed)
        return std::unexpected(malformed());
    StrictReader r;
    const QJsonObject& event = *parsed;
    const auto type = r.string(event, QLatin1String("type"));
    const auto indexValue = r.integer(event, QLatin1String("index"));
    struct Usage {
        std::optional<qint64> input, output, cacheRead, cacheCreation;
    };
    auto readUsage = [&r](const QJsonObject& u) {
        return Usage{r.integer(u, QLatin1String("input_tokens")), r.integer(u, QLatin1String("output_tokens")),
                     r.integer(u, QLatin1String("cache_read_input_tokens")),
                     r.integer(u, QLatin1String("cache_creation_input_tokens"))};
    };
    std::optional<QString> deltaType, deltaText, deltaThinking, partialJSON, stopReason, citationURL;
    bool hasDelta = false;
    if (auto delta = r.object(event, QLatin1String("delta"))) {
        hasDelta = true;
        deltaType = r.string(*delta, QLatin1String("type"));
        deltaText = r.string(*delta, QLatin1String("text"));
        deltaThinking = r.string(*delta, QLatin1String("thinking"));
        partialJSON = r.string(*delta, QLatin1String("partial_json"));
        stopReason = r.string(*delta, QLatin1String("stop_reason"));
        if (auto citation = r.object(*delta, QLatin1String("citation")))
            citationURL = r.string(*citation, QLatin1String("url"));
    }
    std::optional<QString> blockType, blockID, blockName;
    const auto block = r.object(event, QLatin1String("content_block"));
    if (block) {
        blockType = r.string(*block, QLatin1String("type"));
        blockID = r.string(*block, QLatin1String("id"));
        blockName = r.string(*block, QLatin1String("name"));
    }
    std::optional<Usage> topUsage, messageUsage;
    if (auto u = r.object(event, QLatin1String("usage")))
        topUsage = readUsage(*u);
    if (auto message = r.object(event, QLatin1String("message"))) {
        if (auto u = r.object(*message, QLatin1String("usage")))
            messageUsage = readUsage(*u);
    }
    std::optional<QString> errorType, errorMessage;
    if (auto error = r.object(event, QLatin1String("error"))) {
        errorType = r.string(*error, QLatin1String("type"));
        errorMessage = r.string(*error, QLatin1String("message"));
    }
    if (!r.ok || !type)
        return std::unexpected(malformed());

    const qint64 index = indexValue.value_or(0);
    AIStreamEvents events;
    if (*type == QStringLiteral("message_start")) {
        if (messageUsage) {
            if (messageUsage->input)
                m_usage.inputTokens = messageUsage->input;
            if (messageUsage->cacheRead || messageUsage->cacheCreation)
                m_usage.cachedInputTokens = messageUsage->cacheRead.value_or(0) + messageUsage->cacheCreation.value_or(0);
        }
        events.push_back(AIStreamEvent::makeUsage(m_usage));
    } else if (*type == QStringLiteral("content_block_start")) {
        if (!blockType)
            return events;
        if (*blockType == QStringLiteral("tool_use")) {
            m_partialToolCalls[index] = PartialToolCall{blockID.value_or(QString()), blockName.value_or(QString()), {}, {}};
        } else if (*blockType == QStringLiteral("server_tool_use")) {
            if (blockName == QStringLiteral("web_search")) {
                m_searchIndex = index;
                m_searchInput.clear();
                events.push_back(AIStreamEvent::makeSearching());
            }
        } else if (*blockType == QStringLiteral("web_search_tool_result")) {
            m_searchIndex.reset();
            std::optional<QString> query;
            if (auto input = parseObject(m_searchInput.toUtf8())) {
                if (input->value(QStringLiteral("query")).isString())
                    query = input->value(QStringLiteral("query")).toString();
            }
            events.push_back(AIStreamEvent::makeSearched(query));
        }
    } else if (*type == QStringLiteral("content_block_delta")) {
        if (!hasDelta || !deltaType)
            return events;
        if (*deltaType == QStringLiteral("text_delta")) {
            if (deltaText && !deltaText->isEmpty()) {
                m_citations.text.append(*deltaText);
                events.push_back(AIStreamEvent::makeText(*deltaText));
            }
        } else if (*deltaType == QStringLiteral("input_json_delta")) {
            const QString fragment = partialJSON.value_or(QString());
            if (m_searchIndex && *m_searchIndex == index) {
                m_searchInput.append(fragment);
            } else if (auto it = m_partialToolCalls.find(index); it != m_partialToolCalls.end()) {
                it->second.arguments.append(fragment);
            }
        } else if (*deltaType == QStringLiteral("citations_delta")) {
            if (citationURL)
                m_citedURLs[index].append(*citationURL);
        } else if (*deltaType == QStringLiteral("thinking_delta")) {
            events.push_back(AIStreamEvent::makeThinking());
            if (deltaThinking && !deltaThinking->isEmpty())
                events.push_back(AIStreamEvent::makeReasoning(*deltaThinking));
        }
    } else if (*type == QStringLiteral("content_block_stop")) {
        const QStringList urls = m_citedURLs.contains(index) ? m_citedURLs[index] : QStringList();
        m_citedURLs.erase(index);
        QString suffixes;
        for (const QString& url : urls) {
            if (auto suffix = m_citations.link(url))
                suffixes.append(*suffix);
        }
        if (!suffixes.isEmpty())
            events.push_back(AIStreamEvent::makeText(suffixes));
    } else if (*type == QStringLiteral("message_delta")) {
        if (topUsage && topUsage->output)
            m_usage.outputTokens = topUsage->output;
        events.push_back(AIStreamEvent::makeUsage(m_usage));
        if (stopReason == QStringLiteral("tool_use"))
            releaseToolCalls(events);
    } else if (*type == QStringLiteral("message_stop")) {
        m_terminal = true;
        releaseToolCalls(events);
        events.push_back(AIStreamEvent::makeFinished());
    } else if (*type == QStringLiteral("error")) {
        m_terminal = true;
        QString summary = providerStoppedMessage();
        if (errorType == QStringLiteral("authentication_error"))
            summary = providerStatusMessage(401, std::nullopt);
        else if (errorType == QStringLiteral("rate_limit_error"))
            summary = providerStatusMessage(429, std::nullopt);
        return std::unexpected(AIProviderError::responseFailed(composeProviderMessage(summary, errorMessage, m_secrets)));
    }
    return events;
}

} // namespace kv
