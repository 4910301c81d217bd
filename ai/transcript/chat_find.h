#pragma once
// Find in a conversation: the pieces of text a message shows (each at its leaf path), the state
// of one chat window's find (query, current match, a per-message cache), and the highlight the
// transcript draws from it. The matching itself is the renderer's `findRanges`, so a match
// numbered here is the same characters the views paint. Main thread.

#include "ai/chat/chat_message.h"
#include "ai/rendering/markdown/chat_markdown_renderer.h"

#include <QObject>

#include <map>
#include <set>
#include <vector>

namespace kv {

// One display segment of an assistant message: text, a reasoning block, a web search or a run
// of tool calls, in the order the model produced them.
struct ChatSegment {
    enum class Kind { text, reasoning, search, tools };
    Kind kind = Kind::text;
    QString text;                  // text, reasoning
    std::vector<int> items;        // search (one), tools (the run), reasoning (one): indices into the message
    bool operator==(const ChatSegment&) const = default;
};
std::vector<ChatSegment> chatSegments(const ChatMessage& message);

struct ChatFindPiece {
    QList<int> leaf;
    QString text;
    bool operator==(const ChatFindPiece&) const = default;
};
// The searchable pieces of a message in display order.
std::vector<ChatFindPiece> findPieces(const ChatMessage& message);

// What the transcript highlights: the trimmed query, the messages holding a match and the
// current match.
struct ChatFindHighlight {
    QString query;
    std::set<QUuid> matches;
    std::optional<ChatFindOccurrence> current;
    bool operator==(const ChatFindHighlight&) const = default;
    // The highlight one message's text views draw, or none when it holds no match.
    std::optional<ChatTextHighlight> forMessage(const QUuid& id) const;
};

class ChatFindState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    int current() const { return m_current; }
    void setCurrent(int current);
    QString needle() const { return m_query.trimmed(); }
    bool isActive() const { return !needle().isEmpty(); }

    std::vector<ChatFindOccurrence> search(const std::vector<ChatMessage>& messages);
    // Moves the current match with wrap-around; nothing without matches.
    void step(int direction, const std::vector<ChatMessage>& messages);
    // The highlight for the messages (none while inactive), `current` clamped to the last match.
    std::optional<ChatFindHighlight> highlight(const std::vector<ChatMessage>& messages, int* count = nullptr);

Q_SIGNALS:
    void queryChanged();
    void currentChanged();

private:
    struct Entry {
        QString needle;
        ChatMessage message;
        std::vector<ChatFindOccurrence> found;
    };
    QString m_query;
    int m_current = 0;
    std::map<QUuid, Entry> m_cache;
};

} // namespace kv
