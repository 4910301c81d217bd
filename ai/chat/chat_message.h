#pragma once
// The values of a chat: messages with the searches, tool uses and reasoning anchored in their
// text, the session that holds one conversation, the tool scope, the preset stamp a chat keeps,
// and one entry of the stored conversation list. Plain values; any thread.

#include "ai/providers/ai_model_selection.h"
#include "ai/providers/ai_request.h"

#include <QDateTime>
#include <QTimeZone>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <set>
#include <vector>

namespace kv {

// Counting and cutting in user-perceived characters (grapheme clusters).
qsizetype graphemeCount(const QString& text);
QString graphemePrefix(const QString& text, qsizetype count);
// Splits at every run of white space (line breaks included) and joins with single spaces.
QString collapseWhitespace(const QString& text);

// The most one message's text holds. A reply asks for at most 32,000 output tokens, about 130,000
// characters; beyond this is a provider gone wrong, and a reply that large would hold every view
// of it.
inline constexpr qsizetype kMaxMessageCharacters = 200000;
// The sentence a reply ends with when it was cut there.
QString chatReplyCutNotice(qsizetype characters);

struct ChatSearch {
    std::optional<QString> query;
    bool isComplete = false;
    qint64 textOffset = 0;
    qint64 sequence = 0;
    bool operator==(const ChatSearch&) const = default;
    QJsonObject toJson() const;
    static std::optional<ChatSearch> fromJson(const QJsonObject& object);
};

struct ChatToolUse {
    enum class State { running, completed, failed };
    QString callID;
    QString origin;
    QString title;
    State state = State::running;
    qint64 textOffset = 0;
    qint64 sequence = 0;
    bool operator==(const ChatToolUse&) const = default;
    static QString stateWord(State state);
    static std::optional<State> stateFromWord(const QString& word);
    QJsonObject toJson() const;
    static std::optional<ChatToolUse> fromJson(const QJsonObject& object);
    // "Calling " or "Called " and the tool's name (its origin first, when it has one).
    QString label() const;
};

struct ChatReasoning {
    QString text;
    qint64 textOffset = 0;
    std::optional<double> duration;
    bool operator==(const ChatReasoning&) const = default;
    // The text without its trailing white space.
    QString displayText() const;
    QJsonObject toJson() const;
    static std::optional<ChatReasoning> fromJson(const QJsonObject& object);
};

struct ChatMessage {
    enum class Role { user, assistant };
    enum class State { streaming, complete, failed };
    QUuid id;
    Role role = Role::user;
    QString text;
    State state = State::complete;
    QDateTime sentAt;
    std::vector<AIImage> images;
    std::vector<AIDocument> documents;
    std::vector<ChatSearch> searches;
    std::vector<ChatToolUse> toolUses;
    std::vector<ChatReasoning> reasoning;
    std::optional<AIUsage> usage;
    std::optional<QString> toolScope;
    bool operator==(const ChatMessage&) const = default;

    static QString roleWord(Role role);
    static std::optional<Role> roleFromWord(const QString& word);
    // Of one run of tool calls: how many failed, the last one still running, and the summary line.
    static int failedToolCount(const std::vector<ChatToolUse>& uses);
    static std::optional<ChatToolUse> runningToolUse(const std::vector<ChatToolUse>& uses);
    static QString toolSummary(const std::vector<ChatToolUse>& uses);
    static QString stateWord(State state);
    static std::optional<State> stateFromWord(const QString& word);
};

struct ChatToolScope {
    bool isEnabled = true;
    std::set<QString> excluded;
    bool operator==(const ChatToolScope&) const = default;
    QJsonObject toJson() const;
    static std::optional<ChatToolScope> fromJson(const QJsonObject& object);
};

// The copy of a preset a conversation keeps.
struct ChatPresetStamp {
    QUuid presetID;
    QString name;
    QString symbol;
    QString instructions;
    ChatToolScope toolScope;
    bool operator==(const ChatPresetStamp&) const = default;
    QJsonObject toJson() const;
    static std::optional<ChatPresetStamp> fromJson(const QJsonObject& object);
};

struct ChatSession {
    QUuid id;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::vector<ChatMessage> messages;
    std::optional<AIModelSelection> model;
    std::optional<ChatPresetStamp> preset;
    bool operator==(const ChatSession&) const = default;

    static ChatSession make(const QDateTime& now);

    void append(ChatMessage message);
    void replaceLast(ChatMessage message, const QDateTime& date);
    bool dropTrailingReply();

    // "New Chat" without a user message; the first user message's words, 72 characters at most.
    QString title() const;
    QString preview() const;
    // The text a naming request is built from, or none.
    std::optional<QString> namingExcerpt() const;
    QString markdown(const QString& title) const;

    // Which messages a request may carry, and the request's share of them for a byte budget.
    std::vector<const ChatMessage*> contextMessages() const;
    qint64 contextSize() const;
    int contextMessageCount(qint64 budget) const;
    std::vector<AIMessage> requestMessages(qint64 budget) const;
};

struct ChatConversation {
    QUuid id;
    QString title;
    QString preview;
    QDateTime createdAt;
    QDateTime updatedAt;
    qint64 messageCount = 0;
    std::optional<QString> customTitle;
    bool isPinned = false;
    std::optional<QString> generatedTitle;
    bool operator==(const ChatConversation&) const = default;

    QString shownTitle() const { return customTitle ? *customTitle : generatedTitle ? *generatedTitle : title; }
    static std::vector<ChatConversation> pinnedFirst(const std::vector<ChatConversation>& list);
    static std::optional<ChatConversation> adjacent(const std::vector<ChatConversation>& list, const QUuid& id, int step);
};

namespace ChatTitle {
// A model's answer to the naming request as a title of at most 60 characters, or none.
std::optional<QString> clean(const QString& raw);
}

// Canonical upper-case text of a UUID, without braces, as the chat database stores it.
QString chatUUIDText(const QUuid& id);

} // namespace kv
