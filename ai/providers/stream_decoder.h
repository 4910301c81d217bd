#pragma once
// Decoding of streamed answers: the payloads of a server-sent-event body become stream events,
// per dialect (Chat Completions, Anthropic Messages, Responses). One decoder per response,
// owned by whoever reads that response; not shared between threads.

#include "ai/providers/ai_connection.h"
#include "ai/providers/ai_request.h"
#include "ai/providers/sse_parser.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <expected>
#include <map>
#include <optional>
#include <vector>

namespace kv {

using AIStreamEvents = std::vector<AIStreamEvent>;
// The most characters of one tool call's arguments (or of a web search's input) taken in: a
// file's worth of text is well under it, and a model repeating itself into one call is not
// held until the whole answer's bound, with the call's text twice over in memory.
inline constexpr qsizetype kMaxToolCallArgumentCharacters = qsizetype(16) * 1024 * 1024;
template <typename T>
using AIResult = std::expected<T, AIProviderError>;

// Turns cited URLs into short inline links, each URL once, none for a URL the answer spells out.
struct AICitationLinker {
    QString text;
    QSet<QString> linked;
    std::optional<QString> link(const QString& url);
};

// Splits a leading "<think>…</think>" block of chat-completions content into reasoning and
// answer, holding back only what could still be part of a tag.
class AIThinkTagDecoder {
public:
    enum class Phase { undecided, reasoning, answer };
    AIStreamEvents feed(const QString& piece);
    AIStreamEvents finish();
    Phase phase() const { return m_phase; }

private:
    AIStreamEvents emitAnswer(QString text);
    AIStreamEvents emitReasoning(const QString& text);

    Phase m_phase = Phase::undecided;
    QString m_buffer;
    QString m_reasoningWhitespace;
    bool m_hasReasoning = false;
    bool m_trimmingAnswer = false;
};

class AIResponsesDecoder {
public:
    explicit AIResponsesDecoder(QStringList secrets) : m_secrets(std::move(secrets)) {}
    AIResult<AIStreamEvents> decode(const QString& payload) { return decode(payload.toUtf8()); }
    // The payload as UTF-8 bytes.
    AIResult<AIStreamEvents> decode(const QByteArray& payload);
    bool isTerminal() const { return m_terminal; }

private:
    QStringList m_secrets;
    AICitationLinker m_citations;
    bool m_terminal = false;
};

// What one hand-over of payloads decoded: the events in order and, when a payload could not be
// decoded or the provider stopped the answer, the error that ends the stream after them. The
// events before a failure are the answer's own words and go to the reader all the same.
struct AIStreamBatch {
    AIStreamEvents events;
    std::optional<AIProviderError> error;
};

class AIStreamDecoder {
public:
    AIStreamDecoder(AIAPIShape shape, QStringList secrets);

    SSEParser& parser() { return m_parser; }
    AIStreamBatch feed(const QStringList& payloads);
    // The same for payloads as UTF-8 bytes (SSEParser::appendBytes), without a round trip
    // through UTF-16.
    AIStreamBatch feed(const QList<QByteArray>& payloads);
    AIStreamBatch finish();
    bool isTerminal() const { return m_terminal; }

private:
    struct PartialToolCall {
        QString id, name, arguments;
        std::optional<QString> thoughtSignature;
    };
    AIResult<AIStreamEvents> decodeChatCompletionsChunk(const QByteArray& payload);
    AIResult<AIStreamEvents> decodeAnthropicEvent(const QByteArray& payload);
    void releaseToolCalls(AIStreamEvents& out);
    AIProviderError malformed();
    // Ends the answer: what was decoded before stays with whoever read it.
    std::unexpected<AIProviderError> toolCallTooLarge();

    AIAPIShape m_shape;
    QStringList m_secrets;
    SSEParser m_parser;
    AIThinkTagDecoder m_thinkTags;
    AIResponsesDecoder m_responses;
    AIUsage m_usage;
    // Keyed by the call's index and, for a server that sends several whole calls under one
    // index, the call's place among them; released in that order.
    std::map<std::pair<qint64, int>, PartialToolCall> m_partialToolCalls;
    std::map<qint64, int> m_toolCallsAtIndex; // the place of the latest call under each index
    AICitationLinker m_citations;
    std::map<qint64, QStringList> m_citedURLs;
    std::optional<qint64> m_searchIndex;
    QString m_searchInput;
    bool m_terminal = false;
};

} // namespace kv
