/*
 * Turns the JSON payloads of a streamed model answer into one common sequence of events, whichever
 * of three API shapes they come in. AIStreamDecoder::feed takes payloads in stream order and hands
 * them to the decoder for its shape, with chat text passing through AIThinkTagDecoder and cited
 * URLs through AICitationLinker. Partial tool calls, usage totals, held-back text and the answer
 * so far live across payloads, so one decoder serves one stream. Once m_terminal is set, by a
 * finish or an error, later payloads are skipped. Call finish when the stream ends, because it
 * decodes what the SSE parser still holds and releases text kept back as a possible tag.
 */
#include "ai/providers/stream_decoder.h"

#include "ai/providers/provider_errors.h"
#include "platform/lazy/lazy_simdjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <simdjson.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace kv {

namespace {

// Event payloads are parsed with simdjson: a whole streamed answer is tens of thousands of small
// JSON documents, and Qt's JSON reader (which builds a complete value tree in UTF-16) was the
// main cost of decoding. The parsed document lives in a parser of the thread's own and is valid
// until the next payload is parsed on that thread.
using JSONObject = simdjson::dom::object;
using JSONArray = simdjson::dom::array;
using JSONElement = simdjson::dom::element;

// A parser that once read a large document gives its memory back before the next one.
constexpr std::size_t kKeptParserCapacity = 1 << 20;

// A payload that did not parse; when simdjson itself could not be loaded, the answer says so.
AIProviderError unparsed()
{
    if (!lazy::simdjsonAvailable())
        return AIProviderError::unavailable(
            QStringLiteral("The answer could not be read: Kestrova's JSON reader (simdjson) could not be loaded."));
    return AIProviderError::malformed();
}

// The returned object is a view into this thread's parser, so whatever must outlive the next call
// has to be copied out, as text() does. Valid JSON whose root is not an object, such as [1], gives
// nothing, just like a syntax error.
std::optional<JSONObject> parsePayload(const QByteArray& payload)
{
    // Returning here also keeps the thread_local below from being constructed, which happens when
    // control first reaches its declaration.
    if (!lazy::simdjsonAvailable())
        return std::nullopt;
    struct PayloadParser {
        simdjson::dom::parser parser;
        std::string padded;
    };
    thread_local PayloadParser state;
    // The check runs before a parse and not after one, because the caller is still reading the
    // previous document until then. After a 3 MiB payload the memory stays until the next call,
    // which drops both the parser and the padded copy.
    if (state.parser.capacity() > kKeptParserCapacity) {
        state.parser = simdjson::dom::parser();
        state.padded = std::string();
    }
    const std::size_t size = std::size_t(payload.size());
    // simdjson may read up to SIMDJSON_PADDING bytes past the end of its input, so the buffer must
    // be that much longer than the payload. It grows but does not shrink here; bytes left from a
    // longer payload do no harm, since the parser is told the real size.
    if (state.padded.size() < size + simdjson::SIMDJSON_PADDING)
        state.padded.resize(size + simdjson::SIMDJSON_PADDING);
    std::memcpy(state.padded.data(), payload.constData(), size);
    JSONElement root;
    JSONObject object;
    // The false says the input is already padded, which spares a second copy inside simdjson. Each
    // get returns an error code, so a true condition means failure; the object is asked for only
    // when the parse succeeded.
    if (state.parser.parse(state.padded.data(), size, false).get(root) || root.get_object().get(object))
        return std::nullopt;
    return object;
}

// Copies into a QString, which unlike the view stays valid after the next payload is parsed.
QString text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// A member that is present and not null.
std::optional<JSONElement> member(JSONObject o, std::string_view key)
{
    // An absent key is an error code from at_key and null is a real element; both end up as
    // nothing, so callers need not tell them apart.
    JSONElement e;
    if (o.at_key(key).get(e) || e.is_null())
        return std::nullopt;
    return e;
}

// Lenient reads: a member of another type is the same as an absent one.
std::optional<std::string_view> stringMember(JSONObject o, std::string_view key)
{
    // The view points into the parsed document and has that document's lifetime.
    std::string_view value;
    if (auto e = member(o, key); e && !e->get_string().get(value))
        return value;
    return std::nullopt;
}

std::optional<JSONObject> objectMember(JSONObject o, std::string_view key)
{
    JSONObject value;
    if (auto e = member(o, key); e && !e->get_object().get(value))
        return value;
    return std::nullopt;
}

std::optional<JSONArray> arrayMember(JSONObject o, std::string_view key)
{
    JSONArray value;
    if (auto e = member(o, key); e && !e->get_array().get(value))
        return value;
    return std::nullopt;
}

// Reads through double, so 12 and 12.0 both give 12, while 12.5 or a string gives nothing. Unlike
// StrictReader::integer, a bad value does not reject the payload.
std::optional<qint64> wholeNumber(std::optional<JSONElement> e)
{
    double d = 0;
    if (!e || e->get_double().get(d) || std::floor(d) != d)
        return std::nullopt;
    return qint64(d);
}

// Reads members strictly: absent or null is nothing, a value of another type marks the
// payload undecodable.
struct StrictReader {
    // Goes from true to false and is not set back, so a decoder can read all its members first and
    // test once before it acts. For example, an "index" of "0" in quotes clears it, while a
    // missing index does not.
    bool ok = true;

    // The UTF-8 bytes, valid while the payload's document is.
    std::optional<std::string_view> view(JSONObject o, std::string_view key)
    {
        const auto v = member(o, key);
        if (!v)
            return std::nullopt;
        std::string_view value;
        if (v->get_string().get(value)) {
            ok = false;
            return std::nullopt;
        }
        return value;
    }
    std::optional<QString> string(JSONObject o, std::string_view key)
    {
        const auto value = view(o, key);
        return value ? std::optional<QString>(text(*value)) : std::nullopt;
    }
    std::optional<qint64> integer(JSONObject o, std::string_view key)
    {
        const auto v = member(o, key);
        if (!v)
            return std::nullopt;
        double d = 0;
        // The bound sits just under the largest qint64, about 9.22e18, so the cast below cannot
        // overflow. Fractions such as 1.5 are refused as well.
        if (v->get_double().get(d) || std::floor(d) != d || std::abs(d) > 9.0e18) {
            ok = false;
            return std::nullopt;
        }
        return qint64(d);
    }
    std::optional<double> number(JSONObject o, std::string_view key)
    {
        const auto v = member(o, key);
        if (!v)
            return std::nullopt;
        double d = 0;
        // Whole and fractional numbers are both accepted here, so a cost of 0 reads as well as
        // 0.0031.
        if (v->get_double().get(d)) {
            ok = false;
            return std::nullopt;
        }
        return d;
    }
    std::optional<JSONObject> object(JSONObject o, std::string_view key)
    {
        const auto v = member(o, key);
        if (!v)
            return std::nullopt;
        JSONObject value;
        if (v->get_object().get(value)) {
            ok = false;
            return std::nullopt;
        }
        return value;
    }
    // An array whose elements must all be objects.
    std::optional<std::vector<JSONObject>> objects(JSONObject o, std::string_view key)
    {
        const auto v = member(o, key);
        if (!v)
            return std::nullopt;
        JSONArray array;
        if (v->get_array().get(array)) {
            ok = false;
            return std::nullopt;
        }
        // An empty array gives an empty vector, not nothing, so the caller can tell it from an
        // absent key. A single element of another type, as in [{}, 3], rejects the whole list.
        std::vector<JSONObject> out;
        for (JSONElement element : array) {
            JSONObject value;
            if (element.get_object().get(value)) {
                ok = false;
                return std::nullopt;
            }
            out.push_back(value);
        }
        return out;
    }
};

// Qt's reader, for the rare payloads whose values are kept whole or that are JSON inside JSON.
std::optional<QJsonObject> parseObject(const QByteArray& payload)
{
    // Empty input is a parse error to Qt, so a search block that sent no input ends up as nothing
    // here.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// True for an empty string too; emitReasoning returns before it could ask about one.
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

// One event, moved in (a braced list would copy it).
AIStreamEvents single(AIStreamEvent event)
{
    AIStreamEvents events;
    events.push_back(std::move(event));
    return events;
}

const QString openingTag = QStringLiteral("<think>");
const QString closingTag = QStringLiteral("</think>");

} // namespace

// Builds the Markdown suffix for a cited URL, or nothing if the URL should not be linked. It
// changes state: a URL that passes all checks is remembered, so asking a second time for the same
// one gives nothing.
std::optional<QString> AICitationLinker::link(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || url.isEmpty())
        return std::nullopt;
    // The scheme as written, in lower case; a string without a colon has none (QUrl would read
    // "https" alone as a relative path).
    const qsizetype colon = url.indexOf(u':');
    const QString scheme = colon > 0 ? url.left(colon) : QString();
    // The comparison is case-sensitive, so a URL whose scheme is written in capitals gets no link.
    if (scheme != QStringLiteral("https") && scheme != QStringLiteral("http"))
        return std::nullopt;
    // A URL the answer already spells out is not repeated as a citation. The decoders must
    // therefore append answer text to this field as it arrives. The suffixes made here are not
    // added to it, which is why the linked set is needed as well.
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
    // A bare parenthesis in the target could end the Markdown link early, so a path ending in
    // a_(b) is written a_%28b%29. The linked set keeps the URL as it was received.
    QString target = url;
    target.replace(u'(', QStringLiteral("%28")).replace(u')', QStringLiteral("%29"));
    return QStringLiteral(" ([") + label + QStringLiteral("](") + target + QStringLiteral("))");
}

// Splits text into reasoning and answer even when a tag is cut across pieces. The phase moves
// forward only: from undecided to reasoning or straight to answer, and from reasoning to answer. A
// <think> that appears later in the answer is therefore plain text.
AIStreamEvents AIThinkTagDecoder::feed(const QString& piece)
{
    if (m_phase == Phase::answer)
        return emitAnswer(piece);
    m_buffer.append(piece);
    if (m_phase == Phase::undecided) {
        // Leading whitespace is ignored for the test but stays in m_buffer, so an answer of " Hi"
        // keeps its space. While the rest could still become the tag, as with "\n<th" or
        // whitespace alone, nothing is emitted and the next piece decides.
        const QString rest = withoutLeadingWhitespace(m_buffer);
        if (rest.startsWith(openingTag)) {
            // Control runs on into the search for the closing tag, because the same piece may hold
            // the whole reasoning and the start of the answer.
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
        // Both parts are copied out before the buffer is cleared, and the reasoning is emitted
        // first to keep stream order.
        const QString reasoning = m_buffer.left(close);
        const QString answer = m_buffer.mid(close + closingTag.size());
        m_buffer.clear();
        AIStreamEvents events = emitReasoning(reasoning);
        // Whitespace still held here means the block had no real reasoning, so it is dropped:
        // "<think>\n</think>Hi" gives just the text "Hi".
        m_reasoningWhitespace.clear();
        m_phase = Phase::answer;
        // Must be set before emitAnswer runs, so that the blank lines models tend to put after the
        // closing tag are removed from this piece too.
        m_trimmingAnswer = true;
        for (AIStreamEvent& e : emitAnswer(answer))
            events.push_back(std::move(e));
        return events;
    }
    // Finds the longest end of the buffer that could begin the closing tag. With "done</th" the
    // count starts at 7 and drops to 4, where "</th" matches; "done" goes out and "</th" waits.
    // One less than the tag's length is enough, since a complete tag was found above.
    qsizetype n = std::min<qsizetype>(closingTag.size() - 1, m_buffer.size());
    while (n > 0 && !closingTag.startsWith(QStringView(m_buffer).right(n)))
        --n;
    const QString emitted = m_buffer.left(m_buffer.size() - n);
    m_buffer = m_buffer.right(n);
    return emitReasoning(emitted);
}

// Releases what was held back: an unfinished opening tag such as "<thi" turns out to be answer
// text, and an unfinished closing tag belongs to the reasoning. Whitespace-only reasoning is
// dropped. A second call yields nothing, because the phase is then answer and the buffer is empty.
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
    // Trimming stays on across pieces until something other than whitespace arrives: "\n" gives no
    // event and a following "\nHi" gives "Hi".
    if (m_trimmingAnswer)
        text = withoutLeadingWhitespace(text);
    if (text.isEmpty())
        return {};
    m_trimmingAnswer = false;
    return single(AIStreamEvent::makeText(std::move(text)));
}

AIStreamEvents AIThinkTagDecoder::emitReasoning(const QString& text)
{
    if (text.isEmpty())
        return {};
    // Once real reasoning has been sent, whitespace is part of it and passes through unchanged.
    if (m_hasReasoning)
        return {AIStreamEvent::makeThinking(), AIStreamEvent::makeReasoning(text)};
    // Leading whitespace waits until a visible character follows, then goes out with it: "\n"
    // gives nothing and a following "Let" gives "\nLet" in one event. This keeps an empty think
    // block from showing as reasoning.
    m_reasoningWhitespace.append(text);
    if (isWhitespaceOnly(m_reasoningWhitespace))
        return {};
    m_hasReasoning = true;
    return {AIStreamEvent::makeThinking(), AIStreamEvent::makeReasoning(std::exchange(m_reasoningWhitespace, QString()))};
}

// Decodes one Responses event with the lenient readers, so an oddly typed optional member counts
// as absent. Missing type, delta or output, and incomplete function calls, are errors. On success
// it may return no events at all.
AIResult<AIStreamEvents> AIResponsesDecoder::decode(const QByteArray& payload)
{
    const auto parsed = parsePayload(payload);
    const auto typeValue = parsed ? stringMember(*parsed, "type") : std::nullopt;
    // A payload that parsed but has no type is malformed; one that did not parse goes through
    // unparsed(), which can name a JSON library that failed to load.
    if (!typeValue)
        return std::unexpected(parsed ? AIProviderError::malformed() : unparsed());
    const JSONObject event = *parsed;
    const std::string_view type = *typeValue;
    if (type == "response.output_text.delta" || type == "response.refusal.delta") {
        const auto delta = stringMember(event, "delta");
        if (!delta)
            return std::unexpected(AIProviderError::malformed());
        if (delta->empty())
            return AIStreamEvents{};
        QString piece = text(*delta);
        // Recorded before the text is moved into the event, because link() compares later
        // citations with what the answer already says.
        m_citations.text.append(piece);
        return single(AIStreamEvent::makeText(std::move(piece)));
    }
    if (type == "response.output_item.added") {
        const auto item = objectMember(event, "item");
        const auto itemType = item ? stringMember(*item, "type") : std::nullopt;
        if (itemType == "reasoning")
            return AIStreamEvents{AIStreamEvent::makeThinking()};
        if (itemType == "web_search_call")
            return AIStreamEvents{AIStreamEvent::makeSearching()};
        return AIStreamEvents{};
    }
    if (type == "response.output_item.done") {
        const auto item = objectMember(event, "item");
        if (!item || stringMember(*item, "type") != "web_search_call")
            return AIStreamEvents{};
        std::optional<QString> query;
        if (const auto action = objectMember(*item, "action")) {
            if (const auto one = stringMember(*action, "query")) {
                query = text(*one);
            } else if (const auto queries = arrayMember(*action, "queries"); queries && queries->size() > 0) {
                // The first query stands for the search, but only if the whole list is strings:
                // ["a", "b"] gives "a", and ["a", 3] gives no query. The searched event is sent
                // either way, so a search that was announced also ends.
                bool allStrings = true;
                for (JSONElement q : *queries)
                    allStrings = allStrings && q.is_string();
                std::string_view first;
                if (allStrings && !queries->at(0).get_string().get(first))
                    query = text(first);
            }
        }
        return AIStreamEvents{AIStreamEvent::makeSearched(query)};
    }
    if (type == "response.output_text.annotation.added") {
        const auto annotation = objectMember(event, "annotation");
        if (!annotation || stringMember(*annotation, "type") != "url_citation")
            return AIStreamEvents{};
        const auto url = stringMember(*annotation, "url");
        if (!url)
            return AIStreamEvents{};
        // The link follows as a text event of its own, at the point in the stream where the
        // annotation came.
        if (auto suffix = m_citations.link(text(*url)))
            return AIStreamEvents{AIStreamEvent::makeText(*suffix)};
        return AIStreamEvents{};
    }
    if (type == "response.completed") {
        const auto response = objectMember(event, "response");
        const auto output = response ? arrayMember(*response, "output") : std::nullopt;
        if (!output)
            return std::unexpected(AIProviderError::malformed());
        // Calls are gathered apart from the events because the response output has to precede
        // them, and because one bad item must reject the payload before any call is handed on.
        AIStreamEvents calls;
        for (JSONElement element : *output) {
            JSONObject o;
            if (element.get_object().get(o))
                return std::unexpected(AIProviderError::malformed());
            if (stringMember(o, "type") != "function_call")
                continue;
            const auto id = stringMember(o, "call_id");
            const auto name = stringMember(o, "name");
            const auto arguments = stringMember(o, "arguments");
            // Arguments may be an empty string but must be present; id and name must also have
            // content, since the call's result is matched by its id.
            if (!id || id->empty() || !name || name->empty() || !arguments)
                return std::unexpected(AIProviderError::malformed());
            calls.push_back(AIStreamEvent::makeToolCallRequested(AIToolCall{text(*id), text(*name), text(*arguments), std::nullopt}));
        }
        AIStreamEvents events;
        if (!calls.empty()) {
            // The output items go back whole in the next round's input.
            std::vector<JSONValue> list;
            // The second, slower parse is paid for only when there are tool calls. The items must
            // outlast this payload, which simdjson's views would not.
            if (const auto whole = parseObject(payload)) {
                const QJsonArray items = whole->value(QStringLiteral("response")).toObject().value(QStringLiteral("output")).toArray();
                for (const QJsonValue& item : items)
                    list.push_back(JSONValue::fromQJsonValue(item));
            }
            events.push_back(AIStreamEvent::makeResponseOutput(std::move(list)));
            for (AIStreamEvent& call : calls)
                events.push_back(std::move(call));
        }
        // Usage is optional and read leniently, so a bad count leaves its field unset and does not
        // spoil a completed answer. It goes out before the finished event, which stays last.
        if (const auto u = objectMember(*response, "usage")) {
            AIUsage usage;
            usage.inputTokens = wholeNumber(member(*u, "input_tokens"));
            usage.outputTokens = wholeNumber(member(*u, "output_tokens"));
            if (const auto details = objectMember(*u, "output_tokens_details"))
                usage.reasoningTokens = wholeNumber(member(*details, "reasoning_tokens"));
            events.push_back(AIStreamEvent::makeUsage(usage));
        }
        events.push_back(AIStreamEvent::makeFinished());
        m_terminal = true;
        return events;
    }
    if (type == "response.failed" || type == "response.incomplete" || type == "error") {
        // Failed and incomplete events wrap their details in "response"; where that is absent, the
        // event itself is searched. The first hit wins in the order error message, own message,
        // incomplete reason, so {"type":"error","message":"busy"} gives "busy".
        const JSONObject body = objectMember(event, "response").value_or(event);
        std::optional<QString> detail;
        const auto error = objectMember(body, "error");
        const auto incomplete = objectMember(body, "incomplete_details");
        if (const auto errorMessage = error ? stringMember(*error, "message") : std::nullopt)
            detail = text(*errorMessage);
        else if (const auto ownMessage = stringMember(body, "message"))
            detail = text(*ownMessage);
        else if (const auto reason = incomplete ? stringMember(*incomplete, "reason") : std::nullopt)
            detail = text(*reason);
        m_terminal = true;
        return std::unexpected(
            AIProviderError::responseFailed(composeProviderMessage(providerStoppedMessage(), detail, m_secrets)));
    }
    // Other event types are not errors; they simply produce nothing, so the stream goes on.
    return AIStreamEvents{};
}

// Members are initialised in the order they are declared, so m_secrets must be declared before
// m_responses: it copies the parameter that m_responses then moves from.
AIStreamDecoder::AIStreamDecoder(AIAPIShape shape, QStringList secrets)
    : m_shape(shape)
    , m_secrets(secrets)
    , m_responses(std::move(secrets))
{
}

// Also used when strict reading failed. The library is loaded in that case, so the plain malformed
// error comes out.
AIProviderError AIStreamDecoder::malformed()
{
    m_terminal = true;
    return unparsed();
}

AIStreamBatch AIStreamDecoder::feed(const QStringList& payloads)
{
    QList<QByteArray> bytes;
    bytes.reserve(payloads.size());
    for (const QString& payload : payloads)
        bytes.append(payload.toUtf8());
    return feed(bytes);
}

// Events decoded before a failing payload are returned together with the error, so the caller
// should deliver batch.events first and then look at batch.error.
AIStreamBatch AIStreamDecoder::feed(const QList<QByteArray>& payloads)
{
    AIStreamBatch batch;
    AIStreamEvents& events = batch.events;
    for (const QByteArray& payload : payloads) {
        if (m_terminal)
            continue;
        // The marker is not JSON and has to be caught before decoding. The Responses shape has no
        // such case: its own closing event sets m_terminal, and a marker after that is skipped
        // above.
        if (payload == "[DONE]" && m_shape != AIAPIShape::openAIResponses) {
            m_terminal = true;
            if (m_shape == AIAPIShape::openAICompatible) {
                for (AIStreamEvent& e : m_thinkTags.finish())
                    events.push_back(std::move(e));
            }
            // Held-back text comes first, then tool calls, then the finished event, so nothing
            // follows the finish.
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
            // Copied out so that the check at the top of the loop covers all three shapes.
            m_terminal = m_responses.isTerminal();
            break;
        }
        if (!decoded) {
            // The Responses decoder does not set its own flag for a malformed payload, so it is
            // set here for whichever decoder failed.
            m_terminal = true;
            // Text held back in case it began a tag is the answer's too, and nothing follows it.
            if (m_shape == AIAPIShape::openAICompatible) {
                for (AIStreamEvent& e : m_thinkTags.finish())
                    events.push_back(std::move(e));
            }
            batch.error = std::move(decoded.error());
            return batch;
        }
        for (AIStreamEvent& e : *decoded)
            events.push_back(std::move(e));
    }
    return batch;
}

AIStreamBatch AIStreamDecoder::finish()
{
    // A stream may end without the blank line that closes its last event; those bytes are decoded
    // here as one more payload.
    AIStreamBatch batch = feed(m_parser.finishBytes());
    if (batch.error)
        return batch;
    // If the stream already ended, the tag decoder was flushed then. No finished event is added
    // and unfinished tool calls are not released, so a call whose arguments were cut off halfway
    // is not requested.
    if (m_shape == AIAPIShape::openAICompatible && !m_terminal) {
        for (AIStreamEvent& e : m_thinkTags.finish())
            batch.events.push_back(std::move(e));
    }
    return batch;
}

// Gives up the whole answer: the collected fragments are freed at once and m_terminal stops
// further payloads from building new ones.
std::unexpected<AIProviderError> AIStreamDecoder::toolCallTooLarge()
{
    m_terminal = true;
    m_partialToolCalls.clear();
    m_toolCallsAtIndex.clear();
    m_searchInput.clear();
    return std::unexpected(AIProviderError::responseFailed(toolCallTooLargeMessage()));
}

void AIStreamDecoder::releaseToolCalls(AIStreamEvents& out)
{
    // Taking the map out first makes a repeated call harmless: after "tool_calls" released them,
    // the closing marker finds none left. Entries that never got a name cannot be run and are
    // dropped.
    auto calls = std::exchange(m_partialToolCalls, {});
    m_toolCallsAtIndex.clear();
    for (auto& [key, call] : calls) {
        if (call.name.isEmpty())
            continue;
        out.push_back(AIStreamEvent::makeToolCallRequested(
            AIToolCall{call.id, call.name, call.arguments, call.thoughtSignature}));
    }
}

// Works in two stages: the chunk is first read completely into local values, then applied. A
// member of the wrong type is thus found before tag, tool call or usage state has changed.
AIResult<AIStreamEvents> AIStreamDecoder::decodeChatCompletionsChunk(const QByteArray& payload)
{
    const auto parsed = parsePayload(payload);
    if (!parsed)
        return std::unexpected(malformed());
    StrictReader r;
    const JSONObject chunk = *parsed;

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
    if (auto list = r.objects(chunk, "choices")) {
        for (JSONObject c : *list) {
            Choice choice;
            if (auto delta = r.object(c, "delta")) {
                choice.hasDelta = true;
                choice.content = r.string(*delta, "content");
                choice.reasoning = r.string(*delta, "reasoning");
                choice.reasoningContent = r.string(*delta, "reasoning_content");
                if (auto details = r.objects(*delta, "reasoning_details")) {
                    QString joined;
                    for (JSONObject d : *details) {
                        if (auto t = r.string(d, "text"))
                            joined.append(*t);
                    }
                    choice.detailsText = joined;
                }
                if (auto calls = r.objects(*delta, "tool_calls")) {
                    for (JSONObject call : *calls) {
                        ToolFragment f;
                        f.index = r.integer(call, "index");
                        f.id = r.string(call, "id");
                        if (auto function = r.object(call, "function")) {
                            f.name = r.string(*function, "name");
                            f.arguments = r.string(*function, "arguments");
                        }
                        if (auto extra = r.object(call, "extra_content")) {
                            if (auto google = r.object(*extra, "google"))
                                f.signature = r.string(*google, "thought_signature");
                        }
                        choice.tools.push_back(std::move(f));
                    }
                }
            }
            choice.finishReason = r.string(c, "finish_reason");
            choices.push_back(std::move(choice));
        }
    }
    std::optional<qint64> promptTokens, completionTokens, reasoningTokens;
    std::optional<double> cost;
    const auto usage = r.object(chunk, "usage");
    if (usage) {
        promptTokens = r.integer(*usage, "prompt_tokens");
        completionTokens = r.integer(*usage, "completion_tokens");
        if (auto details = r.object(*usage, "completion_tokens_details"))
            reasoningTokens = r.integer(*details, "reasoning_tokens");
        cost = r.number(*usage, "cost");
    }
    std::optional<QString> errorMessage;
    if (auto error = r.object(chunk, "error"))
        errorMessage = r.string(*error, "message");
    if (!r.ok)
        return std::unexpected(malformed());

    // Checked before the choices, so a chunk that carries an error message adds no text or calls.
    if (errorMessage) {
        m_terminal = true;
        auto detail = providerErrorDetail(payload);
        // Secrets are removed before the text is cut to 600, because a secret sliced at the cut
        // would no longer match.
        const QString text = detail ? truncatedWithEllipsis(redactSecrets(*detail, m_secrets), 600) : providerStoppedMessage();
        return std::unexpected(AIProviderError::responseFailed(text));
    }

    AIStreamEvents events;
    if (!choices.empty()) {
        // All choices were checked for type above, but the first one alone feeds the answer.
        const Choice& choice = choices.front();
        // Content goes through the tag decoder, since some models put their reasoning inline. The
        // separate reasoning fields count only when content is absent or empty.
        if (choice.content && !choice.content->isEmpty()) {
            events = m_thinkTags.feed(*choice.content);
        } else if (choice.hasDelta) {
            // Just one field is taken, the first with text, so reasoning that a provider repeats
            // under two names appears once.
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
            const qint64 index = f.index.value_or(0);
            // A new index starts at place 0, and the reference lets an increment last into later
            // chunks. Two whole calls without an index, ids "a" and "b", land at {0, 0} and {0,
            // 1}; a following fragment with arguments alone joins the second.
            int& place = m_toolCallsAtIndex[index];
            // Gemini's compatible endpoint sends parallel calls whole, one after another, all
            // without an index (or all at 0): a fragment with a name of its own and a new id
            // where a call already stands starts the next call instead of running its arguments
            // into the first one's.
            const auto standing = m_partialToolCalls.find({index, place});
            if (standing != m_partialToolCalls.end() && f.id && !f.id->isEmpty() && f.name && !f.name->isEmpty() &&
                !standing->second.id.isEmpty() && standing->second.id != *f.id)
                ++place;
            PartialToolCall& entry = m_partialToolCalls[{index, place}];
            // Id and name replace what stands, while arguments are appended, because only the
            // arguments arrive in pieces. Empty strings in later fragments must not wipe the id or
            // name.
            if (f.id && !f.id->isEmpty())
                entry.id = *f.id;
            if (f.name && !f.name->isEmpty())
                entry.name = *f.name;
            if (f.arguments) {
                // Tested before appending, so the stored arguments never exceed the limit;
                // reaching it exactly is allowed.
                if (entry.arguments.size() + f.arguments->size() > kMaxToolCallArgumentCharacters)
                    return toolCallTooLarge();
                entry.arguments.append(*f.arguments);
            }
            if (f.signature)
                entry.thoughtSignature = f.signature;
        }
        // Calls are released as soon as the provider says they are complete. With another finish
        // reason they wait for the closing marker.
        if (choice.finishReason == QStringLiteral("tool_calls"))
            releaseToolCalls(events);
    }
    if (usage) {
        // Counts replace earlier ones field by field and are not summed. If one chunk gives 100
        // prompt tokens and a later one only 20 completion tokens, the second event carries both.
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

// Reads all members an event could have, whatever its type, so one strict check covers them before
// any state changes. The blocks of a message are told apart by index, which ties together their
// start, deltas and stop.
AIResult<AIStreamEvents> AIStreamDecoder::decodeAnthropicEvent(const QByteArray& payload)
{
    const auto parsed = parsePayload(payload);
    if (!parsed)
        return std::unexpected(malformed());
    StrictReader r;
    const JSONObject event = *parsed;
    // This view, like deltaType and blockType, points into the parsed document, so parsePayload
    // must not run again before the last branch has used it. The search input below is parsed with
    // Qt's reader, which leaves it intact.
    const auto type = r.view(event, "type");
    const auto indexValue = r.integer(event, "index");
    struct Usage {
        std::optional<qint64> input, output, cacheRead, cacheCreation;
    };
    auto readUsage = [&r](JSONObject u) {
        return Usage{r.integer(u, "input_tokens"), r.integer(u, "output_tokens"),
                     r.integer(u, "cache_read_input_tokens"),
                     r.integer(u, "cache_creation_input_tokens")};
    };
    std::optional<std::string_view> deltaType;
    std::optional<QString> deltaText, deltaThinking, partialJSON, stopReason, citationURL;
    bool hasDelta = false;
    if (auto delta = r.object(event, "delta")) {
        hasDelta = true;
        deltaType = r.view(*delta, "type");
        deltaText = r.string(*delta, "text");
        deltaThinking = r.string(*delta, "thinking");
        partialJSON = r.string(*delta, "partial_json");
        stopReason = r.string(*delta, "stop_reason");
        if (auto citation = r.object(*delta, "citation"))
            citationURL = r.string(*citation, "url");
    }
    std::optional<std::string_view> blockType;
    std::optional<QString> blockID, blockName;
    const auto block = r.object(event, "content_block");
    if (block) {
        blockType = r.view(*block, "type");
        blockID = r.string(*block, "id");
        blockName = r.string(*block, "name");
    }
    std::optional<Usage> topUsage, messageUsage;
    if (auto u = r.object(event, "usage"))
        topUsage = readUsage(*u);
    if (auto message = r.object(event, "message")) {
        if (auto u = r.object(*message, "usage"))
            messageUsage = readUsage(*u);
    }
    std::optional<QString> errorType, errorMessage;
    if (auto error = r.object(event, "error")) {
        errorType = r.string(*error, "type");
        errorMessage = r.string(*error, "message");
    }
    if (!r.ok || !type)
        return std::unexpected(malformed());

    // An event without an index is treated as belonging to block 0.
    const qint64 index = indexValue.value_or(0);
    AIStreamEvents events;
    if (*type == "message_start") {
        if (messageUsage) {
            if (messageUsage->input)
                m_usage.inputTokens = messageUsage->input;
            // Cache reads and cache writes are reported as one figure: 1000 read and 200 created
            // give 1200. If one is missing it counts as 0; if both are, the field stays as it was.
            if (messageUsage->cacheRead || messageUsage->cacheCreation)
                m_usage.cachedInputTokens = messageUsage->cacheRead.value_or(0) + messageUsage->cacheCreation.value_or(0);
        }
        events.push_back(AIStreamEvent::makeUsage(m_usage));
    } else if (*type == "content_block_start") {
        if (!blockType)
            return events;
        if (*blockType == "tool_use") {
            // Place is always 0 here because the block index already separates the calls.
            // Arguments start empty and are filled by the input_json_delta events of the same
            // index.
            m_partialToolCalls[{index, 0}] = PartialToolCall{blockID.value_or(QString()), blockName.value_or(QString()), {}, {}};
        } else if (*blockType == "server_tool_use") {
            if (blockName == QStringLiteral("web_search")) {
                // Sends this block's input fragments to m_searchInput, so the provider's own
                // search does not become a tool call for the caller.
                m_searchIndex = index;
                m_searchInput.clear();
                events.push_back(AIStreamEvent::makeSearching());
            }
        } else if (*blockType == "web_search_tool_result") {
            // The result block follows the search's input, so the collected JSON is complete and
            // can be read now. If it does not parse or has no string query, the search is still
            // reported as done, without a query.
            m_searchIndex.reset();
            std::optional<QString> query;
            if (auto input = parseObject(m_searchInput.toUtf8())) {
                if (input->value(QStringLiteral("query")).isString())
                    query = input->value(QStringLiteral("query")).toString();
            }
            events.push_back(AIStreamEvent::makeSearched(query));
        }
    } else if (*type == "content_block_delta") {
        if (!hasDelta || !deltaType)
            return events;
        if (*deltaType == "text_delta") {
            if (deltaText && !deltaText->isEmpty()) {
                m_citations.text.append(*deltaText);
                events.push_back(AIStreamEvent::makeText(*deltaText));
            }
        } else if (*deltaType == "input_json_delta") {
            const QString fragment = partialJSON.value_or(QString());
            // Fragments for a block that is neither the current search nor a known tool call are
            // ignored.
            if (m_searchIndex && *m_searchIndex == index) {
                if (m_searchInput.size() + fragment.size() > kMaxToolCallArgumentCharacters)
                    return toolCallTooLarge();
                m_searchInput.append(fragment);
            } else if (auto it = m_partialToolCalls.find({index, 0}); it != m_partialToolCalls.end()) {
                if (it->second.arguments.size() + fragment.size() > kMaxToolCallArgumentCharacters)
                    return toolCallTooLarge();
                it->second.arguments.append(fragment);
            }
        } else if (*deltaType == "citations_delta") {
            // URLs wait until the block stops, so that links come after its text and do not break
            // into a sentence.
            if (citationURL)
                m_citedURLs[index].append(*citationURL);
        } else if (*deltaType == "thinking_delta") {
            // Sent even when the delta has no text, so the caller can show that the model is
            // thinking.
            events.push_back(AIStreamEvent::makeThinking());
            if (deltaThinking && !deltaThinking->isEmpty())
                events.push_back(AIStreamEvent::makeReasoning(*deltaThinking));
        }
    } else if (*type == "content_block_stop") {
        // The contains test avoids creating an entry for a block without citations. Erasing the
        // list lets a later block with the same index start empty.
        const QStringList urls = m_citedURLs.contains(index) ? m_citedURLs[index] : QStringList();
        m_citedURLs.erase(index);
        QString suffixes;
        for (const QString& url : urls) {
            // A URL cited several times gives one suffix, because link() remembers it; the
            // suffixes are joined into a single text event.
            if (auto suffix = m_citations.link(url))
                suffixes.append(*suffix);
        }
        if (!suffixes.isEmpty())
            events.push_back(AIStreamEvent::makeText(suffixes));
    } else if (*type == "message_delta") {
        // The new output count replaces the old one: 50 followed by 80 reports 80. Input counts
        // from message_start stay in m_usage and go out again with it.
        if (topUsage && topUsage->output)
            m_usage.outputTokens = topUsage->output;
        events.push_back(AIStreamEvent::makeUsage(m_usage));
        if (stopReason == QStringLiteral("tool_use"))
            releaseToolCalls(events);
    } else if (*type == "message_stop") {
        m_terminal = true;
        // Releases calls still held when the stop reason was not "tool_use"; otherwise the map is
        // already empty and this adds nothing.
        releaseToolCalls(events);
        events.push_back(AIStreamEvent::makeFinished());
    } else if (*type == "error") {
        m_terminal = true;
        // Two error types borrow the wording used for HTTP statuses 401 and 429, so a rejected key
        // or a rate limit reads the same whether it comes as a status or inside the stream. Others
        // keep the general message, with the provider's own text passed along.
        QString summary = providerStoppedMessage();
        if (errorType == QStringLiteral("authentication_error"))
            summary = providerStatusMessage(401, std::nullopt);
        else if (errorType == QStringLiteral("rate_limit_error"))
            summary = providerStatusMessage(429, std::nullopt);
        return std::unexpected(AIProviderError::responseFailed(composeProviderMessage(summary, errorMessage, m_secrets)));
    }
    // Event types without a branch above reach this point with an empty list and do not interrupt
    // the stream.
    return events;
}

} // namespace kv
