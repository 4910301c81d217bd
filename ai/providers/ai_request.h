#pragma once
// What every AI feature hands a provider (a request of messages, tools and switches) and what
// comes back (stream events, usage, one error with a sentence for the user). Plain values.

#include "core/json_value.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

namespace kv {

struct AIImage {
    QByteArray data;
    QString mimeType;
    bool operator==(const AIImage&) const = default;
};

struct AIDocument {
    QByteArray data;
    QString mimeType;
    QString name;
    bool operator==(const AIDocument&) const = default;
};

struct AIUsage {
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    std::optional<qint64> cachedInputTokens;
    std::optional<qint64> reasoningTokens;
    std::optional<qint64> contextWindow;
    std::optional<double> costUSD;
    bool operator==(const AIUsage&) const = default;

    QJsonObject toJson() const;
    static AIUsage fromJson(const QJsonObject& object);
};

struct AITool {
    QString name;
    QString description;
    JSONValue parameters;
    QString origin;
    QString title;
    bool operator==(const AITool&) const = default;
};

struct AIToolCall {
    QString id;
    QString name;
    QString arguments;
    std::optional<QString> thoughtSignature;
    bool operator==(const AIToolCall&) const = default;
};

struct AIToolResult {
    QString callID;
    QString content;
    bool isError = false;
    bool operator==(const AIToolResult&) const = default;
};

struct AIMessage {
    enum class Role { system, user, assistant, tool };
    Role role = Role::user;
    QString text;
    std::vector<AIImage> images;
    std::vector<AIDocument> documents;
    std::vector<AIToolCall> toolCalls;
    std::optional<AIToolResult> toolResult;
    std::vector<JSONValue> responseItems;
    bool operator==(const AIMessage&) const = default;

    static QString roleRawValue(Role role);
    static std::optional<Role> roleFromRawValue(const QString& raw);
};

struct AIRequest {
    std::optional<QUuid> conversationID;
    std::optional<QString> instructions;
    std::vector<AIMessage> messages;
    qint64 maxOutputTokens = 32000;
    bool webSearch = false;
    std::vector<AITool> tools;
    bool operator==(const AIRequest&) const = default;
};

// What one message may carry: at most this many attachments, and this many bytes of their data
// together. The composer refuses what would pass them; a request keeps a prefix within them.
inline constexpr std::size_t kMaxMessageAttachments = 6;
inline constexpr qint64 kMaxMessageAttachmentBytes = 10'485'760;

// The attachments one message may carry, images first, each list in order until the first that
// no longer fits.
std::pair<std::vector<AIImage>, std::vector<AIDocument>> capAttachments(const std::vector<AIImage>& images,
                                                                        const std::vector<AIDocument>& documents);

struct AIStreamEvent {
    enum class Kind { text, reasoning, searching, searched, toolCallRequested, responseOutput, toolCall, toolResult,
                      usage, thinking, finished };
    Kind kind = Kind::finished;
    QString text;                 // text, reasoning
    std::optional<QString> query; // searching, searched
    AIToolCall call;              // toolCallRequested
    std::vector<JSONValue> items; // responseOutput
    QString id, origin, title;    // toolCall (id, origin, title), toolResult (id)
    bool isError = false;         // toolResult
    AIUsage usage;                // usage
    bool operator==(const AIStreamEvent&) const = default;

    static AIStreamEvent makeText(QString t) { return withText(Kind::text, std::move(t)); }
    static AIStreamEvent makeReasoning(QString t) { return withText(Kind::reasoning, std::move(t)); }
    static AIStreamEvent makeSearching(std::optional<QString> q = {}) { return withQuery(Kind::searching, std::move(q)); }
    static AIStreamEvent makeSearched(std::optional<QString> q = {}) { return withQuery(Kind::searched, std::move(q)); }
    static AIStreamEvent makeToolCallRequested(AIToolCall c)
    {
        AIStreamEvent e{Kind::toolCallRequested};
        e.call = std::move(c);
        return e;
    }
    static AIStreamEvent makeResponseOutput(std::vector<JSONValue> list)
    {
        AIStreamEvent e{Kind::responseOutput};
        e.items = std::move(list);
        return e;
    }
    static AIStreamEvent makeToolCall(QString callID, QString toolOrigin, QString toolTitle)
    {
        AIStreamEvent e{Kind::toolCall};
        e.id = std::move(callID);
        e.origin = std::move(toolOrigin);
        e.title = std::move(toolTitle);
        return e;
    }
    static AIStreamEvent makeToolResult(QString callID, bool failed)
    {
        AIStreamEvent e{Kind::toolResult};
        e.id = std::move(callID);
        e.isError = failed;
        return e;
    }
    static AIStreamEvent makeUsage(AIUsage u)
    {
        AIStreamEvent e{Kind::usage};
        e.usage = u;
        return e;
    }
    static AIStreamEvent makeThinking() { return AIStreamEvent{Kind::thinking}; }
    static AIStreamEvent makeFinished() { return AIStreamEvent{Kind::finished}; }

private:
    static AIStreamEvent withText(Kind k, QString t)
    {
        AIStreamEvent e{k};
        e.text = std::move(t);
        return e;
    }
    static AIStreamEvent withQuery(Kind k, std::optional<QString> q)
    {
        AIStreamEvent e{k};
        e.query = std::move(q);
        return e;
    }
};

// A short readable form for test failures and the fake provider's fixtures.
QString describeStreamEvent(const AIStreamEvent& event);

struct AIProviderError {
    enum class Kind { unavailable, responseFailed, malformedResponse };
    Kind kind = Kind::malformedResponse;
    QString message;
    bool operator==(const AIProviderError& other) const
    {
        return kind == other.kind && (kind == Kind::malformedResponse || message == other.message);
    }

    static AIProviderError unavailable(QString text) { return {Kind::unavailable, std::move(text)}; }
    static AIProviderError responseFailed(QString text) { return {Kind::responseFailed, std::move(text)}; }
    static AIProviderError malformed() { return {Kind::malformedResponse, {}}; }
    // The sentence the user reads.
    QString errorDescription() const;
};

} // namespace kv
